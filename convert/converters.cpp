// The conversion table: one row per converter. Adding a converter is one
// file with its function and one row here.
#include <algorithm>
#include <cctype>
#include <vector>

#include "converter.h"
#include "halflife_wad.h"
#include "quake_wad.h"

namespace qrx::convert {

// Each converter file declares its accepts/convert pair here.
bool AcceptsUnrealTexture(std::string_view entryName, int32_t dataX, int32_t dataY);
ConvertResult ConvertUnrealTexture(const ConvertInput& in);
bool AcceptsUnrealPalette(std::string_view entryName, int32_t dataX, int32_t dataY);
ConvertResult ConvertUnrealPalette(const ConvertInput& in);
bool AcceptsArtTile(std::string_view entryName, int32_t dataX, int32_t dataY);
ConvertResult ConvertArtTile(const ConvertInput& in);

namespace {

const std::vector<ConverterRow>& Table() {
    static const std::vector<ConverterRow> rows = {
        {"multiformat", "WAD2", QuakeWadAccepts, ConvertQuakeWad},
        {"multiformat", "PACK", QuakeLmpAccepts, ConvertQuakeLmp},
        {"multiformat", "WAD3", HalfLifeWadAccepts, ConvertHalfLifeWad},
        {"unrealpkg", "UTPKG", AcceptsUnrealTexture, ConvertUnrealTexture},
        {"unrealpkg", "UTPKG", AcceptsUnrealPalette, ConvertUnrealPalette},
        {"multiformat", "ART", AcceptsArtTile, ConvertArtTile},
    };
    return rows;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
    // ASCII letters only, as the C locale folds them: this runs for every
    // entry of a listing, where a library call per byte was most of the cost.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string MipSuffix(std::size_t level) {
    return level == 0 ? ".png" : ".mip" + std::to_string(level) + ".png";
}

std::span<const ConverterRow> Converters() {
    return Table();
}

const ConverterRow* FindConverter(std::string_view driver, std::string_view format, std::string_view entryName,
                                  int32_t dataX, int32_t dataY) {
    for (const ConverterRow& row : Converters()) {
        if (!SameText(row.driver, driver)) continue;
        if (!row.format.empty() && !SameText(row.format, format)) continue;
        if (row.accepts && !row.accepts(entryName, dataX, dataY)) continue;
        return &row;
    }
    return nullptr;
}

std::string ReplaceExtension(std::string_view name, std::string_view suffix) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    std::string_view stem = name;
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1)) stem = name.substr(0, dot);
    return std::string(stem) + std::string(suffix);
}

Palette GreyPalette() {
    Palette p;
    for (int i = 0; i < 256; ++i) p[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    return p;
}

}  // namespace qrx::convert
