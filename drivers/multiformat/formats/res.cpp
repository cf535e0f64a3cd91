// The RES file of Evil Islands: a table of fixed records, the names kept in a
// block at the end of the file.
#include <algorithm>
#include <string>
#include <vector>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// RES: magic, count, table position, length of the name block at the end of
// the file; 22-byte records of an unread word, size, data position, an
// unread word, name length and name position inside the block.
constexpr std::string_view kResMagic = "\x3C\xE2\x9C\x01";
constexpr std::size_t kResHeaderSize = 16;
constexpr std::size_t kResCountOffset = 4;
constexpr std::size_t kResTableOffset = 8;
constexpr std::size_t kResBlockLengthOffset = 12;
constexpr std::size_t kResRecordSize = 22;
constexpr std::size_t kResSizeOffset = 4;
constexpr std::size_t kResPositionOffset = 8;
constexpr std::size_t kResNameLengthOffset = 16;
constexpr std::size_t kResNamePositionOffset = 18;
constexpr std::string_view kResFormat = "EIRES";
constexpr std::string_view kResGames = "Evil Islands";


int32_t ReadRes(qrx::FileReader& file, const std::string& /*fileName*/) {
    const int64_t fileSize = file.Size();
    const auto header = ReadRecord<kResHeaderSize>(file);
    const int64_t table = I32At(header, kResTableOffset);
    if (!BytesAt(header, 0, kResMagic)) return Refuse("no 3C E2 9C 01 signature");
    if (ReadPastEnd(file)) return Refuse("the header is cut short");
    if (table > fileSize) {
        return Refuse(Reason("table at ", table, " lies past the end of the file (", fileSize, " bytes)"));
    }

    const int32_t count = I32At(header, kResCountOffset);
    const int64_t blockLength = I32At(header, kResBlockLengthOffset);
    if (blockLength < 0 || blockLength > fileSize) {
        return Refuse(Reason("name block of ", blockLength, " bytes does not fit in the file (", fileSize, " bytes)"));
    }
    if (!CountFitsFrom(file, table, count, kResRecordSize)) return RefuseCountFrom(file, table, count, kResRecordSize);

    file.Seek(fileSize - blockLength);
    const std::vector<uint8_t> block = file.ReadBytes(static_cast<std::size_t>(blockLength));

    file.Seek(table);
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kResRecordSize>(file);
        // A name reaching outside the block keeps the part that lies inside it.
        const int64_t namePosition = I32At(record, kResNamePositionOffset);
        std::string name;
        if (namePosition >= 0 && namePosition < static_cast<int64_t>(block.size())) {
            const std::size_t start = static_cast<std::size_t>(namePosition);
            const std::size_t length = std::min<std::size_t>(
                {qrx::ReadLE<uint16_t>(record, kResNameLengthOffset), block.size() - start, kLongestName});
            name = qrx::TrimAtNul(std::string_view(reinterpret_cast<const char*>(block.data() + start), length));
        }
        qrx::AddEntry({.name = std::move(name),
                       .offset = I32At(record, kResPositionOffset),
                       .size = I32At(record, kResSizeOffset)});
    }
    return Listed(file, kResFormat, kBackslash);
}

constexpr Slot kSlots[] = {{22, "*.res", "Evil Islands (*.RES)"}};
constexpr Extension kExtensions[] = {{"RES"}};
constexpr Signature kSignatures[] = {{kResMagic}};

}  // namespace

extern constexpr Format kRes = {
    .name = "RES",
    .title = "Evil Islands RES",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadRes,
    .refusal = {kResFormat, kResGames},
};

}  // namespace qrx::multiformat
