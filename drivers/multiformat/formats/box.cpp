// Lemmings Revolution BOX archives: all names first, then all data positions;
// each entry runs to the next one's position.
#include <string>
#include <vector>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// BOX: magic, entry count, an unread word, then the names and the positions.
constexpr std::string_view kBoxMagic = "LEMBOX";
constexpr std::size_t kBoxHeaderSize = 14;
constexpr std::size_t kBoxCountOffset = 6;
constexpr int64_t kBoxNameLengthSize = 4;
constexpr int64_t kBoxPositionSize = 4;

bool IsBoxHeader(const Record<kBoxHeaderSize>& header) { return BytesAt(header, 0, kBoxMagic); }

int32_t ReadBox(qrx::FileReader& file, const std::string& /*fileName*/) {
    const int64_t fileSize = file.Size();
    const auto header = ReadRecord<kBoxHeaderSize>(file);
    if (!IsBoxHeader(header)) return Refuse("no LEMBOX signature");

    // Each entry takes at least its name length and its position.
    const int32_t count = I32At(header, kBoxCountOffset);
    if (!CountFits(file, count, kBoxNameLengthSize + kBoxPositionSize)) {
        return RefuseCount(file, count, kBoxNameLengthSize + kBoxPositionSize);
    }

    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.push_back(qrx::ReadDwordText(file));
    if (!CountFits(file, count, kBoxPositionSize)) return RefuseCount(file, count, kBoxPositionSize);

    // An entry's size is known once the position after it has been read.
    int64_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t position = file.I32();
        if (i > 0) qrx::AddEntry({.name = names[i - 1], .offset = previous, .size = position - previous});
        previous = position;
    }
    if (count > 0) qrx::AddEntry({.name = names.back(), .offset = previous, .size = fileSize - previous});
    return Listed(file, "BOX", kBackslash);
}

constexpr Slot kSlots[] = {{24, "*.box", "Lemmings Revolution (*.BOX)"}};
constexpr Extension kExtensions[] = {{"BOX"}};
constexpr Signature kSignatures[] = {{kBoxMagic}};

}  // namespace

extern constexpr Format kBox = {
    .name = "BOX",
    .title = "Lemmings Revolution BOX",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadBox,
    .refusal = {"BOX", "Lemmings Revolution"},
};

}  // namespace qrx::multiformat
