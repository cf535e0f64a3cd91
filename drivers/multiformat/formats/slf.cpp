// The SLF library of Jagged Alliance 2: a path prefix in the header, the
// directory at the end of the file.
#include <string>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// SLF: library name, path prefix, count, an unread word and a fixed 12-byte
// mark; 280-byte records of name, data position, size and unread bytes fill
// the end of the file.
constexpr std::size_t kSlfHeaderSize = 532;
constexpr std::size_t kSlfPrefixOffset = 256;
constexpr std::size_t kSlfPrefixWidth = 256;
constexpr std::size_t kSlfCountOffset = 512;
constexpr std::size_t kSlfMarkOffset = 520;
constexpr std::string_view kSlfMark{"\xFF\xFF\x00\x02\x01\x00\x00\x00\x00\x00\x00\x00", 12};
constexpr std::size_t kSlfRecordSize = 280;
constexpr std::size_t kSlfNameWidth = 256;
constexpr std::size_t kSlfPositionOffset = 256;
constexpr std::size_t kSlfSizeOffset = 260;
constexpr std::string_view kSlfFormat = "SLF";
constexpr std::string_view kSlfGames = "Jagged Alliance 2";

int32_t ReadSlf(qrx::FileReader& file, const std::string& /*fileName*/) {
    const int64_t fileSize = file.Size();
    const auto header = ReadRecord<kSlfHeaderSize>(file);
    if (!BytesAt(header, kSlfMarkOffset, kSlfMark)) return Refuse("no SLF mark at byte 520");

    const std::string prefix = TextAt(header, kSlfPrefixOffset, kSlfPrefixWidth);
    const int32_t count = I32At(header, kSlfCountOffset);
    if (!CountFits(file, count, kSlfRecordSize)) return RefuseCount(file, count, kSlfRecordSize);

    file.Seek(fileSize - int64_t{count} * static_cast<int64_t>(kSlfRecordSize));
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kSlfRecordSize>(file);
        qrx::AddEntry({.name = prefix + TextAt(record, 0, kSlfNameWidth),
                       .offset = I32At(record, kSlfPositionOffset),
                       .size = I32At(record, kSlfSizeOffset)});
    }
    return Listed(file, kSlfFormat, kBackslash);
}

constexpr Slot kSlots[] = {{18, "*.slf", "Jagged Alliance 2 (*.SLF)"}};
constexpr Extension kExtensions[] = {{"SLF"}};

}  // namespace

extern constexpr Format kSlf = {
    .name = "SLF",
    .title = "Jagged Alliance 2 SLF",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadSlf,
    .refusal = {kSlfFormat, kSlfGames},
};

}  // namespace qrx::multiformat
