// The BUN archives of Monkey Island 3 ("LB83"): a table of fixed-size records,
// numbers big-endian.
#include <string>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// BUN: magic, then big-endian directory position, count and an unread word;
// records of name, extension, big-endian position and size.
constexpr std::string_view kBunMagic = "LB83";
constexpr std::size_t kBunHeaderSize = 16;
constexpr std::size_t kBunDirectoryOffset = 4;
constexpr std::size_t kBunCountOffset = 8;
// The fields fill the record without gaps: 8 name + 4 extension + 4 position + 4 size = 20 bytes.
constexpr std::size_t kBunRecordSize = 20;
constexpr std::size_t kBunNameWidth = 8;
constexpr std::size_t kBunExtensionOffset = 8;
constexpr std::size_t kBunExtensionWidth = 4;
constexpr std::size_t kBunPositionOffset = 12;
constexpr std::size_t kBunSizeOffset = 16;
constexpr std::string_view kBunFormat = "BUN";
constexpr std::string_view kBunGames = "Monkey Island 3";

bool IsBunHeader(const Record<kBunHeaderSize>& header) { return BytesAt(header, 0, kBunMagic); }

// Entries are added only once the signature, header length and directory bounds have passed, so a
// refused file adds none. The file name goes unused because the directory lies in the archive
// itself.
int32_t ReadBun(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kBunHeaderSize>(file);
    if (!IsBunHeader(header)) return Refuse("no LB83 signature");
    // Tested after the signature, so this reason is kept for files that do open with LB83 but end
    // before byte 16.
    if (ReadPastEnd(file)) return Refuse("the header is cut short");

    // Going through uint32_t keeps a position with the top bit set positive: 0x80000000 becomes
    // 2147483648, not a negative offset.
    const int64_t directory = static_cast<uint32_t>(BigEndianI32At(header, kBunDirectoryOffset));
    const int32_t count = BigEndianI32At(header, kBunCountOffset);
    if (!CountFitsFrom(file, directory, count, kBunRecordSize)) {
        return RefuseCountFrom(file, directory, count, kBunRecordSize);
    }
    // The header read left the reader at byte 16, while the directory may start elsewhere; from
    // here the records are read in sequence.
    file.Seek(directory);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kBunRecordSize>(file);
        // The dot stays even when the extension is empty.
        std::string name = TextAt(record, 0, kBunNameWidth);
        name += '.';
        name += TextAt(record, kBunExtensionOffset, kBunExtensionWidth);
        qrx::AddEntry({.name = std::move(name),
                       .offset = BigEndianI32At(record, kBunPositionOffset),
                       .size = BigEndianI32At(record, kBunSizeOffset)});
    }
    return Listed(file, kBunFormat, "");
}

constexpr Slot kSlots[] = {{1, "*.bun", "Monkey Island 3 (*.BUN)"}};
constexpr Extension kExtensions[] = {{"BUN"}};
constexpr Signature kSignatures[] = {{kBunMagic}};

}  // namespace

// A constexpr object has internal linkage by default; extern lets other source files refer to this
// one.
extern constexpr Format kBun = {
    .name = "BUN",
    .title = "Monkey Island 3 BUN",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadBun,
    .refusal = {kBunFormat, kBunGames},
};

}  // namespace qrx::multiformat
