/*
 * Builds a bitmap's pixel buffer on demand and turns it into the bytes of an uncompressed BMP
 * file. Both Row overloads go through Allocate, which fills an empty buffer with white, so even
 * the const overload may write to pixels_. EncodeBmp lays out the headers, a palette for 8-bit
 * images and the padded rows in one byte vector sized beforehand, and SaveToFile passes that
 * vector on for writing.
 */
#include "ut_bitmap.h"

#include <cstring>
#include <limits>

#include "ut_errors.h"
#include "ut_output.h"

namespace qrx::unreal {

namespace {

constexpr int64_t kFileHeaderSize = 14;
constexpr int64_t kInfoHeaderSize = 40;
constexpr int64_t kPaletteEntrySize = 4;
constexpr uint8_t kWhite = 255;
constexpr uint16_t kPlanes = 1;
constexpr uint32_t kNoCompression = 0;

// Stores the low byte first whatever the host's byte order, and moves the caller's pointer on, so
// that successive calls append fields.
void Put16(uint8_t*& p, uint16_t v) {
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TUTBitmapPalette GreyPalette() {
    TUTBitmapPalette palette;
    for (int i = 0; i < kPaletteSize; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        palette[i] = {v, v, v, 0};
    }
    return palette;
}

TUTBitmap::TUTBitmap(int32_t width, int32_t height, PixelFormat format)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height), format_(format) {}

// Empties the buffer even if the format stays the same, so pointers obtained from Row must not be
// used afterwards. The palette is kept.
void TUTBitmap::SetPixelFormat(PixelFormat format) {
    format_ = format;
    pixels_.clear();
    pixels_.shrink_to_fit();
}

void TUTBitmap::Allocate() const {
    if (pixels_.empty()) pixels_.assign(static_cast<std::size_t>(RowBytes() * height_), kWhite);
}

// The caller keeps y within 0 to Height() - 1; no range check is made here.
uint8_t* TUTBitmap::Row(int32_t y) {
    Allocate();
    return pixels_.data() + static_cast<std::size_t>(RowBytes() * y);
}

const uint8_t* TUTBitmap::Row(int32_t y) const {
    Allocate();
    return pixels_.data() + static_cast<std::size_t>(RowBytes() * y);
}

std::vector<uint8_t> TUTBitmap::EncodeBmp() const {
    if (width_ == 0 || height_ == 0) return {};
    const int64_t rowBytes = RowBytes();
    // BMP rows are padded to a multiple of four bytes: a 24-bit row 5 pixels wide has 15 bytes and
    // takes 16.
    const int64_t stride = (rowBytes + 3) / 4 * 4;
    const int64_t paletteEntries = format_ == k8Bit ? kPaletteSize : 0;
    // An 8-bit image has its pixels at 14 + 40 + 4 * 256 = 1078, a 24-bit one at 54.
    const int64_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + kPaletteEntrySize * paletteEntries;
    const int64_t imageSize = stride * height_;
    const int64_t fileSize = pixelOffset + imageSize;
    // The header's size fields hold 32 bits, and the casts below would cut off a larger value.
    if (fileSize > std::numeric_limits<uint32_t>::max()) throw TUTError("Bitmap too large for a BMP file");

    // The zero fill supplies the row padding, which the copy loop steps over without writing.
    std::vector<uint8_t> file(static_cast<std::size_t>(fileSize), 0);
    uint8_t* p = file.data();
    *p++ = 'B';
    *p++ = 'M';
    Put32(p, static_cast<uint32_t>(fileSize));
    Put16(p, 0);
    Put16(p, 0);
    Put32(p, static_cast<uint32_t>(pixelOffset));

    Put32(p, static_cast<uint32_t>(kInfoHeaderSize));
    Put32(p, static_cast<uint32_t>(width_));
    Put32(p, static_cast<uint32_t>(height_));  // positive: bottom row first
    Put16(p, kPlanes);
    Put16(p, static_cast<uint16_t>(format_));
    Put32(p, kNoCompression);
    Put32(p, static_cast<uint32_t>(imageSize));
    Put32(p, 0);  // horizontal resolution
    Put32(p, 0);  // vertical resolution
    Put32(p, static_cast<uint32_t>(paletteEntries));
    Put32(p, 0);  // important colours: all

    for (int64_t i = 0; i < paletteEntries; ++i) {
        const TUTColor& c = palette_[static_cast<std::size_t>(i)];
        *p++ = c.Blue;
        *p++ = c.Green;
        *p++ = c.Red;
        *p++ = 0;
    }
    for (int32_t y = height_ - 1; y >= 0; --y) {
        std::memcpy(p, Row(y), static_cast<std::size_t>(rowBytes));
        p += stride;
    }
    return file;
}

void TUTBitmap::SaveToFile(const std::string& fileName) const {
    SaveBytes(fileName, EncodeBmp());
}

}  // namespace qrx::unreal
