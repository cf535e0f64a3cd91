/*
 * Locates palette-index pixels inside a lump and turns them into a picture. MipLevel and PicAt
 * read the dimensions from their headers, then both go through RawAt, which checks the range and
 * returns a view, not a copy. That Indices is valid only while the lump's bytes stay in place;
 * ToPicture copies them out. On failure these readers set *why and return nullopt.
 */
#include "wad_lumps.h"

#include "qrx_bytes.h"

namespace qrx::convert {

namespace {

constexpr std::size_t kWidthAt = kMipNameSize;
constexpr std::size_t kHeightAt = kMipNameSize + 4;
constexpr std::size_t kOffsetsAt = kMipNameSize + 8;

bool SidesOk(uint32_t width, uint32_t height, std::string* why) {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        *why = "its size " + std::to_string(width) + "x" + std::to_string(height) + " is no picture's";
        return false;
    }
    return true;
}

}  // namespace

std::optional<Indices> RawAt(std::span<const uint8_t> lump, std::size_t pos, uint32_t width, uint32_t height,
                             std::string* why) {
    if (!SidesOk(width, height, why)) return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // The first test keeps the subtraction from wrapping, and subtracting avoids a sum of pos and
    // count that could overflow.
    if (pos > lump.size() || count > lump.size() - pos) {
        *why = "its pixels lie past its " + std::to_string(lump.size()) + " bytes";
        return std::nullopt;
    }
    return Indices{width, height, lump.subspan(pos, count), pos + count};
}

std::optional<Indices> MipLevel(std::span<const uint8_t> lump, int level, std::string* why) {
    if (lump.size() < kMipHeaderSize) {
        *why = "it is too short for a mip texture";
        return std::nullopt;
    }
    const uint32_t width = ReadLE<uint32_t>(lump, kWidthAt);
    const uint32_t height = ReadLE<uint32_t>(lump, kHeightAt);
    // The level is not checked here, so callers must pass 0 to 3. Level 3 reads bytes 36 to 39,
    // the last of the 40 the size test guarantees.
    const uint32_t offset = ReadLE<uint32_t>(lump, kOffsetsAt + 4 * static_cast<std::size_t>(level));
    if (!SidesOk(width, height, why)) return std::nullopt;
    // Halving can use up a short side: a 64x4 texture has 8x0 at level 3 and is refused.
    if ((width >> level) == 0 || (height >> level) == 0) {
        *why = "mip map " + std::to_string(level) + " has no pixels";
        return std::nullopt;
    }
    return RawAt(lump, offset, width >> level, height >> level, why);
}

std::optional<Indices> PicAt(std::span<const uint8_t> lump, std::size_t pos, std::string* why) {
    if (pos > lump.size() || kPicHeaderSize > lump.size() - pos) {
        *why = "it is too short for a picture";
        return std::nullopt;
    }
    return RawAt(lump, pos + kPicHeaderSize, ReadLE<uint32_t>(lump, pos), ReadLE<uint32_t>(lump, pos + 4), why);
}

Picture ToPicture(const Indices& indices, const Palette& palette, std::optional<uint8_t> transparent) {
    Picture picture = Picture::Indexed(indices.width, indices.height, palette);
    picture.pixels.assign(indices.pixels.begin(), indices.pixels.end());
    picture.transparent = transparent;
    return picture;
}

std::string_view StemOf(std::string_view entryName) {
    // One pass from the end for either separator (find_last_of tests a set per byte).
    std::size_t start = entryName.size();
    while (start > 0 && entryName[start - 1] != '/' && entryName[start - 1] != '\\') --start;
    entryName.remove_prefix(start);
    const std::size_t dot = entryName.rfind('.');
    // A leading dot is kept as part of the name: "gfx/a.b.lmp" gives "a.b", but ".lmp" stays
    // ".lmp".
    return dot == std::string_view::npos || dot == 0 ? entryName : entryName.substr(0, dot);
}

ConvertResult Declined(std::string_view why) {
    ConvertResult result;
    result.warning = "not converted, written as extracted: " + std::string(why);
    return result;
}

}  // namespace qrx::convert
