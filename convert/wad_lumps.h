// The picture lumps Quake and Half-Life WAD files share: mip textures
// (a 16-byte name, width, height, four offsets from the lump's start) and
// pictures (width, height, rows). Every read is bounded by the lump.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "converter.h"

namespace qrx::convert {

constexpr int kMipLevels = 4;
constexpr std::size_t kMipNameSize = 16;
constexpr std::size_t kMipHeaderSize = kMipNameSize + 4 + 4 + 4 * kMipLevels;
constexpr std::size_t kPicHeaderSize = 8;
// Larger than any texture the engines load; keeps width * height far from overflow.
constexpr uint32_t kMaxSide = 16384;

struct Indices {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const uint8_t> pixels;  // width * height indices, row by row
    std::size_t end = 0;              // the position after them in the lump
};

// Mip level 0-3 of a mip texture; nullopt with *why when it lies past the lump.
std::optional<Indices> MipLevel(std::span<const uint8_t> lump, int level, std::string* why);

// The picture after an 8-byte width/height header at pos.
std::optional<Indices> PicAt(std::span<const uint8_t> lump, std::size_t pos, std::string* why);

// Raw indices of a known size at pos.
std::optional<Indices> RawAt(std::span<const uint8_t> lump, std::size_t pos, uint32_t width, uint32_t height,
                             std::string* why);

Picture ToPicture(const Indices& indices, const Palette& palette, std::optional<uint8_t> transparent);

// The entry's name without folders and extension, for suffixes and checks.
std::string_view StemOf(std::string_view entryName);

// A declined entry: no files, so it is written as extracted, and why.
ConvertResult Declined(std::string_view why);

}  // namespace qrx::convert
