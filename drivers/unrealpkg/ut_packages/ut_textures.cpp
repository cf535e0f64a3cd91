/*
 * Turns the palettes, textures and fire textures of a package into bitmaps. A texture reads its
 * property block first, because the pixel format and the palette reference come from there, then
 * one list of mip maps and, if flagged, a compressed second list. Each mip map finds its size
 * behind its pixels, creates the bitmap and decodes into it; paletted ones also read the palette
 * object for their colours. Sizes and counts come from the package, so they are checked before
 * they drive an allocation or a decoder.
 */
#include "ut_textures.h"

#include <algorithm>

#include "ut_errors.h"

namespace qrx::unreal {

namespace {

constexpr int kVersionPaletteTrailer = 75;  // a 32-bit value follows the colours
constexpr int kVersionMipMapEnd = 63;       // each mip map starts with the file offset of its end
constexpr int64_t kColorSize = 4;
// Must equal the size of Spark, since the count check relies on it.
constexpr int64_t kSparkSize = 8;
constexpr int kDefaultCompFormat = kTextureFormatDxt1;

// Pixels no stored byte describes (a mip map without pixel data, or in a
// format that is not decoded) stay white. They are limited so that a few
// size bytes cannot ask for an image of gigabytes: to this many, or to two
// per stored byte, the densest any texture format packs them.
constexpr int64_t kMaxUndescribedPixels = int64_t{1024} * 1024;
constexpr int64_t kPixelsPerStoredByte = 2;

[[noreturn]] void BadMipMapSize(int32_t width, int32_t height) {
    throw TUTError("Mip map size " + std::to_string(width) + " x " + std::to_string(height) +
                   " does not fit its data");
}

struct Rgb {
    int r, g, b;
};

// Moves each channel to the top of its byte and leaves the low bits zero, so full white 0xFFFF
// becomes 248, 252, 248.
Rgb Expand565(uint16_t w) { return {(w >> 11) << 3, ((w >> 5) & 63) << 2, (w & 31) << 3}; }

}  // namespace

// ---------------------------------------------------------------- DXT1

int64_t Dxt1BlockCount(int32_t width, int32_t height) {
    // The division drops a partial block: a height of 10 gives 2 rows, a height of 2 gives 1.
    // DecodeDxt1 must round the same way, because its caller checks the available bytes with this
    // count.
    const int64_t rows = std::max<int64_t>(height / 4, 1);
    const int64_t columns = std::max<int64_t>(width / 4, 1);
    return rows * columns;
}

int64_t DecodeDxt1(std::span<const uint8_t> blocks, TUTBitmap& bitmap) {
    const int32_t width = bitmap.Width();
    const int32_t height = bitmap.Height();
    const int32_t rows = std::max(height / 4, 1);
    const int32_t columns = std::max(width / 4, 1);
    // The blocks are read through a bare pointer with no bounds check, so the caller must have
    // compared the span with Dxt1BlockCount first.
    const uint8_t* block = blocks.data();
    for (int32_t by = 0; by < rows; ++by) {
        for (int32_t bx = 0; bx < columns; ++bx, block += kDxt1BlockSize) {
            // Both colours are stored low byte first.
            const uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
            const uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
            const Rgb a = Expand565(c0);
            const Rgb b = Expand565(c1);
            uint8_t colors[4][3];  // blue, green, red
            colors[0][0] = static_cast<uint8_t>(a.b), colors[0][1] = static_cast<uint8_t>(a.g), colors[0][2] = static_cast<uint8_t>(a.r);
            colors[1][0] = static_cast<uint8_t>(b.b), colors[1][1] = static_cast<uint8_t>(b.g), colors[1][2] = static_cast<uint8_t>(b.r);
            // The order of the two stored colours selects the mode. If the first is larger, two
            // blends at one and two thirds are added: reds 240 and 0 give 160 and 80. Otherwise
            // there is one halfway blend, 120, and the fourth entry is black; its transparent
            // meaning in DXT1 is not kept in a 24-bit bitmap.
            if (c0 > c1) {
                colors[2][0] = static_cast<uint8_t>((2 * a.b + b.b) / 3);
                colors[2][1] = static_cast<uint8_t>((2 * a.g + b.g) / 3);
                colors[2][2] = static_cast<uint8_t>((2 * a.r + b.r) / 3);
                colors[3][0] = static_cast<uint8_t>((a.b + 2 * b.b) / 3);
                colors[3][1] = static_cast<uint8_t>((a.g + 2 * b.g) / 3);
                colors[3][2] = static_cast<uint8_t>((a.r + 2 * b.r) / 3);
            } else {
                colors[2][0] = static_cast<uint8_t>((a.b + b.b) / 2);
                colors[2][1] = static_cast<uint8_t>((a.g + b.g) / 2);
                colors[2][2] = static_cast<uint8_t>((a.r + b.r) / 2);
                colors[3][0] = colors[3][1] = colors[3][2] = 0;
            }
            const int32_t x0 = bx * 4;
            // An image narrower than a block has fewer visible pixels: at width 2 only two per row
            // are written, and the other indexes are ignored.
            const int32_t visibleColumns = std::min(4, width - x0);
            for (int32_t j = 0; j < 4; ++j) {
                const int32_t y = by * 4 + j;
                if (y >= height) break;
                uint8_t* out = bitmap.Row(y) + int64_t{x0} * 3;
                const uint8_t indexes = block[4 + j];
                for (int32_t i = 0; i < visibleColumns; ++i, out += 3) {
                    // Each pixel takes two bits, the leftmost pixel the lowest ones: 0xE4 selects
                    // colours 0, 1, 2, 3 from left to right.
                    const uint8_t* c = colors[(indexes >> (2 * i)) & 3];
                    out[0] = c[0];
                    out[1] = c[1];
                    out[2] = c[2];
                }
            }
        }
    }
    return int64_t{rows} * columns * kDxt1BlockSize;
}

// ---------------------------------------------------------------- palette

void TUTObjectClassPalette::InitializeObject() {
    TUTObject::InitializeObject();
    ReleaseStorage(colors_);
}

void TUTObjectClassPalette::InterpretObject() {
    TUTObject::InterpretObject();
    const int32_t count = ReadCompactIndex();
    // Checked before the resize, so a damaged count cannot ask for more memory than the check
    // allows.
    CheckCount(count, kColorSize);
    colors_.resize(static_cast<std::size_t>(count));
    for (TUTColor& c : colors_) {
        uint8_t bytes[4];
        ReadBytes(bytes, sizeof bytes);
        c = {bytes[0], bytes[1], bytes[2], bytes[3]};
    }
    // The value itself is not used; reading it moves the position past it.
    if (Package().Version() >= kVersionPaletteTrailer) ReadInt32();
}

void TUTObjectClassPalette::DoReleaseObject() {
    ReleaseStorage(colors_);
    TUTObject::DoReleaseObject();
}

TUTBitmapPalette TUTObjectClassPalette::BuildPalette() {
    CheckRead();
    // Zeroed at the start, which makes the entries beyond the stored colours black. Colours past
    // the palette size are dropped, and alpha is not carried over.
    TUTBitmapPalette palette{};
    const std::size_t n = std::min<std::size_t>(colors_.size(), kPaletteSize);
    for (std::size_t i = 0; i < n; ++i) palette[i] = {colors_[i].Red, colors_[i].Green, colors_[i].Blue, 0};
    return palette;
}

// ---------------------------------------------------------------- texture

void TUTObjectClassTexture::InitializeObject() {
    TUTObject::InitializeObject();
    ReleaseStorage(mipMaps_);
    ReleaseStorage(compMipMaps_);
}

void TUTObjectClassTexture::InterpretObject() {
    TUTObject::InterpretObject();
    const int format = static_cast<int>(VariantToInteger(Properties().GetValue("Format")));
    ReadMipMaps(mipMaps_, format);
    if (VariantToInteger(Properties().GetValue("bHasComp")) != 0) {
        // A texture flagged as having compressed mip maps but lacking "CompFormat" is taken as
        // DXT1.
        const int compFormat =
            static_cast<int>(VariantToInteger(Properties().GetValueOr("CompFormat", uint8_t{kDefaultCompFormat})));
        // The second list directly follows the first, so it is found only if every mip map before
        // it left the position at its own end.
        ReadMipMaps(compMipMaps_, compFormat);
    }
}

void TUTObjectClassTexture::DoReleaseObject() {
    ReleaseStorage(mipMaps_);
    ReleaseStorage(compMipMaps_);
    TUTObject::DoReleaseObject();
}

void TUTObjectClassTexture::ReadMipMaps(std::vector<TUTBitmap>& list, int format) {
    const uint8_t count = ReadByte();
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        list.emplace_back();
        ReadMipMap(list.back(), format);
    }
}

void TUTObjectClassTexture::ReadMipMap(TUTBitmap& bitmap, int format) {
    int32_t storedSize = 0;
    int64_t pixels = 0;
    int64_t sizeFields = 0;
    if (Package().Version() >= kVersionMipMapEnd) {
        // The stored end is an offset in the package file, while Seek works within this object's
        // data. With an end of 5000 and data starting at 4200, the size fields are at 800.
        const int64_t end = ReadInt32();
        storedSize = ReadCompactIndex();
        pixels = Position();
        sizeFields = end - DataStart();
    } else {
        storedSize = ReadCompactIndex();
        pixels = Position();
        // Older packages store no end offset, so it is worked out: pixels at 20 with a stored size
        // of 64 put the size fields at 84.
        sizeFields = pixels + storedSize;
    }
    if (sizeFields < 0) throw TUTStreamReadError();
    // The width and height lie behind the pixels but are needed to create the bitmap, hence the
    // jump there and back.
    Seek(sizeFields);
    const int32_t width = ReadInt32();
    const int32_t height = ReadInt32();
    if (width < 0 || height < 0) BadMipMapSize(width, height);
    bitmap = TUTBitmap(width, height);
    Seek(pixels);
    DecodeMipMap(format, storedSize, bitmap);
    // These reads go on from where DecodeMipMap stopped, not from sizeFields, so each of its
    // branches has to end just behind the pixels.
    ReadInt32();  // width, height and their bit counts, stored again
    ReadInt32();
    ReadByte();
    ReadByte();
}

void TUTObjectClassTexture::DecodeMipMap(int format, int32_t storedSize, TUTBitmap& bitmap) {
    bitmap.SetPixelFormat(format == kTextureFormatP8 ? TUTBitmap::k8Bit : TUTBitmap::k24Bit);
    if (format == kTextureFormatP8) ApplyPalette(bitmap);

    const int64_t width = bitmap.Width();
    const int64_t height = bitmap.Height();
    const bool decoded = storedSize != 0 && (format == kTextureFormatP8 || format == kTextureFormatDxt1);
    // With no stored bytes, 1024 x 1024 is still accepted and 2048 x 1024 is refused. Formats that
    // are decoded skip this limit because their size is compared with the bytes left further down.
    if (!decoded && width * height > std::max(kMaxUndescribedPixels, kPixelsPerStoredByte * storedSize)) {
        BadMipMapSize(bitmap.Width(), bitmap.Height());
    }
    if (storedSize == 0) return;

    if (format == kTextureFormatP8) {
        // Rows are stored from the top of the image down, width * height bytes whatever the size says.
        if (width * height > BytesLeft()) throw TUTStreamReadError();
        // A mip map with no columns has no pixels, however many rows it claims.
        if (width > 0) {
            for (int32_t y = 0; y < bitmap.Height(); ++y) ReadBytes(bitmap.Row(y), static_cast<std::size_t>(width));
        }
    } else if (format == kTextureFormatDxt1) {
        // A 256 x 256 image has 64 x 64 blocks and needs 32768 bytes. The decoder goes by this
        // figure and not by storedSize.
        const int64_t bytes = Dxt1BlockCount(bitmap.Width(), bitmap.Height()) * kDxt1BlockSize;
        if (bytes > BytesLeft()) throw TUTStreamReadError();
        Data().Advance(DecodeDxt1(Data().Rest(), bitmap));
    } else {
        Skip(storedSize);
    }
}

void TUTObjectClassTexture::ApplyPalette(TUTBitmap& bitmap) {
    // Only an export of this package can be read; none or an import keeps the grey ramp.
    const int64_t reference = VariantToInteger(Properties().GetValue("palette"));
    // Positive references count exports from one, so 5 means export index 4. Zero refers to
    // nothing and negative values to imports.
    if (reference <= 0) return;
    TUTExportTableObjectData* row = Package().GetExport(static_cast<int32_t>(reference - 1));
    if (!row) return;
    auto* palette = dynamic_cast<TUTObjectClassPalette*>(&row->GetObject());
    if (!palette) return;
    try {
        // Counted even when it fails, like every read: released either way.
        palette->ReadObject(true);
        bitmap.SetPalette(palette->BuildPalette());
    } catch (...) {
        palette->ReleaseObject();
        throw;
    }
    // BuildPalette returned its own copy of the colours, so the palette object can be released
    // while the bitmap lives on.
    palette->ReleaseObject();
}

int32_t TUTObjectClassTexture::MipMapCount() {
    CheckRead();
    return static_cast<int32_t>(mipMaps_.size());
}

int32_t TUTObjectClassTexture::CompMipMapCount() {
    CheckRead();
    return static_cast<int32_t>(compMipMaps_.size());
}

const TUTBitmap& TUTObjectClassTexture::MipMap(int32_t index) {
    CheckRead();
    // CheckRead comes first because the list has its entries only once the object has been read.
    if (index < 0 || index >= static_cast<int32_t>(mipMaps_.size())) throw TUTListIndexError(index);
    return mipMaps_[static_cast<std::size_t>(index)];
}

const TUTBitmap& TUTObjectClassTexture::CompMipMap(int32_t index) {
    CheckRead();
    if (index < 0 || index >= static_cast<int32_t>(compMipMaps_.size())) throw TUTListIndexError(index);
    return compMipMaps_[static_cast<std::size_t>(index)];
}

void TUTObjectClassTexture::SaveMipMap(int32_t index, const std::string& fileName) {
    // MipMap checks both the read state and the index, so a bad index throws before a file is
    // written.
    MipMap(index).SaveToFile(fileName);
}

void TUTObjectClassTexture::SaveCompMipMap(int32_t index, const std::string& fileName) {
    CompMipMap(index).SaveToFile(fileName);
}

// ---------------------------------------------------------------- fire texture

void TUTObjectClassFireTexture::InitializeObject() {
    TUTObjectClassTexture::InitializeObject();
    ReleaseStorage(sparks_);
}

void TUTObjectClassFireTexture::InterpretObject() {
    // The sparks come after the mip maps, so the texture part must be read completely first.
    TUTObjectClassTexture::InterpretObject();
    const int32_t count = ReadCompactIndex();
    CheckCount(count, kSparkSize);
    sparks_.resize(static_cast<std::size_t>(count));
    for (Spark& spark : sparks_) {
        for (uint8_t& b : spark) b = ReadByte();
    }
}

void TUTObjectClassFireTexture::DoReleaseObject() {
    ReleaseStorage(sparks_);
    // The derived part goes first, then the texture frees its bitmaps and passes the call on to
    // the base class.
    TUTObjectClassTexture::DoReleaseObject();
}

}  // namespace qrx::unreal
