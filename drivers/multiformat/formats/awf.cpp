// The AWF archives of Who wants to be a millionaire and Qui veut gagner des
// millions: fixed records of start position and name. No signature: the
// extension brings the file here.
#include <algorithm>
#include <string>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// AWF: entry count, then fixed records of start position and padded name.
constexpr std::size_t kAwfRecordSize = 264;
constexpr std::size_t kAwfPositionOffset = 0;
constexpr std::size_t kAwfNameOffset = 4;
constexpr std::size_t kAwfNameWidth = 260;
constexpr std::string_view kAwfFormat = "AWF";
constexpr std::string_view kAwfGames = "Who wants to be a millionaire, Qui veut gagner des millions";

int32_t ReadAwf(qrx::FileReader& file, const std::string& /*fileName*/) {
    const int64_t fileSize = file.Size();

    // AWF files have nothing else to refuse them by: list the records the
    // file holds, as long as it holds its count and the first record claimed.
    const int32_t storedCount = file.I32();
    const int64_t count = std::clamp<int64_t>(storedCount, 0, file.Remaining() / kAwfRecordSize);
    if (ReadPastEnd(file)) return Refuse("the file is too short for its count");
    if (storedCount > 0 && count == 0) return Refuse(Reason("count ", storedCount, " but not one whole record"));

    int64_t previousPosition = 0;
    std::string previousName;
    for (int64_t k = 0; k < count; ++k) {
        const auto record = ReadRecord<kAwfRecordSize>(file);
        const int64_t position = I32At(record, kAwfPositionOffset);
        if (k > 0) {
            qrx::AddEntry({.name = previousName, .offset = previousPosition, .size = position - previousPosition});
        }
        previousPosition = position;
        previousName = TextAt(record, kAwfNameOffset, kAwfNameWidth);
    }
    if (count > 0) {
        qrx::AddEntry({.name = previousName, .offset = previousPosition, .size = fileSize - previousPosition});
    }
    return Listed(file, kAwfFormat, "");
}

constexpr Slot kSlots[] = {{29, "*.awf", "Qui veut gagner des millions (*.AWF)|Who wants to be a millionaire (*.AWF)"}};
constexpr Extension kExtensions[] = {{"AWF", true}};

}  // namespace

extern constexpr Format kAwf = {
    .name = "AWF",
    .title = "Millionaire AWF",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadAwf,
    .refusal = {kAwfFormat, kAwfGames},
};

}  // namespace qrx::multiformat
