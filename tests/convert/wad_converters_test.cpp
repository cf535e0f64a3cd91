/*
 * Runs lumps of Half-Life and Quake WAD files, and pictures from PAK files, through the conversion
 * table and compares the decoded PNGs with the fixtures. Convert builds the input for one lump and
 * Decoded takes a result through the PNG writer and back. WAD3 lumps bring their own palette. WAD2
 * and PAK pictures need one from outside, so several tests check where it is looked for and how
 * often. The rest feed cut or false lumps, which must give no file.
 */
#include <gtest/gtest.h>

#include <map>

#include "converter.h"
#include "png_decode.h"
#include "png_writer.h"
#include "wad_fixtures.h"

namespace qrx::convert {
namespace {

using test::MipPixel;

// A missing picture fails the first check without being dereferenced. png then stays empty, the
// decoder reports an error, and the caller gets an empty DecodedPng.
test::DecodedPng Decoded(const OutputFile& file) {
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_TRUE(file.picture && EncodePng(*file.picture, kDefaultPngLevel, png, &error)) << error;
    auto decoded = test::DecodePng(png, &error);
    EXPECT_TRUE(decoded) << error;
    return decoded.value_or(test::DecodedPng{});
}

// For these formats dataX carries the lump type, which together with format and name picks the
// row. A null palette means the user gave none.
ConvertResult Convert(std::string_view format, std::string_view name, int32_t type, const std::vector<uint8_t>& bytes,
                      bool mipmaps = false, const Palette* palette = nullptr) {
    const ConverterRow* row = FindConverter("multiformat", format, name, type, 0);
    EXPECT_NE(row, nullptr) << name;
    if (!row) return {};
    ConvertInput in;
    in.driver = "multiformat";
    in.format = format;
    in.entryName = name;
    in.dataX = type;
    in.bytes = bytes;
    in.mipmaps = mipmaps;
    in.userPalette = palette;
    // The archive answers every request with nothing, so a palette can come only from the lump
    // itself or from the caller.
    in.readEntry = [](std::string_view) { return std::nullopt; };
    return row->convert(in);
}

TEST(HalfLifeWad, MipTextureLevelsWithTheirOwnPalette) {
    // The final true gives the lump its own palette.
    const auto lump = test::MipLump("{GRATE", 16, 8, true);
    const ConvertResult r = Convert("WAD3", "{GRATE.pmm", 0x43, lump, true);
    ASSERT_EQ(r.files.size(), 4u);
    EXPECT_EQ(r.files[0].suffix, ".png");
    EXPECT_EQ(r.files[3].suffix, ".mip3.png");
    for (int level = 0; level < 4; ++level) {
        const auto png = Decoded(r.files[level]);
        // Each level halves both sides: 16 x 8, 8 x 4, 4 x 2, 2 x 1.
        ASSERT_EQ(png.width, 16u >> level);
        ASSERT_EQ(png.height, 8u >> level);
        for (uint32_t y = 0; y < png.height; ++y) {
            for (uint32_t x = 0; x < png.width; ++x) ASSERT_EQ(png.indices[y * png.width + x], MipPixel(level, x, y));
        }
    }
    const auto first = Decoded(r.files[0]);
    // Index 2 at (2, 0): colour (2, 253, 1); "{" makes 255 see-through only.
    EXPECT_EQ(first.At(2, 0), 0x02FD01FFu);
    // The clear index is the last one, so the list of alphas has to run through all 256 entries to
    // reach it.
    ASSERT_EQ(first.alphas.size(), 256u);
    EXPECT_EQ(first.alphas[255], 0);
    EXPECT_EQ(first.alphas[254], 255);
}

TEST(HalfLifeWad, PictureAndFontAndPlainTexture) {
    const auto pic = test::PicLump(3, 2, {0, 1, 2, 3, 4, 255}, true);
    auto r = Convert("WAD3", "LOADING.psb", 0x42, pic);
    ASSERT_EQ(r.files.size(), 1u);
    auto png = Decoded(r.files[0]);
    EXPECT_EQ(png.indices, (std::vector<uint8_t>{0, 1, 2, 3, 4, 255}));
    EXPECT_TRUE(png.alphas.empty());  // no "{": nothing see-through
    // Pixel (2, 1) has index 255, whose fixture colour is (255, 0, 127). It stays opaque here,
    // unlike in the "{" texture above.
    EXPECT_EQ(png.At(2, 1), 0xFF007FFFu);

    test::ByteWriter font;
    font.u32(4).u32(2).u32(1).u32(2);   // width, height, row count, row height
    font.zeros(256 * 4);                // glyph offsets and widths
    // One row of glyphs, 2 pixels high and 4 wide, makes 8 bytes. Each value differs, so a wrong
    // start or row length would show.
    for (int i = 0; i < 8; ++i) font.u8(uint8_t(10 + i));  // the rows
    // The palette follows the pixels directly: a 16-bit colour count, then three bytes per colour.
    font.u16(256);
    for (int i = 0; i < 256; ++i) font.u8(uint8_t(i)).u8(uint8_t(255 - i)).u8(uint8_t(i / 2));
    r = Convert("WAD3", "FONT.pcp", 0x46, font.bytes());
    ASSERT_EQ(r.files.size(), 1u);
    png = Decoded(r.files[0]);
    EXPECT_EQ(png.width, 4u);
    EXPECT_EQ(png.indices, (std::vector<uint8_t>{10, 11, 12, 13, 14, 15, 16, 17}));
}

TEST(HalfLifeWad, HostileLumpsAreDeclinedWithAWarning) {
    auto pastEnd = test::MipLump("BRICK", 16, 16, true);
    // Byte 27 is the top byte of a little-endian 32-bit offset, so 0x10 there adds 0x10000000,
    // about 268 million.
    pastEnd[27] = 0x10;  // the first level's offset points far past the lump
    auto hugeSize = test::MipLump("BRICK", 16, 16, true);
    // Such a width times the height of 16 no longer fits in 32 bits, so a size check done in 32
    // bits could be fooled.
    hugeSize[16] = 0xFF, hugeSize[17] = 0xFF, hugeSize[18] = 0xFF, hugeSize[19] = 0x7F;  // width 2^31-1
    auto cutPalette = test::MipLump("BRICK", 16, 16, true);
    cutPalette.erase(cutPalette.end() - 100, cutPalette.end());  // the palette cut short
    const std::vector<uint8_t> tiny = {1, 2, 3};
    auto picTooTall = test::PicLump(4, 4, std::vector<uint8_t>(16, 1), true);
    // 200 rows of 4 pixels would need 800 bytes where the lump has 16 and a palette.
    picTooTall[4] = 200;  // height past the pixels
    struct Case {
        const char* what;
        int32_t type;
        std::vector<uint8_t> bytes;
    } cases[] = {{"offset past end", 0x43, pastEnd}, {"huge width", 0x43, hugeSize}, {"cut palette", 0x43, cutPalette},
                 {"three bytes", 0x43, tiny},       {"picture too tall", 0x42, picTooTall}, {"font cut", 0x46, tiny}};
    for (const Case& c : cases) {
        // All cases share one entry name, so the lump type alone tells texture, picture and font
        // apart.
        const ConvertResult r = Convert("WAD3", "BRICK.pmm", c.type, c.bytes, true);
        EXPECT_TRUE(r.files.empty()) << c.what;
        EXPECT_NE(r.warning.find("not converted"), std::string::npos) << c.what;
    }
}

TEST(WadLumps, EveryCutShortLumpIsDeclined) {
    // Cut at every length: nothing may be read past the bytes that remain.
    const Palette grey = GreyPalette();
    // The lengths are sums of the parts. A 16 x 16 texture has a 40-byte header and levels of 256
    // + 64 + 16 + 4 = 340 bytes; a 3 x 3 picture has an 8-byte header and 9 pixels. WAD3 lumps add
    // a 2-byte colour count and 768 palette bytes, so the first needs 1150 bytes and the third
    // only 380.
    struct Case {
        std::string_view format, name;
        int32_t type;
        std::vector<uint8_t> lump;
        std::size_t whole;  // the shortest length that still converts
    } cases[] = {
        {"WAD3", "{A.pmm", 0x43, test::MipLump("{A", 16, 16, true), 40 + 340 + 2 + 768},
        {"WAD3", "P.psb", 0x42, test::PicLump(3, 3, std::vector<uint8_t>(9, 1), true), 8 + 9 + 2 + 768},
        {"WAD2", "B.mm", 0x44, test::MipLump("B", 16, 16, false), 40 + 340},
        {"WAD2", "P.psb", 0x42, test::PicLump(3, 3, std::vector<uint8_t>(9, 1), false), 8 + 9},
    };
    for (const Case& c : cases) {
        for (std::size_t size = 0; size <= c.lump.size(); ++size) {
            // Each cut is a vector of exactly size bytes, so reading past the cut also means
            // reading past the vector's elements.
            const std::vector<uint8_t> cut(c.lump.begin(), c.lump.begin() + size);
            const ConvertResult r = Convert(c.format, c.name, c.type, cut, true, &grey);
            // Checked in both directions: one byte less than whole must fail, and whole itself
            // must already convert.
            EXPECT_EQ(r.files.empty(), size < c.whole) << c.name << " cut to " << size;
        }
    }
}

TEST(QuakeWad, MipTexturePictureAndConcharsWithTheGivenPalette) {
    Palette palette;
    // Red falls as green rises, so an index can be told from its colour: 1 gives (254, 1, 7) and 5
    // gives (250, 5, 7).
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(255 - i), uint8_t(i), 7};
    auto r = Convert("WAD2", "BRICK.mm", 0x44, test::MipLump("BRICK", 8, 8, false), false, &palette);
    ASSERT_EQ(r.files.size(), 1u);  // the first level only without --mipmaps
    EXPECT_TRUE(r.warning.empty());
    auto png = Decoded(r.files[0]);
    EXPECT_EQ(png.width, 8u);
    EXPECT_EQ(png.indices[8 * 3 + 5], MipPixel(0, 5, 3));
    EXPECT_EQ(png.At(1, 0), 0xFE0107FFu);
    // Index 255 is an ordinary colour in a wall texture; only the picture below treats it as
    // see-through.
    EXPECT_TRUE(png.alphas.empty());

    r = Convert("WAD2", "NUM_0.psb", 0x42, test::PicLump(2, 1, {5, 255}, false), false, &palette);
    ASSERT_EQ(r.files.size(), 1u);
    png = Decoded(r.files[0]);
    EXPECT_EQ(png.At(0, 0), 0xFA0507FFu);
    EXPECT_EQ(png.At(1, 0) & 0xFF, 0u);  // pictures: 255 see-through

    // This lump is bare pixels with no header, so its 128 x 128 size cannot be read from the data.
    std::vector<uint8_t> conchars(128 * 128, 9);
    // The only 0 sits in the last pixel, (127, 127), where the check below expects it to be clear.
    // In this font the see-through index is 0, not 255.
    conchars[128 * 127 + 127] = 0;
    r = Convert("WAD2", "CONCHARS.mm", 0x44, conchars, false, &palette);
    ASSERT_EQ(r.files.size(), 1u);
    png = Decoded(r.files[0]);
    EXPECT_EQ(png.width, 128u);
    EXPECT_EQ(png.height, 128u);
    EXPECT_EQ(png.indices[0], 9);
    EXPECT_EQ(png.At(127, 127) & 0xFF, 0u);  // the font's background
}

TEST(QuakeWad, WithoutAPaletteGreyAndOneWarning) {
    const auto r = Convert("WAD2", "BRICK.mm", 0x44, test::MipLump("BRICK", 8, 8, false));
    ASSERT_EQ(r.files.size(), 1u);
    // The warning names the entry that would have supplied the colours. The picture is still made,
    // with grey equal to the index.
    EXPECT_NE(r.warning.find("gfx/palette.lmp"), std::string::npos);
    EXPECT_EQ(Decoded(r.files[0]).At(1, 0), 0x010101FFu);
}

TEST(QuakeWad, PaletteOrder) {
    // Index 1 tells the sources apart: --palette, the archive's own
    // gfx/palette.lmp, and --palette-from.
    Palette user = GreyPalette();
    user[1] = {0x11, 0x22, 0x33};
    Palette fromArchive = GreyPalette();
    fromArchive[1] = {0x44, 0x55, 0x66};
    // A raw palette is 256 RGB triples with no header, so colour 1 starts at byte 3.
    std::vector<uint8_t> own(768, 0);
    own[3] = 0x77, own[4] = 0x88, own[5] = 0x99;  // colour 1
    const struct {
        const char* what;
        bool user, ownLmp, fromArchive;
        uint32_t colourOf1;  // 0xRRGGBBAA
    } cases[] = {
        {"--palette wins over all", true, true, true, 0x112233FFu},
        {"the archive's own palette.lmp wins over --palette-from", false, true, true, 0x778899FFu},
        {"--palette-from when the archive has none", false, false, true, 0x445566FFu},
    };
    for (const auto& c : cases) {
        const ConverterRow* row = FindConverter("multiformat", "WAD2", "NUM_0.psb", 0x42, 0);
        ASSERT_NE(row, nullptr);
        // One pixel of index 1 and no palette of its own, so the decoded colour names the source
        // that was used.
        const auto pic = test::PicLump(1, 1, {1}, false);
        ConvertInput in;
        in.driver = "multiformat";
        in.format = "WAD2";
        in.entryName = "NUM_0.psb";
        in.dataX = 0x42;
        in.bytes = pic;
        in.userPalette = c.user ? &user : nullptr;
        in.archivePalette = c.fromArchive ? &fromArchive : nullptr;
        in.readEntry = [&](std::string_view name) -> std::optional<std::vector<uint8_t>> {
            if (c.ownLmp && name == "gfx/palette.lmp") return own;
            return std::nullopt;
        };
        const ConvertResult r = row->convert(in);
        ASSERT_EQ(r.files.size(), 1u) << c.what;
        // Any of the three sources counts as a proper palette, so none may bring up the warning
        // about grey.
        EXPECT_TRUE(r.warning.empty()) << c.what << ": " << r.warning;
        EXPECT_EQ(Decoded(r.files[0]).At(0, 0), c.colourOf1) << c.what;
    }
}

TEST(QuakeLmp, OneRunAsksTheArchiveForItsPaletteOnce) {
    // A PAK without gfx/palette.lmp: the palette is the PALETTE lump of its
    // gfx.wad, which every picture would otherwise extract again.
    std::vector<uint8_t> colours(768, 0);
    colours[3] = 0x12;  // colour 1
    const auto gfxWad = test::WadFile("WAD2", {{"PALETTE", 0x40, colours}});
    const auto pic = test::PicLump(1, 1, {1}, false);
    std::map<std::string, int, std::less<>> asked;
    // The memo is shared by all four conversions and has to live as long as in, which points to
    // it.
    PaletteMemo memo;
    ConvertInput in;
    in.driver = "multiformat";
    in.format = "PACK";
    in.bytes = pic;
    in.archivePath = "pak0.pak";
    in.memo = &memo;
    in.readEntry = [&](std::string_view name) -> std::optional<std::vector<uint8_t>> {
        // Counted before the answer is chosen, so requests that find nothing are counted too.
        ++asked[std::string(name)];
        if (name == "gfx.wad") return gfxWad;
        return std::nullopt;
    };
    for (const char* name : {"gfx/a.lmp", "gfx/b.lmp", "gfx/c.lmp", "gfx/d.lmp"}) {
        in.entryName = name;
        const ConverterRow* row = FindConverter("multiformat", "PACK", name, 0, 0);
        ASSERT_NE(row, nullptr);
        const ConvertResult r = row->convert(in);
        ASSERT_EQ(r.files.size(), 1u) << r.warning;
        // Colour 1 is (0x12, 0, 0) only in the PALETTE lump inside gfx.wad, so later pictures must
        // get the remembered colours and not grey.
        EXPECT_EQ(r.files[0].picture->palette[1], (Rgb{0x12, 0, 0})) << name;
    }
    // Four pictures together make three requests: two names that find nothing, then gfx.wad.
    const std::map<std::string, int, std::less<>> once = {{"PALETTE.pal", 1}, {"gfx/palette.lmp", 1}, {"gfx.wad", 1}};
    EXPECT_EQ(asked, once);

    // Found nothing is remembered too: one warning's worth of asking, not one per picture.
    asked.clear();
    // A fresh memo is needed, since the first one already holds the palette and the archive would
    // not be asked again.
    PaletteMemo none;
    in.memo = &none;
    in.readEntry = [&](std::string_view name) -> std::optional<std::vector<uint8_t>> {
        ++asked[std::string(name)];
        return std::nullopt;
    };
    const ConverterRow* row = FindConverter("multiformat", "PACK", "gfx/a.lmp", 0, 0);
    // Every conversion still warns, although only the first one asks the archive.
    for (int i = 0; i < 3; ++i) EXPECT_NE(row->convert(in).warning, "");
    EXPECT_EQ(asked, once);
}

TEST(QuakeLmp, PicturesInPakFilesOnlyWhenTheHeaderFits) {
    // These two are .lmp entries as well but not pictures, so the table itself gives no row for
    // them.
    EXPECT_EQ(FindConverter("multiformat", "PACK", "gfx/palette.lmp", 0, 0), nullptr);
    EXPECT_EQ(FindConverter("multiformat", "PACK", "gfx/colormap.lmp", 0, 0), nullptr);
    EXPECT_EQ(FindConverter("multiformat", "PACK", "maps/e1m1.bsp", 0, 0), nullptr);
    Palette palette = GreyPalette();
    auto r = Convert("PACK", "gfx/qplaque.lmp", 0, test::PicLump(2, 2, {1, 2, 3, 255}, false), false, &palette);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(Decoded(r.files[0]).indices, (std::vector<uint8_t>{1, 2, 3, 255}));
    auto longer = test::PicLump(2, 2, {1, 2, 3, 4}, false);
    // The header and 2 x 2 pixels make 12 bytes; a thirteenth no longer fits the stated size, so
    // the entry is not taken for a picture.
    longer.push_back(0);
    r = Convert("PACK", "gfx/pop.lmp", 0, longer, false, &palette);
    EXPECT_TRUE(r.files.empty());
}

}  // namespace
}  // namespace qrx::convert
