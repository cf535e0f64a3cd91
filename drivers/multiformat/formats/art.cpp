// The tile file (ART) of the Build engine games: tile sizes, then the pixels
// of every non-empty tile back to back, listed as one entry per non-empty tile.
#include <cstdio>
#include <string>
#include <vector>

#include "build_signature.h"
#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// Version, unread tile count, first and last tile number, then the width,
// height and attribute arrays (2 + 2 + 4 bytes per tile).
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kVersionOffset = 0;
constexpr std::size_t kFirstTileOffset = 8;
constexpr std::size_t kLastTileOffset = 12;
constexpr int32_t kVersion = 1;
constexpr int64_t kDimensionSize = 2;
constexpr int64_t kAttributeSize = 4;
constexpr int64_t kBytesPerTile = 2 * kDimensionSize + kAttributeSize;
constexpr std::size_t kNameDigits = 6;

constexpr std::string_view kFormat = "ART";

// texture #000123.tex: six digits with leading zeros, the last six of a longer number.
std::string TileName(int64_t tile) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(tile));
    const std::string_view text = digits;
    // Appended in steps: GCC 12 sees a false overlap in the chained + (PR 105329).
    std::string name = "texture #";
    name.append(text.substr(text.size() - kNameDigits));
    name.append(".tex");
    return name;
}

std::vector<uint16_t> ReadDimensions(qrx::FileReader& file, int64_t count) {
    std::vector<uint16_t> values(static_cast<std::size_t>(count));
    for (uint16_t& value : values) value = file.U16();
    return values;
}

int32_t ReadArt(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kHeaderSize>(file);
    const int32_t version = I32At(header, kVersionOffset);
    if (version != kVersion) return Refuse(Reason("version ", version, " is not 1"));

    const int64_t firstTile = I32At(header, kFirstTileOffset);
    const int64_t lastTile = I32At(header, kLastTileOffset);
    const int64_t count = lastTile - firstTile + 1;
    if (lastTile < firstTile) return Refuse(Reason("last tile ", lastTile, " comes before first tile ", firstTile));
    if (!CountFits(file, count, kBytesPerTile)) return RefuseCount(file, count, kBytesPerTile);

    const std::vector<uint16_t> widths = ReadDimensions(file, count);
    const std::vector<uint16_t> heights = ReadDimensions(file, count);
    file.Skip(count * kAttributeSize);

    int64_t position = static_cast<int64_t>(kHeaderSize) + count * kBytesPerTile;
    for (int64_t i = 0; i < count; ++i) {
        ProgressEach(i, count);
        const int64_t size = int64_t{widths[i]} * heights[i];
        if (size == 0) continue;
        qrx::AddEntry({.name = TileName(firstTile + i),
                       .offset = position,
                       .size = size,
                       .dataX = widths[i],
                       .dataY = heights[i]});
        position += size;
    }
    return Listed(file, kFormat, "");
}

constexpr Slot kSlots[] = {{34, "*.art", "Blood (*.ART)"}};
constexpr Extension kExtensions[] = {{"ART", true}};

}  // namespace

extern constexpr Format kArt = {
    .name = "ART",
    .title = "Build ART tiles",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadArt,
    .refusal = {kFormat, kBuildGames},
};

}  // namespace qrx::multiformat
