// Writes fuzzing seeds for the converters from the test fixture builders:
// make_convert_seeds <seed folder> (creates convert/). One seed per row of
// the conversion table and a few palette files.
#include <cstdio>
#include <filesystem>
#include <string>

#include "convert_harness.h"
#include "temp_dir.h"
#include "texture_fixtures.h"
#include "wad_fixtures.h"

namespace {

using namespace qrx::test;
using qrx::fuzz::ConvertCase;

// Built from iterators, the string keeps zero bytes, which the binary lumps and packages contain.
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The index in the harness's name list of name.
uint8_t NameIndex(std::string_view name) {
    // A case stores its entry name as one byte, the position in kEntryNames.
    for (std::size_t i = 0; i < std::size(qrx::fuzz::kEntryNames); ++i) {
        if (qrx::fuzz::kEntryNames[i] == name) return static_cast<uint8_t>(i);
    }
    // A name that is not in the list gets 0, the same as the first one, so a seed for a new name
    // needs that name added to kEntryNames.
    return 0;
}

// The row is looked up with the same driver, format, name and sizes that the case then carries, so
// the seed starts at the converter meant for it.
ConvertCase Case(std::string_view driver, std::string_view format, std::string_view name, int32_t x, int32_t y,
                 std::string content, uint8_t flags = 0, std::string companion = {}) {
    ConvertCase c;
    c.row = qrx::fuzz::RowOf(driver, format, name, x, y);
    c.flags = flags;
    c.dataX = x;
    c.dataY = y;
    c.name = NameIndex(name);
    c.content = std::move(content);
    c.companion = std::move(companion);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qrx::fuzz;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_convert_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = std::filesystem::path(argv[1]) / "convert";
    std::filesystem::create_directories(root);
    std::string palette(768, '\0');
    // Repeats 200 in every red value, which is above 63, so these bytes cannot pass as 6-bit
    // colours.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<char>(i % 3 == 0 ? 200 : i % 64);
    std::string dat = palette;  // PALETTE.DAT: 6-bit colours, then a shade count and table
    // Masking brings each value into 0-63: 200 becomes 8, and the smaller values stay as they are.
    for (char& v : dat) v = static_cast<char>(v & 63);
    // The explicit length 2 keeps the zero byte, which would otherwise end the literal. The whole
    // file is 768 + 2 + 256 = 1026 bytes.
    dat += std::string("\x01\x00", 2) + std::string(256, '\x07');
    const std::string gfxWad = Text(WadFile("WAD2", {{"PALETTE", 0x40, {palette.begin(), palette.end()}}}));

    // An Unreal package with a palette and a masked 8-bit texture; a DXT1 one.
    unreal::PackageBuilder b(69);
    // The palette is exported first because the texture's Palette property needs its number.
    // Export numbers count from 1, so the seeds below pass pal - 1 and wood - 1 as the entry's
    // position.
    const int32_t pal = b.Export(b.ImportClass("Engine", "Palette"), "Pal",
                                 unreal::PaletteData(b, {{10, 20, 30, 0}, {255, 0, 0, 0}}));
    ByteWriter props;
    unreal::Properties(b, props).Object("Palette", pal).Bool("bMasked", true).End();
    const int32_t wood = b.Export(b.ImportClass("Engine", "Texture"), "Wall",
                                  unreal::TextureData(props, 69, {{2, 2, {0, 1, 1, 0}}, {1, 1, {1}}}));
    const std::string package = Text(b.Build());
    unreal::PackageBuilder d(69);
    ByteWriter dxtProps;
    unreal::Properties(d, dxtProps).Byte("Format", 3).End();
    // DXT1 packs 4 x 4 pixels into 8 bytes, so this level is exactly one block.
    const int32_t dxt = d.Export(d.ImportClass("Engine", "Texture"), "Wall",
                                 unreal::TextureData(dxtProps, 69, {{4, 4, {0x1F, 0, 0, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4}}}));

    // The first member becomes the seed's file name, so it must be unique. Unreal seeds hold the
    // whole package, with dataX choosing the export; the others hold one entry's bytes, and a
    // palette or WAD it depends on goes in as the companion.
    const std::pair<const char*, ConvertCase> seeds[] = {
        {"wad2-mip", Case("multiformat", "WAD2", "BRICK.mm", 0x44, 0, Text(MipLump("BRICK", 8, 8, false)), kFlagMipmaps)},
        {"wad2-pic", Case("multiformat", "WAD2", "BRICK.mm", 0x42, 0, Text(PicLump(2, 1, {3, 255}, false)),
                          kFlagEntryAny, palette)},
        {"wad2-conchars", Case("multiformat", "WAD2", "CONCHARS.mm", 0x44, 0, std::string(128 * 128, '\x09'))},
        {"pak-lmp-gfxwad", Case("multiformat", "PACK", "gfx/qplaque.lmp", 0, 0, Text(PicLump(2, 2, {1, 2, 3, 255}, false)),
                                kFlagEntryWad, gfxWad)},
        {"wad3-mip", Case("multiformat", "WAD3", "{GRATE.pmm", 0x43, 0, Text(MipLump("{GRATE", 16, 8, true)),
                          kFlagMipmaps)},
        {"wad3-pic", Case("multiformat", "WAD3", "BRICK.mm", 0x42, 0, Text(PicLump(2, 1, {7, 255}, true)))},
        {"art-beside", Case("multiformat", "ART", "tile #0.tex", 2, 3, std::string("\x01\x02\x03\x04\x05\xff", 6),
                            kFlagBeside, dat)},
        {"art-from", Case("multiformat", "ART", "tile #0.tex", 2, 2, std::string(4, '\x01'), kFlagArchivePalette)},
        {"unreal-texture", Case("unrealpkg", "UTPKG", "Wall.bmp", wood - 1, 0, package, kFlagMipmaps)},
        {"unreal-palette", Case("unrealpkg", "UTPKG", "Pal.pal", pal - 1, 0, package)},
        {"unreal-dxt1", Case("unrealpkg", "UTPKG", "Wall.bmp", dxt - 1, 0, Text(d.Build()))},
        {"palette-jasc", Case("", "", "", 0, 0, "JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n250 251 252\r\n")},
        {"palette-gimp", Case("", "", "", 0, 0, "GIMP Palette\nName: x\nColumns: 16\n#\n  9  8  7\tfirst\n")},
        {"palette-dat", Case("", "", "", 0, 0, dat)},
    };
    // Seeds are written in the harness's own serialized form, the one its parser reads back.
    for (const auto& [name, c] : seeds) WriteFile((root / name).string(), SerializeConvertCase(c));
    return 0;
}
