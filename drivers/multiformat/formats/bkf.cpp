// Moto Racer BKF archives: an entry count instead of a signature.
#include <algorithm>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// BKF: count, then records of name, position, size.
constexpr std::size_t kBkfRecordSize = 44;
constexpr std::size_t kBkfNameWidth = 36;
constexpr std::size_t kBkfPositionOffset = 36;
constexpr std::size_t kBkfSizeOffset = 40;
constexpr std::string_view kBkfFormat = "BKF";
constexpr std::string_view kBkfGames = "Moto Racer";

int32_t ReadBkf(qrx::FileReader& file, const std::string& /*fileName*/) {
    // BKF files have nothing else to refuse them by: list the records the
    // file holds, as long as it holds its count and the first record claimed.
    const int32_t storedCount = file.I32();
    const int64_t count = std::clamp<int64_t>(storedCount, 0, file.Remaining() / kBkfRecordSize);
    if (ReadPastEnd(file)) return Refuse("the file is too short for its count");
    if (storedCount > 0 && count == 0) return Refuse(Reason("count ", storedCount, " but not one whole record"));
    for (int64_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kBkfRecordSize>(file);
        qrx::AddEntry({.name = TextAt(record, 0, kBkfNameWidth),
                       .offset = I32At(record, kBkfPositionOffset),
                       .size = I32At(record, kBkfSizeOffset)});
    }
    return Listed(file, kBkfFormat, kBackslash);
}

constexpr Slot kSlots[] = {{26, "*.bkf", "Moto Racer (*.BKF)"}};
constexpr Extension kExtensions[] = {{"BKF", true}};

}  // namespace

extern constexpr Format kBkf = {
    .name = "BKF",
    .title = "Moto Racer BKF",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadBkf,
    .refusal = {kBkfFormat, kBkfGames},
};

}  // namespace qrx::multiformat
