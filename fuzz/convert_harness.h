// One hostile entry run through the conversion table as the host runs it.
// Shared by the libFuzzer target, the seed writer and the test that replays
// every reproducer.
//
// Input layout: a 16-byte head, then the entry's bytes; the bytes after the
// companion marker below are the companion's (a palette the converter may
// find beside the archive or inside it).
//   0      which row of the table converts it; one past the last row: the
//          palette-file parser
//   1      flags (below)
//   2-5    data X, little-endian
//   6-9    data Y, little-endian
//   10     which entry name (kEntryNames, modulo its size)
//   11-15  reserved, zero
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qrx::fuzz {

inline constexpr std::size_t kConvertHeadSize = 16;
inline constexpr std::string_view kConvertCompanionMarker = "\nQRX-COMPANION\n";

enum ConvertFlags : uint8_t {
    kFlagMipmaps = 1,        // --mipmaps
    kFlagUserPalette = 2,    // --palette given
    kFlagArchivePalette = 4, // --palette-from given
    kFlagBeside = 8,         // the companion is a PALETTE.DAT beside the archive
    kFlagEntryWad = 16,      // the archive holds the companion as gfx.wad
    kFlagEntryAny = 32,      // the archive answers every name with the companion
};

inline constexpr std::string_view kEntryNames[] = {
    "gfx/qplaque.lmp", "CONCHARS.mm", "{GRATE.pmm", "BRICK.mm", "Wall.bmp", "Pal.pal", "tile #0.tex", "gfx/palette.lmp",
};

struct ConvertCase {
    uint8_t row = 0;
    uint8_t flags = 0;
    int32_t dataX = 0;
    int32_t dataY = 0;
    uint8_t name = 0;
    std::string content;
    std::string companion;
};

ConvertCase ParseConvertCase(std::span<const uint8_t> data);
std::string SerializeConvertCase(const ConvertCase& c);

// The row of the table with this driver and format, for seeds; the row count when none.
uint8_t RowOf(std::string_view driver, std::string_view format, std::string_view entryName, int32_t dataX,
              int32_t dataY);

// Converts the entry (the Unreal rows read it as a package written under
// folder) and encodes every picture; removes what it wrote.
void RunConvertOnce(const ConvertCase& c, const std::string& folder);

}  // namespace qrx::fuzz
