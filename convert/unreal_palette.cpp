// Unreal palettes as a 16 x 16 swatch PNG (one cell of kCell pixels per
// colour, colour i at row i / 16, column i % 16) and a JASC .pal text file
// beside it. The driver hands out the object's raw bytes, whose colours sit
// behind a property block only the package can name, so the palette is read
// through the driver's reader library from the package itself.
#include <string>
#include <vector>

#include "converter.h"
#include "unreal_failure.h"
#include "ut_textures.h"

namespace qrx::convert {

namespace {

constexpr std::string_view kPaletteClass = "Palette";
constexpr uint32_t kCell = 16;     // pixels per side of one colour's cell
constexpr uint32_t kPerRow = 16;   // cells per row and per column

// The swatch of 256 colours: colour i fills cell (i % 16, i / 16).
Picture PaletteSwatch(const Palette& palette) {
    Picture p = Picture::Indexed(kCell * kPerRow, kCell * kPerRow, palette);
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            p.pixels[static_cast<std::size_t>(y) * p.width + x] = static_cast<uint8_t>((y / kCell) * kPerRow + x / kCell);
        }
    }
    return p;
}

// A JASC palette file: header, version, count, then "r g b" per line.
std::vector<uint8_t> JascPalette(const std::vector<Rgb>& colours) {
    std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(colours.size()) + "\r\n";
    for (const Rgb& c : colours) {
        text += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\r\n";
    }
    return {text.begin(), text.end()};
}

}  // namespace

bool AcceptsUnrealPalette(std::string_view entryName, int32_t, int32_t) {
    return entryName.size() > 4 && entryName.substr(entryName.size() - 4) == ".pal";
}

ConvertResult ConvertUnrealPalette(const ConvertInput& in) {
    ConvertResult result;
    try {
        unreal::TUTPackage package{std::string(in.archivePath)};
        unreal::TUTExportTableObjectData* row = package.GetExport(in.dataX);
        if (!row || row->GetClassName() != kPaletteClass) {
            result.warning = "not a palette export; written as extracted";
            return result;
        }
        auto* object = dynamic_cast<unreal::TUTObjectClassPalette*>(&row->GetObject());
        if (!object) {
            result.warning = "not a palette export; written as extracted";
            return result;
        }
        struct Release {
            unreal::TUTObject* o;
            ~Release() { o->ReleaseObject(); }
        } release{object};
        object->ReadObject(true);
        std::vector<Rgb> colours;
        for (const unreal::TUTColor& c : object->Colors()) colours.push_back({c.Red, c.Green, c.Blue});
        // The swatch shows the first 256 colours; colours the palette lacks are black.
        Palette palette{};
        for (std::size_t i = 0; i < palette.size() && i < colours.size(); ++i) palette[i] = colours[i];
        result.files.push_back({".png", PaletteSwatch(palette), {}});
        result.files.push_back({".pal", std::nullopt, JascPalette(colours)});
    } catch (...) {
        return UnreadableObject("palette");
    }
    return result;
}

}  // namespace qrx::convert
