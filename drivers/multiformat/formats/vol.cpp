// The VOL archive of Earth Siege 2: a block of directory names, and entries
// whose sizes follow from the next entry's position.
#include <string>
#include <vector>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// VOL: magic, unread bytes, the length of the directory-name block at 10;
// after the block a count, an unread word and 18-byte records of name, type,
// directory index and data position.
constexpr std::string_view kVolMagic = "VOLN";
constexpr std::size_t kVolHeaderSize = 12;
constexpr std::size_t kVolBlockLengthOffset = 10;
constexpr int64_t kVolUnusedAfterCount = 4;
constexpr std::size_t kVolRecordSize = 18;
constexpr std::size_t kVolNameWidth = 12;
constexpr std::size_t kVolTypeOffset = 12;
constexpr std::size_t kVolDirectoryOffset = 13;
constexpr std::size_t kVolPositionOffset = 14;
constexpr std::string_view kVolFormat = "VOL";
constexpr std::string_view kVolGames = "Earth Siege 2";

// The texts of the block, each ended by a byte 0; a last text that the block
// cuts before its byte 0 keeps what lies inside the block.
std::vector<std::string> SplitNames(const std::vector<uint8_t>& block) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = start;
        while (end < block.size() && block[end] != 0) ++end;
        names.emplace_back(reinterpret_cast<const char*>(block.data() + start), end - start);
        start = end + 1;
    }
    return names;
}

int32_t ReadVol(qrx::FileReader& file, const std::string& /*fileName*/) {
    const int64_t fileSize = file.Size();
    const auto header = ReadRecord<kVolHeaderSize>(file);
    if (!BytesAt(header, 0, kVolMagic)) return Refuse("no VOLN signature");

    const uint16_t blockLength = qrx::ReadLE<uint16_t>(header, kVolBlockLengthOffset);
    const std::vector<std::string> directories = SplitNames(file.ReadBytes(blockLength));

    file.Seek(static_cast<int64_t>(kVolHeaderSize) + blockLength);
    const uint16_t count = file.U16();
    file.Skip(kVolUnusedAfterCount);
    if (!CountFits(file, count, kVolRecordSize)) return RefuseCount(file, count, kVolRecordSize);

    // An entry's size is known once the next record's position has been read.
    std::string previousName;
    int32_t previousType = 0;
    int64_t previousPosition = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kVolRecordSize>(file);
        const uint8_t directory = record[kVolDirectoryOffset];
        // An index beyond the names read keeps only the record's own name.
        std::string name = directory < directories.size() ? directories[directory] : std::string();
        name += TextAt(record, 0, kVolNameWidth);
        const int64_t position = I32At(record, kVolPositionOffset);
        if (i > 0)
            qrx::AddEntry({.name = previousName,
                           .offset = previousPosition,
                           .size = position - previousPosition,
                           .dataX = previousType});
        previousName = std::move(name);
        previousType = record[kVolTypeOffset];
        previousPosition = position;
    }
    if (count > 0)
        qrx::AddEntry({.name = previousName,
                       .offset = previousPosition,
                       .size = fileSize - previousPosition,
                       .dataX = previousType});
    return Listed(file, kVolFormat, kBackslash);
}

constexpr Extension kExtensions[] = {{"VOL"}};
constexpr Signature kSignatures[] = {{kVolMagic}};

}  // namespace

extern constexpr Format kVol = {
    .name = "VOL",
    .title = "Earth Siege 2 VOL",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadVol,
    .refusal = {kVolFormat, kVolGames},
};

}  // namespace qrx::multiformat
