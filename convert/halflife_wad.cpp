// Half-Life WAD3 lumps: mip textures (0x43), pictures (0x42) and fonts
// (0x46), each followed by the palette it is drawn with.
#include "halflife_wad.h"

#include "qrx_bytes.h"
#include "wad_lumps.h"

namespace qrx::convert {

namespace {

constexpr int32_t kTypePic = 0x42;
constexpr int32_t kTypeMip = 0x43;
constexpr int32_t kTypeFont = 0x46;
// Font: width, height, row count, row height, then 256 glyphs of
// (offset, width) as 16-bit values, then the rows.
constexpr std::size_t kFontHeaderSize = 16 + 256 * 4;
constexpr std::size_t kPaletteCountSize = 2;
// Names starting with this draw index 255 see-through.
constexpr char kMaskedPrefix = '{';
constexpr uint8_t kMaskedIndex = 255;

// The palette after the pixels: a 16-bit colour count, then RGB triples.
std::optional<Palette> PaletteAt(std::span<const uint8_t> lump, std::size_t pos, std::string* why) {
    if (pos > lump.size() || kPaletteCountSize > lump.size() - pos) {
        *why = "its palette lies past its bytes";
        return std::nullopt;
    }
    const uint16_t count = ReadLE<uint16_t>(lump, pos);
    pos += kPaletteCountSize;
    if (count > 256 || count * std::size_t{3} > lump.size() - pos) {
        *why = "its palette of " + std::to_string(count) + " colours lies past its bytes";
        return std::nullopt;
    }
    Palette palette{};
    for (std::size_t i = 0; i < count; ++i) {
        palette[i] = {lump[pos + i * 3], lump[pos + i * 3 + 1], lump[pos + i * 3 + 2]};
    }
    return palette;
}

}  // namespace

bool HalfLifeWadAccepts(std::string_view, int32_t type, int32_t) {
    return type == kTypePic || type == kTypeMip || type == kTypeFont;
}

ConvertResult ConvertHalfLifeWad(const ConvertInput& in) {
    if (in.dataY != 0) return Declined("the lump is compressed");
    std::string why;
    const std::string_view stem = StemOf(in.entryName);
    const std::optional<uint8_t> transparent =
        !stem.empty() && stem.front() == kMaskedPrefix ? std::optional<uint8_t>(kMaskedIndex) : std::nullopt;
    ConvertResult result;
    if (in.dataX == kTypeMip) {
        const auto last = MipLevel(in.bytes, kMipLevels - 1, &why);
        const auto palette = last ? PaletteAt(in.bytes, last->end, &why) : std::nullopt;
        if (!palette) return Declined(why);
        for (int level = 0; level < (in.mipmaps ? kMipLevels : 1); ++level) {
            const auto indices = MipLevel(in.bytes, level, &why);
            if (!indices) return Declined(why);
            result.files.push_back({MipSuffix(level), ToPicture(*indices, *palette, transparent), {}});
        }
        return result;
    }
    const auto indices = in.dataX == kTypeFont
                             ? RawAt(in.bytes, kFontHeaderSize, ReadLE<uint32_t>(in.bytes, 0),
                                     ReadLE<uint32_t>(in.bytes, 4), &why)
                             : PicAt(in.bytes, 0, &why);
    const auto palette = indices ? PaletteAt(in.bytes, indices->end, &why) : std::nullopt;
    if (!palette) return Declined(why);
    result.files.push_back({".png", ToPicture(*indices, *palette, transparent), {}});
    return result;
}

}  // namespace qrx::convert
