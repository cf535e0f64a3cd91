// --convert: matching entries with the conversion table, reading their
// bytes and the companions a converter asks for, and the palette options.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive.h"
#include "converter.h"
#include "png_writer.h"
#include "rows.h"

namespace qrx::host {

struct ConvertSettings {
    bool enabled = false;
    bool mipmaps = false;
    int pngLevel = convert::kDefaultPngLevel;
    std::optional<convert::Palette> palette;         // --palette
    std::optional<convert::Palette> archivePalette;  // --palette-from
    // Palettes looked up during the run; copies of the settings share it.
    std::shared_ptr<convert::PaletteMemo> memo = std::make_shared<convert::PaletteMemo>();
};

// The converter that knows this entry, or null.
const convert::ConverterRow* ConverterFor(const OpenArchive& archive, const std::string& name, const ListedEntry& entry);

// Every byte of the open file fd, read from its start; null on a read error.
std::optional<std::vector<uint8_t>> ReadAll(int fd);

// The entry's bytes as extracted.
std::optional<std::vector<uint8_t>> ReadEntryBytes(const OpenArchive& archive, const ListedEntry& entry,
                                                   std::string* error);

convert::ConvertResult ConvertBytes(const OpenArchive& archive, const convert::ConverterRow& row,
                                    const std::string& name, const ListedEntry& entry,
                                    std::span<const uint8_t> bytes, const ConvertSettings& settings);

// The bytes to write for one output: PNG for a picture, as is otherwise.
bool EncodeOutput(const convert::OutputFile& file, int pngLevel, std::vector<uint8_t>& out, std::string* error);

// At most limit bytes of fd, read on from where it stands (a file or a
// pipe); nullopt with *reason when a read fails or there is more.
std::optional<std::vector<uint8_t>> ReadUpTo(int fd, std::size_t limit, std::string* reason);

// --palette FILE.
bool LoadPaletteFile(const std::string& path, ConvertSettings& settings, std::string* error);
// --palette-from ARCHIVE: its PALETTE.DAT or palette.lmp, whichever comes first.
bool LoadPaletteFrom(const std::vector<std::unique_ptr<LoadedDriver>>& drivers, const std::string& archivePath,
                     ConvertSettings& settings, std::string* error);

}  // namespace qrx::host
