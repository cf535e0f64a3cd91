// Build-engine files of Duke Nukem 3D, Shadow Warrior and Blood: the group
// file GRP (a signature, a count, fixed directory records, then the data back
// to back) and the tile file ART (tile sizes, then the pixels of every
// non-empty tile back to back), listed as one entry per non-empty tile.
#include <cstdio>
#include <string>
#include <vector>

#include "build_signature.h"
#include "fixed_record.h"
#include "formats.h"
#include "reader.h"

namespace mf {

namespace {

// GRP: signature, entry count, then 16-byte records of name and size.
constexpr std::size_t kGrpHeaderSize = 16;
constexpr std::size_t kGrpCountOffset = 12;
constexpr std::size_t kGrpRecordSize = 16;
constexpr std::size_t kGrpNameWidth = 12;
constexpr std::size_t kGrpSizeOffset = 12;

constexpr std::string_view kGrpFormat = "BLDGRP";
constexpr std::string_view kGrpErrorFormat = "GRP";

// ART: version, unread tile count, first and last tile number, then the
// width, height and attribute arrays (2 + 2 + 4 bytes per tile).
constexpr std::size_t kArtHeaderSize = 16;
constexpr std::size_t kArtVersionOffset = 0;
constexpr std::size_t kArtFirstTileOffset = 8;
constexpr std::size_t kArtLastTileOffset = 12;
constexpr int32_t kArtVersion = 1;
constexpr int64_t kArtDimensionSize = 2;
constexpr int64_t kArtAttributeSize = 4;
constexpr int64_t kArtBytesPerTile = 2 * kArtDimensionSize + kArtAttributeSize;
constexpr std::size_t kArtNameDigits = 6;

constexpr std::string_view kArtFormat = "ART";

constexpr std::string_view kBuildGames = "Duke Nukem 3D & Shadow Warrior";

bool IsGroupHeader(const Record<kGrpHeaderSize>& header) { return BytesAt(header, 0, kBuildGroupSignature); }

// texture #000123.tex: six digits with leading zeros, the last six of a longer number.
std::string TileName(int64_t tile) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(tile));
    const std::string_view text = digits;
    return "texture #" + std::string(text.substr(text.size() - kArtNameDigits)) + ".tex";
}

std::vector<uint16_t> ReadDimensions(qrx::FileReader& file, int64_t count) {
    std::vector<uint16_t> values(static_cast<std::size_t>(count));
    for (uint16_t& value : values) value = file.U16();
    return values;
}

}  // namespace

int32_t ReadGrp(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kGrpHeaderSize>(file);
    if (!IsGroupHeader(header)) return Refuse(kGrpErrorFormat, kBuildGames);

    const int32_t count = I32At(header, kGrpCountOffset);
    if (!CountFits(count, kGrpRecordSize)) return Refuse(kGrpErrorFormat, kBuildGames);

    int64_t position = static_cast<int64_t>(kGrpHeaderSize) + int64_t{count} * static_cast<int64_t>(kGrpRecordSize);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kGrpRecordSize>(file);
        const int32_t size = I32At(record, kGrpSizeOffset);
        qrx::AddEntry(TextAt(record, 0, kGrpNameWidth), 0, 0, position, size);
        position += size;
    }
    return Listed(kGrpFormat, "");
}

int32_t ReadArt(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kArtHeaderSize>(file);
    if (I32At(header, kArtVersionOffset) != kArtVersion) return Refuse(kArtFormat, kBuildGames);

    const int64_t firstTile = I32At(header, kArtFirstTileOffset);
    const int64_t lastTile = I32At(header, kArtLastTileOffset);
    const int64_t count = lastTile - firstTile + 1;
    if (lastTile < firstTile || !CountFits(count, kArtBytesPerTile)) return Refuse(kArtFormat, kBuildGames);

    const std::vector<uint16_t> widths = ReadDimensions(file, count);
    const std::vector<uint16_t> heights = ReadDimensions(file, count);
    file.Skip(count * kArtAttributeSize);

    int64_t position = static_cast<int64_t>(kArtHeaderSize) + count * kArtBytesPerTile;
    for (int64_t i = 0; i < count; ++i) {
        ProgressEach(i, count);
        const int64_t size = int64_t{widths[i]} * heights[i];
        if (size == 0) continue;
        qrx::AddEntry(TileName(firstTile + i), widths[i], heights[i], position, size);
        position += size;
    }
    return Listed(kArtFormat, "");
}

}  // namespace mf
