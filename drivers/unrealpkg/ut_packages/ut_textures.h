// Palettes, textures and fire textures: the image data stored after their
// property blocks, turned into bitmaps that can be saved as BMP files.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ut_bitmap.h"
#include "ut_objects.h"

namespace qrx::unreal {

// Pixel format codes of the "Format" and "CompFormat" properties.
constexpr int kTextureFormatP8 = 0;
constexpr int kTextureFormatDxt1 = 3;

constexpr int64_t kDxt1BlockSize = 8;

// Blocks of a DXT1 image: rows and columns of 4x4 blocks, each at least 1.
int64_t Dxt1BlockCount(int32_t width, int32_t height);
// Decodes Dxt1BlockCount blocks from the start of blocks (which must hold
// them) into a 24-bit bitmap; returns the bytes used.
int64_t DecodeDxt1(std::span<const uint8_t> blocks, TUTBitmap& bitmap);

class TUTObjectClassPalette : public TUTObject {
public:
    using TUTObject::TUTObject;

    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    // 256 entries from Colors; colours the palette lacks are black.
    TUTBitmapPalette BuildPalette();
    const std::vector<TUTColor>& Colors() {
        CheckRead();
        return colors_;
    }

private:
    std::vector<TUTColor> colors_;  // red, green, blue, alpha as stored
};

class TUTObjectClassTexture : public TUTObject {
public:
    using TUTObject::TUTObject;

    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    // Slot 5 and 6: write MipMaps[index] or CompMipMaps[index] as a BMP file.
    virtual void SaveMipMap(int32_t index, const std::string& fileName);
    virtual void SaveCompMipMap(int32_t index, const std::string& fileName);

    int32_t MipMapCount();
    int32_t CompMipMapCount();
    const TUTBitmap& MipMap(int32_t index);
    const TUTBitmap& CompMipMap(int32_t index);

private:
    void ReadMipMaps(std::vector<TUTBitmap>& list, int format);
    void ReadMipMap(TUTBitmap& bitmap, int format);
    void DecodeMipMap(int format, int32_t storedSize, TUTBitmap& bitmap);
    void ApplyPalette(TUTBitmap& bitmap);

    std::vector<TUTBitmap> mipMaps_;
    std::vector<TUTBitmap> compMipMaps_;
};

class TUTObjectClassFireTexture : public TUTObjectClassTexture {
public:
    using TUTObjectClassTexture::TUTObjectClassTexture;
    using Spark = std::array<uint8_t, 8>;

    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    const std::vector<Spark>& Sparks() {
        CheckRead();
        return sparks_;
    }

private:
    std::vector<Spark> sparks_;
};

}  // namespace qrx::unreal
