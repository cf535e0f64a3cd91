// Quake-engine archives: PAK (Quake, Quake 2, Half-Life, Heretic 2, and the
// variant with 72-byte directory records) and the WAD2/WAD3 texture archives
// of Quake and Half-Life. Both continue on the archive ReadFormat opened.
#include <array>
#include <cstdio>

#include "formats.h"
#include "reader.h"

namespace mf {

namespace {

constexpr std::string_view kPakMagic = "PACK";
constexpr int64_t kPakRecordShort = 64;
constexpr int64_t kPakRecordLong = 72;  // the 64-byte record and 8 more bytes
constexpr std::size_t kPakNameSize = 56;
constexpr std::string_view kPakGames = "Half-Life, Quake, Quake 2, Trickstyle, ..";

constexpr std::string_view kWad2Magic = "WAD2";
constexpr std::string_view kWad3Magic = "WAD3";
constexpr int64_t kWadRecordSize = 32;
constexpr int64_t kWadUnusedStoredLength = 4;
constexpr int64_t kWadPadding = 2;
constexpr std::size_t kWadNameSize = 16;
constexpr std::string_view kWadFormat = "WAD2/WAD3";
constexpr std::string_view kWadGames = "Quake, Quake 2, Half-Life, ..";

struct LumpType {
    uint8_t type;
    std::string_view extension;
};

constexpr std::array<LumpType, 6> kLumpTypes = {{
    {0x40, "pal"},
    {0x42, "psb"},
    {0x43, "pmm"},
    {0x44, "mm"},
    {0x45, "cp"},
    {0x46, "pcp"},
}};

// Searches the table in order. A type it does not list still gets a usable extension made from its
// value, so 0x41 gives "unk41".
std::string LumpExtension(uint8_t type) {
    for (const LumpType& known : kLumpTypes) {
        if (known.type == type) return std::string(known.extension);
    }
    // The longest result is "unk", two hex digits and the closing NUL, 6 bytes in all, since a
    // uint8_t never needs more than two digits.
    char text[8];
    std::snprintf(text, sizeof text, "unk%02X", type);
    return text;
}

// Reads at the current position and moves past the four bytes, so callers seek to 0 first and find
// the next header field right after it.
std::string ReadMagic() { return qrx::ReadFixedText(Archive(), 4); }

}  // namespace

int32_t ReadQuakePak() {
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const std::string magic = ReadMagic();
    // Both fields are read unsigned into 64 bits, so values from 2 GiB up stay positive in the
    // arithmetic below.
    const int64_t directory = file.U32();
    const int64_t length = file.U32();
    if (magic != kPakMagic || ReadPastEnd()) return Refuse(kPakMagic, kPakGames);
    // A length that both record sizes divide is read as 64-byte records.
    int64_t recordSize;
    // A length of 720 leaves 16 when divided by 64 but is exactly ten 72-byte records. A length of
    // 576 fits both and is taken as nine short ones. Zero passes here too and gives a count of 0.
    if (length % kPakRecordShort == 0) {
        recordSize = kPakRecordShort;
    } else if (length % kPakRecordLong == 0) {
        recordSize = kPakRecordLong;
    } else {
        return Refuse(kPakMagic, kPakGames);
    }
    const int64_t count = length / recordSize;
    if (!CountFitsFrom(directory, count, recordSize)) return Refuse(kPakMagic, kPakGames);

    file.Seek(directory);
    for (int64_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        std::string name = qrx::TrimAtNul(qrx::ReadFixedText(file, kPakNameSize));
        const int64_t position = file.U32();
        const int64_t size = file.U32();
        // Name, position and size use 64 bytes. This skips nothing for short records and 8 bytes
        // for long ones, which keeps the next read at the start of a record.
        file.Skip(recordSize - kPakRecordShort);
        qrx::AddEntry(std::move(name), 0, 0, position, size);
    }
    return Listed(kPakMagic, kSlash, true);
}

int32_t ReadQuakeWad() {
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const std::string magic = ReadMagic();
    const int32_t count = file.I32();
    const int32_t directory = file.I32();
    if ((magic != kWad2Magic && magic != kWad3Magic) || ReadPastEnd()) return Refuse(kWadFormat, kWadGames);
    if (!CountFitsFrom(directory, count, kWadRecordSize)) return Refuse(kWadFormat, kWadGames);

    file.Seek(directory);
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t position = file.I32();
        // The fields are read in file order, so this skip and the padding skip below must stay: 4
        // + 4 + 4 + 1 + 1 + 2 + 16 makes the 32 bytes that the count was checked against.
        file.Skip(kWadUnusedStoredLength);
        const int32_t size = file.I32();
        const uint8_t type = file.U8();
        const uint8_t compression = file.U8();
        file.Skip(kWadPadding);
        const std::string name = qrx::TrimAtNul(qrx::ReadFixedText(file, kWadNameSize));
        ProgressEach(i, count);
        // The stored name has no type suffix, so one is added: "WALL" with type 0x43 becomes
        // "WALL.pmm". The raw type and compression bytes go along with the entry.
        qrx::AddEntry(name + "." + LumpExtension(type), type, compression, position, size);
    }
    // Passes the magic actually read, so a listed archive is labelled WAD2 or WAD3, while refusals
    // use the combined label.
    return Listed(magic, "", true);
}

}  // namespace mf
