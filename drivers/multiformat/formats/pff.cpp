// The PFF archives of Comanche 4 and the Delta Force games ("PFF3" at byte 4):
// a table of records of a stated size.
#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// PFF: an unread word, magic, count, record size, directory position. Only
// the first 32 bytes of a record are read: unread word, position, size,
// unread word, name.
constexpr std::string_view kPffMagic = "PFF3";
constexpr std::size_t kPffHeaderSize = 20;
constexpr std::size_t kPffMagicOffset = 4;
constexpr std::size_t kPffCountOffset = 8;
constexpr std::size_t kPffRecordSizeOffset = 12;
constexpr std::size_t kPffDirectoryOffset = 16;
constexpr std::size_t kPffRecordUsed = 32;
constexpr std::size_t kPffPositionOffset = 4;
constexpr std::size_t kPffSizeOffset = 8;
constexpr std::size_t kPffNameOffset = 16;
constexpr std::size_t kPffNameWidth = 16;
constexpr std::string_view kPffFormat = "PFF3";
constexpr std::string_view kPffGames = "Comanche 4, Delta Force 1/2, Delta Force: Land Warrior, ..";

// count records of stride bytes from directory, of which the last needs only
// its first used bytes, all inside the file.
bool StridedRecordsFit(int64_t directory, int64_t count, int64_t stride, int64_t used, int64_t fileSize) {
    if (count < 0 || directory < 0 || directory > fileSize) return false;
    if (count == 0) return true;
    if (directory > fileSize - used) return false;
    return count - 1 <= (fileSize - directory - used) / stride;
}

int32_t ReadPff(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kPffHeaderSize>(file);
    if (!BytesAt(header, kPffMagicOffset, kPffMagic)) return Refuse("no PFF3 signature at byte 4");
    const int32_t recordSize = I32At(header, kPffRecordSizeOffset);
    if (recordSize < static_cast<int32_t>(kPffRecordUsed)) {
        return Refuse(Reason("record size ", recordSize, " is less than 32"));
    }
    if (ReadPastEnd(file)) return Refuse("the header is cut short");

    const int32_t count = I32At(header, kPffCountOffset);
    const int64_t stride = I32At(header, kPffRecordSizeOffset);
    const int64_t directory = I32At(header, kPffDirectoryOffset);
    if (!StridedRecordsFit(directory, count, stride, kPffRecordUsed, file.Size())) {
        return RefuseCountFrom(file, directory, count, stride);
    }
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        file.Seek(directory + (i - 1) * stride);
        const auto record = ReadRecord<kPffRecordUsed>(file);
        qrx::AddEntry({.name = TextAt(record, kPffNameOffset, kPffNameWidth),
                       .offset = I32At(record, kPffPositionOffset),
                       .size = I32At(record, kPffSizeOffset)});
    }
    return Listed(file, kPffFormat, "");
}

constexpr Slot kSlots[] = {
    {3, "*.pff", "Comanche 4 (*.PFF)|Delta Force (*.PFF)|Delta Force 2 (*.PFF)|Delta Force: Land Warrior (*.PFF)"}};
constexpr Extension kExtensions[] = {{"PFF"}};
constexpr Signature kSignatures[] = {{kPffMagic}, {kPffMagic, kPffMagicOffset}};

}  // namespace

extern constexpr Format kPff = {
    .name = "PFF",
    .title = "Delta Force PFF3",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadPff,
    .refusal = {kPffFormat, kPffGames},
};

}  // namespace qrx::multiformat
