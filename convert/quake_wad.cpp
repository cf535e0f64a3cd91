// Quake's pictures: WAD2 mip textures (0x44), status-bar pictures (0x42),
// the raw CONCHARS font and the .lmp pictures of PAK files, drawn with the
// game's palette.
#include "quake_wad.h"

#include <algorithm>

#include "palette.h"
#include "qrx_bytes.h"
#include "wad_lumps.h"

namespace qrx::convert {

namespace {

constexpr int32_t kTypePic = 0x42;
constexpr int32_t kTypeMip = 0x44;
constexpr uint8_t kPictureTransparent = 255;
// The console font: a 128x128 block of indices without a header, stored
// with the mip texture type; index 0 is the see-through background.
constexpr std::string_view kConchars = "CONCHARS";
constexpr uint32_t kConcharsSide = 128;
constexpr uint8_t kConcharsTransparent = 0;

// WAD2 header and directory, to find the PALETTE lump of a gfx.wad held
// inside a PAK file.
constexpr std::size_t kWadHeaderSize = 12;
constexpr std::size_t kWadRecordSize = 32;
constexpr std::size_t kRecordNameAt = 16;
constexpr std::size_t kRecordSizeAt = 8;

std::optional<Palette> WadPaletteLump(std::span<const uint8_t> wad) {
    if (wad.size() < kWadHeaderSize || std::string_view(reinterpret_cast<const char*>(wad.data()), 4) != "WAD2") {
        return std::nullopt;
    }
    const uint32_t count = ReadLE<uint32_t>(wad, 4);
    const uint32_t directory = ReadLE<uint32_t>(wad, 8);
    if (directory > wad.size() || count > (wad.size() - directory) / kWadRecordSize) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        const auto record = wad.subspan(directory + i * kWadRecordSize, kWadRecordSize);
        const auto nameBytes = record.subspan(kRecordNameAt, kMipNameSize);
        std::string name(nameBytes.begin(), std::find(nameBytes.begin(), nameBytes.end(), 0));
        if (!SameText(name, "PALETTE")) continue;
        const uint32_t pos = ReadLE<uint32_t>(record, 0);
        const uint32_t size = ReadLE<uint32_t>(record, kRecordSizeAt);
        if (pos > wad.size() || size > wad.size() - pos) return std::nullopt;
        return Rgb8Palette(wad.subspan(pos, size));
    }
    return std::nullopt;
}

// --palette, else the archive's own palette.lmp or gfx.wad PALETTE lump,
// else --palette-from; else a grey ramp and a warning naming what was looked for.
Palette QuakePalette(const ConvertInput& in, std::string* warning) {
    if (in.userPalette) return *in.userPalette;
    // Every picture of the archive looks for the same entries: once a run.
    const PaletteLookup own = LookUpPalette(in.memo, "quake", in.archivePath, [&in]() -> PaletteLookup {
        if (!in.readEntry) return {};
        for (std::string_view name : {"PALETTE.pal", "gfx/palette.lmp"}) {
            if (auto bytes = in.readEntry(name)) {
                if (auto palette = Rgb8Palette(*bytes)) return {palette, {}};
            }
        }
        if (auto wad = in.readEntry("gfx.wad")) return {WadPaletteLump(*wad), {}};
        return {};
    });
    if (own.palette) return *own.palette;
    if (in.archivePalette) return *in.archivePalette;
    *warning =
        "no palette: looked for --palette, gfx/palette.lmp, the PALETTE lump of gfx.wad and --palette-from; drawn in grey";
    return GreyPalette();
}

ConvertResult One(Picture picture, std::string warning) {
    ConvertResult result;
    result.files.push_back({".png", std::move(picture), {}});
    result.warning = std::move(warning);
    return result;
}

}  // namespace

bool QuakeWadAccepts(std::string_view, int32_t type, int32_t) { return type == kTypePic || type == kTypeMip; }

ConvertResult ConvertQuakeWad(const ConvertInput& in) {
    if (in.dataY != 0) return Declined("the lump is compressed");
    std::string why;
    if (in.dataX == kTypeMip && SameText(StemOf(in.entryName), kConchars)) {
        const auto indices = RawAt(in.bytes, 0, kConcharsSide, kConcharsSide, &why);
        if (!indices) return Declined(why);
        std::string warning;
        const Palette palette = QuakePalette(in, &warning);
        return One(ToPicture(*indices, palette, kConcharsTransparent), warning);
    }
    if (in.dataX == kTypePic) {
        const auto indices = PicAt(in.bytes, 0, &why);
        if (!indices) return Declined(why);
        std::string warning;
        const Palette palette = QuakePalette(in, &warning);
        return One(ToPicture(*indices, palette, kPictureTransparent), warning);
    }
    // Check every level asked for before looking for a palette.
    std::vector<Indices> levels;
    for (int level = 0; level < (in.mipmaps ? kMipLevels : 1); ++level) {
        const auto indices = MipLevel(in.bytes, level, &why);
        if (!indices) return Declined(why);
        levels.push_back(*indices);
    }
    ConvertResult result;
    const Palette palette = QuakePalette(in, &result.warning);
    for (std::size_t level = 0; level < levels.size(); ++level) {
        result.files.push_back({MipSuffix(level), ToPicture(levels[level], palette, std::nullopt), {}});
    }
    return result;
}

bool QuakeLmpAccepts(std::string_view entryName, int32_t, int32_t) {
    const bool lmp = entryName.size() > 4 && SameText(entryName.substr(entryName.size() - 4), ".lmp");
    if (!lmp) return false;
    // The palette and the colour map are tables, not pictures.
    const std::string_view base = StemOf(entryName);
    return !SameText(base, "palette") && !SameText(base, "colormap");
}

ConvertResult ConvertQuakeLmp(const ConvertInput& in) {
    std::string why;
    const auto indices = PicAt(in.bytes, 0, &why);
    if (!indices) return Declined(why);
    if (indices->end != in.bytes.size()) return Declined("its size does not match the picture its header gives");
    std::string warning;
    const Palette palette = QuakePalette(in, &warning);
    return One(ToPicture(*indices, palette, kPictureTransparent), warning);
}

}  // namespace qrx::convert
