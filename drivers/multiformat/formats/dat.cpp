// Nascar Racing DAT archives: a 16-bit entry count instead of a signature, so
// that the count is at best tested for plausibility.
#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// DAT: a 16-bit count, then records of an unread half-word, size, an unread
// word, name and position.
constexpr int32_t kDatMaxCount = 1000;
constexpr std::size_t kDatRecordSize = 27;
constexpr std::size_t kDatSizeOffset = 2;
constexpr std::size_t kDatNameOffset = 10;
constexpr std::size_t kDatNameWidth = 13;
constexpr std::size_t kDatPositionOffset = 23;
constexpr std::string_view kDatFormat = "DAT";
constexpr std::string_view kDatGames = "Nascar Racing";

bool IsPlausibleDatCount(int32_t count) { return count > 0 && count <= kDatMaxCount; }

int32_t ReadDat(qrx::FileReader& file, const std::string& /*fileName*/) {
    const int32_t count = file.U16();
    if (!IsPlausibleDatCount(count)) return Refuse(Reason("count ", count, " is not between 1 and 1000"));
    if (!CountFits(file, count, kDatRecordSize)) return RefuseCount(file, count, kDatRecordSize);
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kDatRecordSize>(file);
        qrx::AddEntry({.name = TextAt(record, kDatNameOffset, kDatNameWidth),
                       .offset = I32At(record, kDatPositionOffset),
                       .size = I32At(record, kDatSizeOffset)});
    }
    return Listed(file, kDatFormat, "");
}

constexpr Slot kSlots[] = {{27, "*.dat", "Nascar Racing (*.DAT)"}};
constexpr Extension kExtensions[] = {{"DAT", true}};

}  // namespace

extern constexpr Format kDat = {
    .name = "DAT",
    .title = "Nascar Racing DAT",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadDat,
    .refusal = {kDatFormat, kDatGames},
};

}  // namespace qrx::multiformat
