// qrx extract/cat/list with --convert, through the built program.
#include <gtest/gtest.h>

#include <filesystem>

#include "mf_fixtures/quake_pak.h"
#include "png_decode.h"
#include "run_command.h"
#include "temp_dir.h"
#include "wad_fixtures.h"

namespace qrx::test {
namespace {

// QRX_TEST_BIN_DIR is a macro the build has to define as a string literal, so the tests run the
// program from that folder and not one found on the search path.
const std::string kQrx = std::string(QRX_TEST_BIN_DIR) + "/qrx";

// Four entries cover the outcomes extraction can have: a texture and a picture that convert, a
// texture that has to be declined, and a lump of a kind that stays as it is.
std::vector<uint8_t> HalfLifeWad() {
    auto hostile = MipLump("BAD", 16, 16, true);
    // The level offsets start at byte 24, after a 16-byte name, width and height. Byte 27 is the
    // high byte of the first one, so 0x10 there makes it at least 0x10000000.
    hostile[27] = 0x10;  // the first level's offset lies far past the lump
    return WadFile("WAD3", {{"{GRATE", 0x43, MipLump("{GRATE", 16, 8, true)},
                            {"LOADING", 0x42, PicLump(2, 1, {7, 255}, true)},
                            {"BAD", 0x43, hostile},
                            {"NOTES", 0x40, {1, 2, 3}}});
}

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
// Subfolders are not entered, and a missing folder throws, which fails the test.
std::vector<std::string> Files(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// With --mipmaps the one good texture gives four files and the picture one. The declined texture
// and NOTES give one each, so four entries become seven files.
TEST(ConvertCli, ExtractWritesPngForKnownLumpsAndEverythingElseAsIs) {
    TempDir dir;
    WriteFile(dir / "decals.wad", HalfLifeWad());
    const auto r = RunCommand(kQrx, {"extract", "--convert", "--mipmaps", "-o", dir / "out", dir / "decals.wad"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The order is by byte value: "{" sorts after the capital letters, and ".mip1" before ".png"
    // because m comes before p.
    EXPECT_EQ(Files(dir.path() / "out"),
              (std::vector<std::string>{"BAD.pmm", "LOADING.png", "NOTES.pal", "{GRATE.mip1.png", "{GRATE.mip2.png",
                                        "{GRATE.mip3.png", "{GRATE.png"}));
    // A declined entry is not an error of the run: the exit code stays 0, the entry is written
    // under its usual name, and only this message on standard error tells of it.
    EXPECT_NE(r.err.find("BAD.pmm: not converted"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/NOTES.pal"), (std::vector<uint8_t>{1, 2, 3}));

    const auto grate = DecodePngFile(dir / "out/{GRATE.png");
    ASSERT_TRUE(grate);
    EXPECT_EQ(grate->width, 16u);
    EXPECT_EQ(grate->height, 8u);
    EXPECT_EQ(grate->indices[8 * 1 + 3], MipPixel(0, 3, 1));
    EXPECT_EQ(grate->alphas.at(255), 0);
    // Each level halves both sides, so level 3 of the 16 x 8 texture is 16 >> 3 = 2 wide and 8 >>
    // 3 = 1 high, which leaves two indices to compare.
    const auto mip3 = DecodePngFile(dir / "out/{GRATE.mip3.png");
    ASSERT_TRUE(mip3);
    EXPECT_EQ(mip3->width, 2u);
    EXPECT_EQ(mip3->indices, (std::vector<uint8_t>{MipPixel(3, 0, 0), MipPixel(3, 1, 0)}));
    const auto loading = DecodePngFile(dir / "out/LOADING.png");
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->At(0, 0), 0x07F803FFu);  // index 7: (7, 248, 3)

    // Without the flag nothing changes.
    const auto plain = RunCommand(kQrx, {"extract", "-o", dir / "plain", dir / "decals.wad"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(Files(dir.path() / "plain"),
              (std::vector<std::string>{"BAD.pmm", "LOADING.psb", "NOTES.pal", "{GRATE.pmm"}));
}

// Unconverted, the two would be BRICK.pmm and BRICK.psb and could not clash. The clash comes from
// the new suffix, so numbering has to work on the name after conversion.
TEST(ConvertCli, ConvertedNamesAreNumberedLikeAnyOther) {
    TempDir dir;
    // A picture and a texture of one name both become BRICK.png.
    WriteFile(dir / "x.wad", WadFile("WAD3", {{"BRICK", 0x43, MipLump("BRICK", 8, 8, true)},
                                              {"BRICK", 0x42, PicLump(1, 1, {4}, true)}}));
    const auto r = RunCommand(kQrx, {"extract", "--convert", "-o", dir / "out", dir / "x.wad"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Files(dir.path() / "out"), (std::vector<std::string>{"BRICK.png", "BRICK~1.png"}));
}

TEST(ConvertCli, DeclinedEntriesOfOneNameAreNumberedToo) {
    TempDir dir;
    // Two damaged textures of one name: both are declined and written as is.
    auto bad = MipLump("BAD", 16, 16, true);
    bad[27] = 0x10;  // the first level's offset lies far past the lump
    auto worse = bad;
    // Without a difference in content, the test could not notice the two entries being swapped or
    // one being written twice.
    worse.back() ^= 1;  // told apart by their last byte
    WriteFile(dir / "x.wad", WadFile("WAD3", {{"BAD", 0x43, bad}, {"BAD", 0x43, worse}}));
    const auto r = RunCommand(kQrx, {"extract", "--convert", "-o", dir / "out", dir / "x.wad"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Files(dir.path() / "out"), (std::vector<std::string>{"BAD.pmm", "BAD~1.pmm"}));
    // The first entry in the archive keeps the plain name and the later one gets the number, both
    // with their bytes unchanged.
    EXPECT_EQ(ReadFile(dir / "out/BAD.pmm"), bad);
    EXPECT_EQ(ReadFile(dir / "out/BAD~1.pmm"), worse);
}

TEST(ConvertCli, QuakePaletteFromTheWadOrTheOption) {
    TempDir dir;
    std::vector<uint8_t> lumpPalette(768), filePalette(768);
    // Each palette repeats one colour 256 times, (200, 0, 0) in the lump and (0, 0, 100) in the
    // file. Any pixel then shows which palette was used, whatever its index.
    for (int i = 0; i < 768; ++i) lumpPalette[i] = uint8_t(i % 3 == 0 ? 200 : 0), filePalette[i] = uint8_t(i % 3 == 2 ? 100 : 0);
    WriteFile(dir / "gfx.wad", WadFile("WAD2", {{"PALETTE", 0x40, lumpPalette}, {"BRICK", 0x44, MipLump("BRICK", 8, 8, false)}}));
    WriteFile(dir / "my.pal", filePalette);
    auto r = RunCommand(kQrx, {"extract", "--convert", "-o", dir / "a", dir / "gfx.wad"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    auto png = DecodePngFile(dir / "a/BRICK.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->At(1, 0), 0xC80000FFu);

    // The archive still holds its PALETTE lump here, so the blue 0x64 = 100 proves that the option
    // goes before it.
    r = RunCommand(kQrx, {"extract", "--convert", "--palette", dir / "my.pal", "-o", dir / "b", dir / "gfx.wad"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    png = DecodePngFile(dir / "b/BRICK.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->At(1, 0), 0x000064FFu);

    // cat --convert: the picture on standard output.
    r = RunCommand(kQrx, {"cat", "--convert", dir / "gfx.wad", "BRICK.mm"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The entry is asked for by its listed name, BRICK.mm, not by the name of the picture. The
    // span takes its length from r.out, since PNG data holds zero bytes.
    png = DecodePng(std::span(reinterpret_cast<const uint8_t*>(r.out.data()), r.out.size()));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 8u);

    r = RunCommand(kQrx, {"list", "--json", dir / "gfx.wad"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // First and last position are equal when the key occurs once, but also when it is absent, as
    // both are then npos. The next check rules out the second case.
    EXPECT_EQ(r.out.find("\"convert\""), r.out.rfind("\"convert\""));  // BRICK only, not PALETTE
    EXPECT_NE(r.out.find("\"convert\": \"png\""), std::string::npos);

    // Exit code 2 stands for a wrong command line, here a level above 9 and --palette without
    // --convert. A well-formed command whose palette file does not exist ends with 1.
    EXPECT_EQ(RunCommand(kQrx, {"extract", "--convert", "--png-level", "10", dir / "gfx.wad"}).exitCode, 2);
    EXPECT_EQ(RunCommand(kQrx, {"extract", "--palette", dir / "my.pal", dir / "gfx.wad"}).exitCode, 2);
    EXPECT_EQ(RunCommand(kQrx, {"extract", "--convert", "--palette", dir / "none.pal", dir / "gfx.wad"}).exitCode, 1);
}

TEST(ConvertCli, PaletteFilesThatCannotBeTakenWholeAreRefused) {
    TempDir dir;
    WriteFile(dir / "x.wad", WadFile("WAD2", {{"BRICK", 0x44, MipLump("BRICK", 8, 8, false)}}));
    std::string gimp = "GIMP Palette\nName: too many\n";
    // 257 is the smallest count that has to be refused; the palette must not be cut to its first
    // 256 colours.
    for (int i = 0; i < 257; ++i) gimp += "1 2 3\n";
    WriteFile(dir / "over.gpl", gimp);
    std::filesystem::create_directory(dir.path() / "folder.pal");  // opens, but every read fails
    const struct {
        const char* palette;
        const char* says;
    } cases[] = {
        {"over.gpl", "over.gpl: the palette file lists 257 colours, more than 256"},
        {"folder.pal", "folder.pal: cannot read the palette: Is a directory"},
    };
    for (const auto& c : cases) {
        const auto r = RunCommand(kQrx, {"extract", "--convert", "--palette", dir / c.palette, "-o", dir / "out",
                                         dir / "x.wad"});
        EXPECT_EQ(r.exitCode, 1) << c.palette;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The palette has to be read before the output folder is made, so a refused run leaves
        // nothing behind. Both cases share one folder, so an "out" left by the first would fail
        // the second too.
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.palette;
    }
}

// The palette is found by its path inside the same archive. Its colours are all (0, 150, 0), so
// index 3 gives 0x009600 and index 255 is see-through.
TEST(ConvertCli, PakPicturesTakeThePaletteBesideThem) {
    TempDir dir;
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[i] = uint8_t(i % 3 == 1 ? 150 : 0);
    WriteFile(dir / "pak0.pak", BuildPakOfBytes({{"gfx/palette.lmp", palette},
                                         {"gfx/qplaque.lmp", PicLump(2, 1, {3, 255}, false)},
                                         {"maps/start.bsp", {9, 9}}}));
    const auto r = RunCommand(kQrx, {"extract", "--convert", "-o", dir / "out", dir / "pak0.pak"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The palette shares the .lmp suffix with the picture but is no picture, so it keeps its name
    // and its folder, as the map does.
    EXPECT_TRUE(std::filesystem::exists(dir / "out/gfx/palette.lmp"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out/maps/start.bsp"));
    const auto png = DecodePngFile(dir / "out/gfx/qplaque.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->At(0, 0), 0x009600FFu);
    EXPECT_EQ(png->At(1, 0) & 0xFF, 0u);
}

// x.wad has no PALETTE lump of its own, so the colours can come from the GRP. Every colour is (63,
// 16, 16), widened to (255, 65, 65), which is 0xFF4141.
TEST(ConvertCli, PaletteFromAnotherArchivesPaletteDat) {
    TempDir dir;
    // A GRP: signature, count, 16-byte records of a 12-byte name and size, the data.
    std::vector<uint8_t> dat(768 + 2, 0);
    for (int i = 0; i < 768; ++i) dat[i] = uint8_t(i % 3 == 0 ? 63 : 16);  // 6-bit: 63 -> 255, 16 -> 65
    ByteWriter grp;
    grp.str("KenSilverman").u32(1).fixed("PALETTE.DAT", 12).u32(static_cast<uint32_t>(dat.size()));
    // The string is built from a pair of iterators, so the zero bytes at the end of the data are
    // kept.
    grp.str(std::string(dat.begin(), dat.end()));
    WriteFile(dir / "game.grp", grp.bytes());
    WriteFile(dir / "x.wad", WadFile("WAD2", {{"BRICK", 0x44, MipLump("BRICK", 8, 8, false)}}));
    const auto r = RunCommand(kQrx, {"extract", "--convert", "--palette-from", dir / "game.grp", "-o", dir / "out",
                                     dir / "x.wad"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto png = DecodePngFile(dir / "out/BRICK.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->At(0, 0), 0xFF4141FFu);
}

// The same tile is extracted twice with the same --palette-from, once with a palette beside it and
// once without. Red, then blue, shows both the order and the fallback.
TEST(ConvertCli, ArtPaletteBesideWinsOverPaletteFrom) {
    // A PALETTE.DAT: 768 bytes of 6-bit colours (all one colour here), then a shade count.
    const auto dat = [](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> d;
        for (int i = 0; i < 256; ++i) d.insert(d.end(), {r, g, b});
        d.insert(d.end(), {0, 0});
        return d;
    };
    const auto beside = dat(63, 0, 0);  // widened to (255, 0, 0)
    const auto inGrp = dat(0, 0, 63);   // widened to (0, 0, 255)
    ByteWriter grp;                     // signature, count, 12-byte name and size, the data
    grp.str("KenSilverman").u32(1).fixed("PALETTE.DAT", 12).u32(static_cast<uint32_t>(inGrp.size()));
    grp.str(std::string(inGrp.begin(), inGrp.end()));
    ByteWriter art;
    art.i32(1).i32(1).i32(0).i32(0);  // version, tile count, first and last tile
    art.u16(1);                       // width
    art.u16(1);                       // height
    art.zeros(4);                     // attributes
    art.u8(1);                        // the one pixel
    for (const bool withBeside : {true, false}) {
        // A new folder for each turn keeps the palette.dat and the output of the first from
        // reaching the second.
        TempDir dir;
        WriteFile(dir / "game.grp", grp.bytes());
        std::filesystem::create_directory(dir.path() / "tiles");  // the ART file's own folder, away from game.grp
        WriteFile(dir / "tiles/TILES000.ART", art.bytes());
        // The lower-case name also checks, through the program, that the lookup beside the ART
        // file ignores letter case.
        if (withBeside) WriteFile(dir / "tiles/palette.dat", beside);
        const auto r = RunCommand(kQrx, {"extract", "--convert", "--palette-from", dir / "game.grp", "-o", dir / "out",
                                         dir / "tiles/TILES000.ART"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The tile's output name is not what this test is about, so it takes whatever single file
        // was written.
        const auto files = Files(dir.path() / "out");
        ASSERT_EQ(files.size(), 1u);
        const auto png = DecodePngFile((dir.path() / "out" / files[0]).string());
        ASSERT_TRUE(png) << files[0];
        EXPECT_EQ(png->At(0, 0), withBeside ? 0xFF0000FFu : 0x0000FFFFu) << withBeside;
    }
}

}  // namespace
}  // namespace qrx::test
