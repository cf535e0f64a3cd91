// Lemmings Revolution BOX archives (all names first, then all data positions;
// each entry runs to the next one's position) and the ZFS archives of
// Interstate '76 and Interstate '82 (a directory of fixed records split into
// blocks that are chained through the file).
#include <string>
#include <vector>

#include "fixed_record.h"
#include "formats.h"
#include "reader.h"

namespace mf {

namespace {

// BOX: magic, entry count, an unread word, then the names and the positions.
constexpr std::string_view kBoxMagic = "LEMBOX";
constexpr std::size_t kBoxHeaderSize = 14;
constexpr std::size_t kBoxCountOffset = 6;
constexpr int64_t kBoxNameLengthSize = 4;
constexpr int64_t kBoxPositionSize = 4;

constexpr std::string_view kBoxFormat = "BOX";
constexpr std::string_view kBoxGames = "Lemmings Revolution";

// ZFS: the header ends with the first block's link to the second block.
constexpr std::string_view kZfsMagicF = "ZFSF";
constexpr std::string_view kZfsMagic3 = "ZFS3";
constexpr std::size_t kZfsHeaderSize = 32;
constexpr std::size_t kZfsRecordsPerBlockOffset = 12;
constexpr std::size_t kZfsCountOffset = 16;
constexpr std::size_t kZfsNextBlockOffset = 28;

// ZFS directory record: name, data position, unread word, size, 8 unread bytes.
constexpr std::size_t kZfsRecordSize = 36;
constexpr std::size_t kZfsNameOffset = 0;
constexpr std::size_t kZfsNameWidth = 16;
constexpr std::size_t kZfsPositionOffset = 16;
constexpr std::size_t kZfsSizeOffset = 24;

constexpr std::string_view kZfsFormat = "ZFS";
constexpr std::string_view kZfsGames = "Interstate '76 & Interstate '82";

bool IsBoxHeader(const Record<kBoxHeaderSize>& header) { return BytesAt(header, 0, kBoxMagic); }

bool IsZfsHeader(const Record<kZfsHeaderSize>& header) {
    return BytesAt(header, 0, kZfsMagicF) || BytesAt(header, 0, kZfsMagic3);
}

}  // namespace

int32_t ReadBox(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    const int64_t fileSize = file.Size();
    file.Seek(0);
    const auto header = ReadRecord<kBoxHeaderSize>(file);
    if (!IsBoxHeader(header)) return Refuse(kBoxFormat, kBoxGames);

    // Each entry takes at least its name length and its position.
    const int32_t count = I32At(header, kBoxCountOffset);
    if (!CountFits(count, kBoxNameLengthSize + kBoxPositionSize)) return Refuse(kBoxFormat, kBoxGames);

    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.push_back(qrx::ReadDwordText(file));
    if (!CountFits(count, kBoxPositionSize)) return Refuse(kBoxFormat, kBoxGames);

    // An entry's size is known once the position after it has been read.
    int64_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t position = file.I32();
        if (i > 0) qrx::AddEntry(names[i - 1], 0, 0, previous, position - previous);
        previous = position;
    }
    if (count > 0) qrx::AddEntry(names.back(), 0, 0, previous, fileSize - previous);
    return Listed(kBoxFormat, kBackslash);
}

int32_t ReadZfs(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kZfsHeaderSize>(file);
    if (!IsZfsHeader(header)) return Refuse(kZfsFormat, kZfsGames);

    const int32_t perBlock = I32At(header, kZfsRecordsPerBlockOffset);
    const int32_t count = I32At(header, kZfsCountOffset);
    if (!CountFits(count, kZfsRecordSize)) return Refuse(kZfsFormat, kZfsGames);

    int64_t nextBlock = I32At(header, kZfsNextBlockOffset);
    int32_t inBlock = 0;
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        // A block link may lead anywhere; a record must still lie in the file.
        if (file.Remaining() < static_cast<int64_t>(kZfsRecordSize)) return Refuse(kZfsFormat, kZfsGames);
        const auto record = ReadRecord<kZfsRecordSize>(file);
        if (++inBlock == perBlock) {
            file.Seek(nextBlock);
            nextBlock = file.I32();
            inBlock = 0;
        }
        qrx::AddEntry(TextAt(record, kZfsNameOffset, kZfsNameWidth), 0, 0, I32At(record, kZfsPositionOffset),
                      I32At(record, kZfsSizeOffset));
    }
    return Listed(kZfsFormat, "");
}

}  // namespace mf
