// The in-memory image a texture mip map becomes, and its Windows BMP file.
// Rows run top-down in memory and bottom-up in the file; a new bitmap is
// white (every pixel byte 255), and an 8-bit one starts with a grey ramp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qrx::unreal {

struct TUTColor {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    uint8_t Flags = 0;
};

constexpr int kPaletteSize = 256;
using TUTBitmapPalette = std::array<TUTColor, kPaletteSize>;

// Entry i is (i, i, i).
TUTBitmapPalette GreyPalette();

class TUTBitmap {
public:
    enum PixelFormat { k8Bit = 8, k24Bit = 24 };

    TUTBitmap() = default;
    // Sides must not be negative.
    TUTBitmap(int32_t width, int32_t height, PixelFormat format = k24Bit);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    PixelFormat Format() const { return format_; }
    int BytesPerPixel() const { return format_ == k8Bit ? 1 : 3; }
    int64_t RowBytes() const { return int64_t{width_} * BytesPerPixel(); }

    // Starts the pixels over, white, in the given format.
    void SetPixelFormat(PixelFormat format);
    // Row y (0 is the top): width bytes of palette indexes, or blue, green, red per pixel.
    uint8_t* Row(int32_t y);
    const uint8_t* Row(int32_t y) const;

    const TUTBitmapPalette& Palette() const { return palette_; }
    void SetPalette(const TUTBitmapPalette& palette) { palette_ = palette; }

    // The whole BMP file; empty when a side is 0.
    std::vector<uint8_t> EncodeBmp() const;
    // Writes the BMP file, replacing any file of that name; throws on failure
    // and then leaves no file behind.
    void SaveToFile(const std::string& fileName) const;

private:
    void Allocate() const;

    int32_t width_ = 0;
    int32_t height_ = 0;
    PixelFormat format_ = k24Bit;
    TUTBitmapPalette palette_ = GreyPalette();
    // Made on first access, so a bitmap nobody draws on costs nothing until saved.
    mutable std::vector<uint8_t> pixels_;
};

}  // namespace qrx::unreal
