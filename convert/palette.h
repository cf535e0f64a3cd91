// Palettes from the files people have: raw 768-byte RGB (Quake palette.lmp),
// Build PALETTE.DAT (6-bit VGA values), JASC-PAL and GIMP .gpl text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "picture.h"

namespace qrx::convert {

constexpr std::size_t kPaletteBytes = 768;

// 256 RGB triples of 8 bits; nullopt when fewer than 768 bytes.
std::optional<Palette> Rgb8Palette(std::span<const uint8_t> bytes);

// 256 RGB triples of 6-bit VGA values (0-63) widened to 8 bits by bit
// replication; nullopt when fewer than 768 bytes or a value is above 63.
std::optional<Palette> Vga6Palette(std::span<const uint8_t> bytes);

// Any of the palette files above, told apart by their content.
std::optional<Palette> ParsePaletteFile(std::span<const uint8_t> bytes, std::string* error);

}  // namespace qrx::convert
