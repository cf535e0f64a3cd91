// Terminal Velocity POD archives: an entry count instead of a signature.
#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// POD: count and 80 unread bytes; records of name, size, position.
constexpr std::size_t kPodHeaderSize = 84;
constexpr std::size_t kPodCountOffset = 0;
constexpr std::size_t kPodRecordSize = 40;
constexpr std::size_t kPodNameWidth = 32;
constexpr std::size_t kPodSizeOffset = 32;
constexpr std::size_t kPodPositionOffset = 36;
constexpr std::string_view kPodFormat = "POD";
constexpr std::string_view kPodGames = "Terminal Velocity";

int32_t ReadPod(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kPodHeaderSize>(file);
    const int32_t count = I32At(header, kPodCountOffset);
    // The file has no signature, so the count itself has to be plausible. Zero is refused along
    // with negative values, which means an empty archive is never listed.
    if (count < 1) return Refuse(Reason("count ", count, " is less than 1"));
    // Checked while the file stands just past the 84-byte header, where the records begin. Three
    // records, for example, take 120 bytes and end at byte 204.
    if (!CountFits(file, count, kPodRecordSize)) return RefuseCount(file, count, kPodRecordSize);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        // Records are read back to back without seeking, so record i starts at 84 + (i - 1) * 40.
        const auto record = ReadRecord<kPodRecordSize>(file);
        qrx::AddEntry({.name = TextAt(record, 0, kPodNameWidth),
                       .offset = I32At(record, kPodPositionOffset),
                       .size = I32At(record, kPodSizeOffset)});
    }
    return Listed(file, kPodFormat, kBackslash);
}

constexpr Slot kSlots[] = {{13, "*.pod", "Terminal Velocity (*.POD)"}};
constexpr Extension kExtensions[] = {{"POD", true}};

}  // namespace

// No signatures are given here because the file opens with its count; ReadPod does the checking.
extern constexpr Format kPod = {
    .name = "POD",
    .title = "Terminal Velocity POD",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadPod,
    .refusal = {kPodFormat, kPodGames},
};

}  // namespace qrx::multiformat
