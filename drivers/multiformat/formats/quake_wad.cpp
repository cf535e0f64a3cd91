// The WAD2 and WAD3 texture archives of Quake and Half-Life.
#include <array>
#include <cstdio>

#include "reader.h"
#include "text_readers.h"

namespace qrx::multiformat {

namespace {

// Magic, count, directory position; 32-byte records of position, stored
// length (unread), size, type, compression, padding and name.
constexpr std::string_view kWad2Magic = "WAD2";
constexpr std::string_view kWad3Magic = "WAD3";
constexpr int64_t kRecordSize = 32;
constexpr int64_t kUnusedStoredLength = 4;
constexpr int64_t kPadding = 2;
constexpr std::size_t kNameSize = 16;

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

// Falls back to the type's hex value when the table has no match, so 0x47 gives "unk47" and
// entries of unknown type are still listed.
std::string LumpExtension(uint8_t type) {
    for (const LumpType& known : kLumpTypes) {
        if (known.type == type) return std::string(known.extension);
    }
    char text[8];
    std::snprintf(text, sizeof text, "unk%02X", type);
    return text;
}

int32_t ReadQuakeWad(qrx::FileReader& file, const std::string& /*fileName*/) {
    const std::string magic = qrx::ReadFixedText(file, 4);
    const int32_t count = file.I32();
    const int32_t directory = file.I32();
    // Tested before the length check, so a short file of another kind is refused for its missing
    // signature and not for a cut header.
    if (magic != kWad2Magic && magic != kWad3Magic) return Refuse("no WAD2 or WAD3 signature");
    if (ReadPastEnd(file)) return Refuse("the header is cut short");
    // The directory may lie anywhere in the file, so the room for count records is measured from
    // its position, before the seek and before any entry is added.
    if (!CountFitsFrom(file, directory, count, kRecordSize)) {
        return RefuseCountFrom(file, directory, count, kRecordSize);
    }

    file.Seek(directory);
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t position = file.I32();
        file.Skip(kUnusedStoredLength);
        const int32_t size = file.I32();
        const uint8_t type = file.U8();
        const uint8_t compression = file.U8();
        // Skipping the padding brings the file to the name at byte 16 of the record. The name's 16
        // bytes then complete the 32, and the next record follows directly.
        file.Skip(kPadding);
        // The name is cut at its NUL before the extension is joined on; otherwise the filler bytes
        // of a short name would end up between the two.
        const std::string name = qrx::TrimAtNul(qrx::ReadFixedText(file, kNameSize));
        ProgressEach(i, count);
        // The type is used twice: turned into the extension for the name, and kept as a number in
        // dataX beside the compression byte in dataY.
        qrx::AddEntry({.name = name + "." + LumpExtension(type),
                       .offset = position,
                       .size = size,
                       .dataX = type,
                       .dataY = compression});
    }
    // The descriptor's title names WAD2; WAD3 is Half-Life's own variant.
    if (magic == kWad3Magic) qrx::SetFormatTitle("Half-Life WAD3");
    // The magic read from the file serves as the format label, so it follows the variant just as
    // the title does.
    return Listed(file, magic, "", true);
}

constexpr Slot kSlots[] = {{33, "*.wad", "Quake (*.WAD)"}, {37, "*.wad", "Gunman Chronicle (*.WAD)"}};
constexpr Extension kExtensions[] = {{"WAD"}};
// Both variants share one record layout, so either signature leads to the same reader.
constexpr Signature kSignatures[] = {{kWad2Magic}, {kWad3Magic}};

}  // namespace

extern constexpr Format kQuakeWad = {
    .name = "Quake WAD",
    .title = "Quake WAD2",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadQuakeWad,
    .refusal = {"WAD2/WAD3", "Quake, Quake 2, Half-Life, .."},
};

}  // namespace qrx::multiformat
