// Unreal textures as PNG. The driver's BMP keeps only the first mip map,
// drops the mask and darkens DXT1 colours, so this converter reads the
// texture object itself from the package (through the driver's reader
// library) and decodes every mip map from the stored bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "converter.h"
#include "unreal_failure.h"
#include "ut_textures.h"

namespace qrx::convert {

namespace {

constexpr std::string_view kTextureClass = "Texture";
constexpr int kFormatP8 = 0;
constexpr int kFormatDxt1 = 3;
constexpr int kDefaultCompFormat = kFormatDxt1;
constexpr int kVersionMipMapEnd = 63;        // each mip map starts with the file offset of its end
constexpr int64_t kPolyFlagMasked = 0x2;     // the polygon flag a masked texture carries
constexpr uint8_t kMaskedIndex = 0;          // palette index a masked texture shows see-through
constexpr int64_t kMaxPixels = int64_t{16384} * 16384;

struct MipMap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> data;  // the stored pixel bytes, as many as the format needs
};

// Bytes a mip map of this format and size takes; -1 for formats not decoded here.
int64_t StoredBytes(int format, int64_t width, int64_t height) {
    if (format == kFormatP8) return width * height;
    if (format == kFormatDxt1) return std::max<int64_t>(height / 4, 1) * std::max<int64_t>(width / 4, 1) * 8;
    return -1;
}

// One mip map list, read with the reader's bounded primitives (a short read throws).
std::vector<MipMap> ReadMipMaps(unreal::TUTObject& object, int format) {
    std::vector<MipMap> list;
    const int count = object.ReadByte();
    for (int i = 0; i < count; ++i) {
        int32_t stored = 0;
        int64_t pixels = 0;
        int64_t sizeFields = 0;
        if (object.Package().Version() >= kVersionMipMapEnd) {
            const int64_t end = object.ReadInt32();
            stored = object.ReadCompactIndex();
            pixels = object.Position();
            sizeFields = end - object.DataStart();
        } else {
            stored = object.ReadCompactIndex();
            pixels = object.Position();
            sizeFields = pixels + stored;
        }
        if (stored < 0 || sizeFields < 0) throw unreal::TUTStreamReadError();
        object.Seek(sizeFields);
        MipMap m;
        m.width = object.ReadInt32();
        m.height = object.ReadInt32();
        if (m.width < 0 || m.height < 0 || int64_t{m.width} * m.height > kMaxPixels) {
            throw unreal::TUTError("mip map size " + std::to_string(m.width) + " x " + std::to_string(m.height));
        }
        object.Seek(pixels);
        const int64_t need = StoredBytes(format, m.width, m.height);
        if (need >= 0 && stored != 0) {
            if (need > object.BytesLeft()) throw unreal::TUTStreamReadError();
            m.data = object.ReadBytes(need);
        } else {
            object.Skip(stored);
        }
        object.ReadInt32();  // width, height and their bit counts, stored again
        object.ReadInt32();
        object.ReadByte();
        object.ReadByte();
        list.push_back(std::move(m));
    }
    return list;
}

Palette TexturePalette(unreal::TUTPackage& package, int64_t reference) {
    // Only an export of this package can be read; none or an import keeps the grey ramp.
    if (reference <= 0) return GreyPalette();
    unreal::TUTExportTableObjectData* row = package.GetExport(static_cast<int32_t>(reference - 1));
    if (!row) return GreyPalette();
    auto* palette = dynamic_cast<unreal::TUTObjectClassPalette*>(&row->GetObject());
    if (!palette) return GreyPalette();
    struct Release {
        unreal::TUTObject* o;
        ~Release() { o->ReleaseObject(); }
    } release{palette};
    palette->ReadObject(true);
    const unreal::TUTBitmapPalette colours = palette->BuildPalette();
    Palette out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {colours[i].Red, colours[i].Green, colours[i].Blue};
    return out;
}

uint8_t Widen5(int c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }
uint8_t Widen6(int c) { return static_cast<uint8_t>((c << 2) | (c >> 4)); }

// DXT1 blocks (which must hold the image's blocks) to RGBA: channels widened
// by bit replication, index 3 of a three-colour block see-through.
Picture DecodeDxt1Rgba(std::span<const uint8_t> blocks, uint32_t width, uint32_t height) {
    Picture p = Picture::Rgba(width, height);
    const uint32_t rows = std::max<uint32_t>(height / 4, 1);
    const uint32_t columns = std::max<uint32_t>(width / 4, 1);
    if (blocks.size() / 8 < uint64_t{rows} * columns) return p;
    const uint8_t* block = blocks.data();
    for (uint32_t by = 0; by < rows; ++by) {
        for (uint32_t bx = 0; bx < columns; ++bx, block += 8) {
            const uint16_t c0 = static_cast<uint16_t>(block[0] | block[1] << 8);
            const uint16_t c1 = static_cast<uint16_t>(block[2] | block[3] << 8);
            uint8_t colours[4][4];
            const uint16_t ends[2] = {c0, c1};
            for (int k = 0; k < 2; ++k) {
                colours[k][0] = Widen5(ends[k] >> 11);
                colours[k][1] = Widen6((ends[k] >> 5) & 63);
                colours[k][2] = Widen5(ends[k] & 31);
                colours[k][3] = 255;
            }
            for (int ch = 0; ch < 3; ++ch) {
                const int a = colours[0][ch];
                const int b = colours[1][ch];
                if (c0 > c1) {
                    colours[2][ch] = static_cast<uint8_t>((2 * a + b) / 3);
                    colours[3][ch] = static_cast<uint8_t>((a + 2 * b) / 3);
                } else {
                    colours[2][ch] = static_cast<uint8_t>((a + b) / 2);
                    colours[3][ch] = 0;
                }
            }
            colours[2][3] = 255;
            colours[3][3] = c0 > c1 ? 255 : 0;
            for (uint32_t j = 0; j < 4; ++j) {
                const uint32_t y = by * 4 + j;
                if (y >= height) break;
                for (uint32_t i = 0; i < 4; ++i) {
                    const uint32_t x = bx * 4 + i;
                    if (x >= width) break;
                    const uint8_t* c = colours[(block[4 + j] >> (2 * i)) & 3];
                    std::copy(c, c + 4, p.pixels.begin() + (static_cast<std::size_t>(y) * width + x) * 4);
                }
            }
        }
    }
    return p;
}

}  // namespace

bool AcceptsUnrealTexture(std::string_view entryName, int32_t, int32_t) {
    return entryName.size() > 4 && entryName.substr(entryName.size() - 4) == ".bmp";
}

ConvertResult ConvertUnrealTexture(const ConvertInput& in) {
    ConvertResult result;
    try {
        unreal::TUTPackage package{std::string(in.archivePath)};
        unreal::TUTExportTableObjectData* row = package.GetExport(in.dataX);
        if (!row || row->GetClassName() != kTextureClass) {
            result.warning = "not a texture export; written as extracted";
            return result;
        }
        unreal::TUTObject& object = row->GetObject();
        struct Release {
            unreal::TUTObject* o;
            ~Release() { o->ReleaseObject(); }
        } release{&object};
        // Loaded but not decoded: the mip maps are read here, from the bytes.
        object.ReadObject(false);
        object.TUTObject::InterpretObject();
        unreal::TUTPropertyList& props = object.GetProperties();
        const int format = static_cast<int>(unreal::VariantToInteger(props.GetValue("Format")));
        const bool masked = unreal::VariantToInteger(props.GetValue("bMasked")) != 0 ||
                            (unreal::VariantToInteger(props.GetValue("PolyFlags")) & kPolyFlagMasked) != 0;
        std::vector<MipMap> maps = ReadMipMaps(object, format);
        int shownFormat = format;
        if (unreal::VariantToInteger(props.GetValue("bHasComp")) != 0) {
            const int compFormat = static_cast<int>(
                unreal::VariantToInteger(props.GetValueOr("CompFormat", uint8_t{kDefaultCompFormat})));
            std::vector<MipMap> comp = ReadMipMaps(object, compFormat);
            // The driver's BMP shows the compressed mip maps when there are any; so does the PNG.
            if (!comp.empty()) {
                maps = std::move(comp);
                shownFormat = compFormat;
            }
        }
        if (maps.empty()) {
            result.warning = "texture has no mip map; written as extracted";
            return result;
        }
        if (shownFormat != kFormatP8 && shownFormat != kFormatDxt1) {
            result.warning = "texture format " + std::to_string(shownFormat) + " is not converted; written as extracted";
            return result;
        }
        const Palette palette = shownFormat == kFormatP8
                                    ? TexturePalette(package, unreal::VariantToInteger(props.GetValue("palette")))
                                    : Palette{};
        // Mip maps without stored pixels are drawn blank. Together they may
        // take no more bytes than the object holds: a few bytes of sides
        // must not become gigabytes of picture.
        int64_t blankBudget = object.Position() + object.BytesLeft();
        std::size_t tooLarge = 0;
        const std::size_t count = in.mipmaps ? maps.size() : 1;
        for (std::size_t i = 0; i < count; ++i) {
            const MipMap& m = maps[i];
            if (m.width == 0 || m.height == 0) continue;  // a PNG has at least one pixel
            if (m.data.empty()) {
                const int64_t bytes = int64_t{m.width} * m.height * (shownFormat == kFormatP8 ? 1 : 4);
                if (bytes > blankBudget) {
                    ++tooLarge;
                    continue;
                }
                blankBudget -= bytes;
            }
            const uint32_t w = static_cast<uint32_t>(m.width);
            const uint32_t h = static_cast<uint32_t>(m.height);
            Picture picture;
            if (shownFormat == kFormatP8) {
                picture = Picture::Indexed(w, h, palette);
                // No stored pixels: index 0 throughout, as the picture starts.
                if (!m.data.empty()) picture.pixels = m.data;
                if (masked) picture.transparent = kMaskedIndex;
            } else {
                picture = m.data.empty() ? Picture::Rgba(w, h) : DecodeDxt1Rgba(m.data, w, h);
            }
            result.files.push_back({MipSuffix(i), std::move(picture), {}});
        }
        if (result.files.empty()) {
            result.warning = "texture has no pixels; written as extracted";
        } else if (tooLarge > 0) {
            result.warning =
                std::to_string(tooLarge) + " mip map(s) without stored pixels, larger than the texture, left out";
        }
    } catch (...) {
        return UnreadableObject("texture");
    }
    return result;
}

}  // namespace qrx::convert
