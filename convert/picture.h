// A decoded picture, ready for the PNG writer: 8-bit indexed with a
// 256-colour palette, or 8-bit RGBA.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qrx::convert {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

using Palette = std::array<Rgb, 256>;

struct Picture {
    enum class Kind { Indexed, Rgba };
    Kind kind = Kind::Indexed;
    uint32_t width = 0;
    uint32_t height = 0;
    // Indexed: width*height indices, row by row from the top.
    // Rgba: width*height*4 bytes, R G B A, row by row from the top.
    std::vector<uint8_t> pixels;
    Palette palette{};                    // Indexed only
    std::optional<uint8_t> transparent;   // Indexed only: the index shown as see-through

    static Picture Indexed(uint32_t w, uint32_t h, const Palette& pal) {
        Picture p;
        p.kind = Kind::Indexed;
        p.width = w;
        p.height = h;
        p.pixels.assign(static_cast<std::size_t>(w) * h, 0);
        p.palette = pal;
        return p;
    }
    static Picture Rgba(uint32_t w, uint32_t h) {
        Picture p;
        p.kind = Kind::Rgba;
        p.width = w;
        p.height = h;
        p.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
        return p;
    }
};

// A grey ramp: what a paletted picture gets when no palette can be found.
Palette GreyPalette();

}  // namespace qrx::convert
