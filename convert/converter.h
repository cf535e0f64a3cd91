// The conversion table's interface: what a converter is given for one entry
// and what it hands back for the host to write.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palette_memo.h"
#include "picture.h"

namespace qrx::convert {

struct ConvertInput {
    std::string_view driver;       // the driver's file name without extension, e.g. "multiformat"
    std::string_view format;       // the archive's format id as the driver reports it, e.g. "WAD3"
    std::string_view entryName;    // the entry's name inside the archive
    int32_t dataX = 0;             // the entry's data X/Y as the listing gives them
    int32_t dataY = 0;
    std::span<const uint8_t> bytes;    // the entry as extracted
    std::string_view archivePath;      // the archive's file, for companions beside it
    std::string_view archiveFolder;    // the folder holding the archive
    const Palette* userPalette = nullptr;     // --palette, if given: wins over every other
    const Palette* archivePalette = nullptr;  // --palette-from: only when the archive has none near it
    // Reads another entry of the same archive by name (case-insensitive);
    // nullopt when it is not there or cannot be read.
    std::function<std::optional<std::vector<uint8_t>>(std::string_view name)> readEntry;
    bool mipmaps = false;          // --mipmaps: every mip level, not only the first
    PaletteMemo* memo = nullptr;   // the run's palette look-ups; null: look for each entry
};

struct OutputFile {
    std::string suffix;                 // replaces the entry's extension: ".png", ".mip1.png", ".pal"
    std::optional<Picture> picture;     // written as PNG when set
    std::vector<uint8_t> raw;           // written as is otherwise
};

struct ConvertResult {
    std::vector<OutputFile> files;  // empty: not converted, the entry is written raw
    std::string warning;            // shown once for the entry, if not empty
};

using ConvertFn = ConvertResult (*)(const ConvertInput&);

// One row of the table. A row matches an entry when the driver matches, the
// format matches (empty: any), and `accepts` (null: any) says yes to it.
struct ConverterRow {
    std::string_view driver;
    std::string_view format;
    bool (*accepts)(std::string_view entryName, int32_t dataX, int32_t dataY);
    ConvertFn convert;
};

std::span<const ConverterRow> Converters();

// The row that knows this entry, or null.
const ConverterRow* FindConverter(std::string_view driver, std::string_view format, std::string_view entryName,
                                  int32_t dataX, int32_t dataY);

// Equal but for ASCII letter case.
bool SameText(std::string_view a, std::string_view b);

// The suffix of mip level `level`: ".png" for the first, ".mip<level>.png" after it.
std::string MipSuffix(std::size_t level);

// The entry name's extension replaced by suffix ("gfx/a.lmp" + ".png" -> "gfx/a.png").
std::string ReplaceExtension(std::string_view name, std::string_view suffix);

}  // namespace qrx::convert
