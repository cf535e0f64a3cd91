// The ZFS archives of Interstate '76 and Interstate '82: a directory of fixed
// records split into blocks that are chained through the file.
#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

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

bool IsZfsHeader(const Record<kZfsHeaderSize>& header) {
    return BytesAt(header, 0, kZfsMagicF) || BytesAt(header, 0, kZfsMagic3);
}

int32_t ReadZfs(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kZfsHeaderSize>(file);
    if (!IsZfsHeader(header)) return Refuse("no ZFSF or ZFS3 signature");

    const int32_t perBlock = I32At(header, kZfsRecordsPerBlockOffset);
    const int32_t count = I32At(header, kZfsCountOffset);
    if (!CountFits(file, count, kZfsRecordSize)) return RefuseCount(file, count, kZfsRecordSize);

    int64_t nextBlock = I32At(header, kZfsNextBlockOffset);
    int32_t inBlock = 0;
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        // A block link may lead anywhere; a record must still lie in the file.
        if (file.Remaining() < static_cast<int64_t>(kZfsRecordSize)) {
            return Refuse(Reason("record ", i, " lies past the end of the file"));
        }
        const auto record = ReadRecord<kZfsRecordSize>(file);
        if (++inBlock == perBlock) {
            file.Seek(nextBlock);
            nextBlock = file.I32();
            inBlock = 0;
        }
        qrx::AddEntry({.name = TextAt(record, kZfsNameOffset, kZfsNameWidth),
                       .offset = I32At(record, kZfsPositionOffset),
                       .size = I32At(record, kZfsSizeOffset)});
    }
    return Listed(file, "ZFS", "");
}

constexpr Slot kSlots[] = {{12, "*.zfs", "Interstate '76 (*.ZFS)|Interstate '82 (*.ZFS)"}};
constexpr Extension kExtensions[] = {{"ZFS"}};
constexpr Signature kSignatures[] = {{kZfsMagicF}, {kZfsMagic3}};

}  // namespace

extern constexpr Format kZfs = {
    .name = "ZFS",
    .title = "Interstate '76 ZFS",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadZfs,
    .refusal = {"ZFS", "Interstate '76 & Interstate '82"},
};

}  // namespace qrx::multiformat
