// Unreal textures and palettes through the conversion table: packages built
// field by field, converted, encoded as PNG and decoded again, pixels compared.
#include <gtest/gtest.h>

#include <algorithm>

#include "converter.h"
#include "png_decode.h"
#include "png_writer.h"
#include "temp_dir.h"
#include "texture_fixtures.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;
using qrx::convert::ConvertInput;
using qrx::convert::ConvertResult;

constexpr std::string_view kDriver = "unrealpkg";
constexpr std::string_view kFormat = "UTPKG";

// The package written to a file and one export converted as the host would.
ConvertResult Convert(const TempDir& dir, PackageBuilder& b, int32_t exportRef, const std::string& entryName,
                      bool mipmaps = false) {
    // The file name is fixed, so a second conversion in the same directory writes to the same
    // path.
    const std::string path = dir / "pack.utx";
    WriteFile(path, b.Build());
    // Export references count from 1 while the converter takes an index from 0, so reference 1
    // becomes index 0.
    const qrx::convert::ConverterRow* row = qrx::convert::FindConverter(kDriver, kFormat, entryName, exportRef - 1, 0);
    // ASSERT_NE cannot be used in a function that returns a value. The failure is recorded and an
    // empty result returned, which has no files for the caller to check.
    EXPECT_NE(row, nullptr) << entryName;
    if (!row) return {};
    const std::string folder = dir.path().string();
    ConvertInput in;
    in.driver = kDriver;
    in.format = kFormat;
    in.entryName = entryName;
    in.dataX = exportRef - 1;
    in.archivePath = path;
    in.archiveFolder = folder;
    in.mipmaps = mipmaps;
    return row->convert(in);
}

// Takes a converted picture through the real PNG writer and back, so the tests below check
// converter and writer together. A missing picture or a failed step records a failure and yields
// an empty DecodedPng of width 0.
DecodedPng Png(const qrx::convert::OutputFile& file) {
    EXPECT_TRUE(file.picture.has_value()) << file.suffix;
    if (!file.picture) return {};
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_TRUE(qrx::convert::EncodePng(*file.picture, qrx::convert::kDefaultPngLevel, png, &error)) << error;
    const std::optional<DecodedPng> d = DecodePng(png, &error);
    EXPECT_TRUE(d.has_value()) << error;
    return d.value_or(DecodedPng{});
}

// One DXT1 block of colours c0 and c1 whose four rows all use indexes 0, 1, 2, 3 from the left.
std::vector<uint8_t> Block(uint16_t c0, uint16_t c1) {
    // Both colours are stored low byte first. 0xE4 is binary 11 10 01 00, and the lowest two bits
    // belong to the leftmost pixel, which gives 0, 1, 2, 3.
    return {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
            static_cast<uint8_t>(c1 >> 8), 0xE4, 0xE4, 0xE4, 0xE4};
}

TEST(ConvertUnrealTexture, EightBitIsIndexedAndMaskedMakesIndexZeroClear) {
    struct Case {
        const char* what;
        int mask;  // 0 none, 1 bMasked, 2 the masked polygon flag, 3 other polygon flags only
        bool clear;
    };
    const Case cases[] = {
        {"plain", 0, false}, {"bMasked", 1, true}, {"PolyFlags masked", 2, true}, {"PolyFlags other", 3, false}};
    for (const Case& c : cases) {
        TempDir dir;
        PackageBuilder b(69);
        // The fourth value of each colour is 0, yet the checks below expect opaque pixels: the
        // stored alpha must not reach the picture.
        const int32_t palette = b.Export(b.ImportClass("Engine", "Palette"), "Pal",
                                         PaletteData(b, {{10, 20, 30, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}}));
        ByteWriter props;
        Properties tags(b, props);
        // The tag holds the palette's export reference, so the palette has to be exported before
        // the texture's properties are written.
        tags.Object("Palette", palette);
        if (c.mask == 1) tags.Bool("bMasked", true);
        if (c.mask == 2) tags.Int("PolyFlags", 0x2);
        // A flag other than 0x2 must leave index 0 opaque, which shows that the bit is tested and
        // not just whether PolyFlags is nonzero.
        if (c.mask == 3) tags.Int("PolyFlags", 0x1);
        tags.End();
        // 3 x 2, top row first.
        const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "Wood",
                                         TextureData(props, 69, {{3, 2, {0, 1, 2, 2, 1, 0}}}));
        // The entry is named .bmp, but the converted file gets the suffix .png.
        const ConvertResult r = Convert(dir, b, texture, "Wood.bmp");
        ASSERT_EQ(r.files.size(), 1u) << c.what << ": " << r.warning;
        EXPECT_EQ(r.files[0].suffix, ".png");
        const DecodedPng d = Png(r.files[0]);
        ASSERT_EQ(d.width, 3u);
        ASSERT_EQ(d.height, 2u);
        EXPECT_EQ(d.colorType, 3) << c.what;
        // Masking changes only the transparency; the stored indices stay the same in all four
        // cases.
        EXPECT_EQ(d.indices, (std::vector<uint8_t>{0, 1, 2, 2, 1, 0})) << c.what;
        EXPECT_EQ(d.At(1, 0), 0xFF0000FFu) << c.what;
        // Index 0 is colour (10, 20, 30), or 0A141E. When clear it keeps that colour and only the
        // alpha byte drops to 0.
        EXPECT_EQ(d.At(0, 0), c.clear ? 0x0A141E00u : 0x0A141EFFu) << c.what;
        EXPECT_EQ(d.At(2, 1), c.clear ? 0x0A141E00u : 0x0A141EFFu) << c.what;
    }
}

// Colours are 5-6-5 bits. 0x8410 holds red 16, green 32 and blue 16; repeating the top bits below
// gives 16 * 8 + 4 = 132 (0x84) and 32 * 4 + 2 = 130 (0x82). With c0 > c1, index 2 is two thirds
// c0 and one third c1, rounded down: green 130 * 2 / 3 = 86 (0x56). Otherwise index 2 is the
// average, (255 + 0) / 2 = 127 (0x7F), and index 3 is clear.
TEST(ConvertUnrealTexture, Dxt1WidensByBitReplicationAndClearsIndexThreeOfThreeColourBlocks) {
    struct Case {
        const char* what;
        uint16_t c0, c1;
        std::array<uint32_t, 4> colours;  // indexes 0..3 as 0xRRGGBBAA
    };
    const Case cases[] = {
        {"c0 > c1: four colours", 0xFFFF, 0x0000, {0xFFFFFFFF, 0x000000FF, 0xAAAAAAFF, 0x555555FF}},
        {"c0 < c1: average, then clear", 0x001F, 0xF800, {0x0000FFFF, 0xFF0000FF, 0x7F007FFF, 0x00000000}},
        {"c0 = c1: three-colour rule", 0x07E0, 0x07E0, {0x00FF00FF, 0x00FF00FF, 0x00FF00FF, 0x00000000}},
        {"high bit copied into the low bits", 0x8410, 0x0000, {0x848284FF, 0x000000FF, 0x585658FF, 0x2C2B2CFF}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        PackageBuilder b(69);
        ByteWriter props;
        // In these tests Format 3 selects DXT1. End closes the property list before TextureData
        // takes the bytes.
        Properties(b, props).Byte("Format", 3).End();
        const int32_t texture =
            b.Export(b.ImportClass("Engine", "Texture"), "T", TextureData(props, 69, {{4, 4, Block(c.c0, c.c1)}}));
        const ConvertResult r = Convert(dir, b, texture, "T.bmp");
        ASSERT_EQ(r.files.size(), 1u) << c.what << ": " << r.warning;
        const DecodedPng d = Png(r.files[0]);
        ASSERT_EQ(d.width, 4u);
        // RGBA only where a pixel is see-through; an opaque block is plain RGB.
        const bool clear = std::any_of(c.colours.begin(), c.colours.end(), [](uint32_t v) { return (v & 0xFF) != 0xFF; });
        // One clear pixel makes the whole picture RGBA, so the three-colour blocks expect type 6
        // and the four-colour ones type 2.
        EXPECT_EQ(d.colorType, clear ? 6 : 2) << c.what;
        for (uint32_t y = 0; y < 4; ++y) {
            // Every row of the block repeats the same four indexes, so the expected colour depends
            // on x alone.
            for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(d.At(x, y), c.colours[x]) << c.what << " at " << x << "," << y;
        }
    }
}

// The same texture is converted twice, first without and then with mip maps, for two package
// versions. The pixel values differ between the levels, so a mixed-up level would show.
TEST(ConvertUnrealTexture, MipMapsOnlyWhenAsked) {
    for (const int version : {62, 69}) {
        TempDir dir;
        PackageBuilder b(static_cast<uint16_t>(version));
        ByteWriter props;
        // An empty property list names no palette, so the checks compare indices and not colours.
        Properties(b, props).End();
        const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "T",
                                         TextureData(props, version, {{2, 2, {1, 2, 3, 4}}, {1, 1, {9}}}));
        const ConvertResult first = Convert(dir, b, texture, "T.bmp");
        ASSERT_EQ(first.files.size(), 1u) << version << ": " << first.warning;
        const ConvertResult all = Convert(dir, b, texture, "T.bmp", true);
        ASSERT_EQ(all.files.size(), 2u) << version << ": " << all.warning;
        // The full-size picture comes first; smaller levels carry their number in the suffix.
        EXPECT_EQ(all.files[1].suffix, ".mip1.png");
        EXPECT_EQ(Png(all.files[0]).indices, (std::vector<uint8_t>{1, 2, 3, 4})) << version;
        const DecodedPng small = Png(all.files[1]);
        EXPECT_EQ(small.width, 1u);
        EXPECT_EQ(small.indices, (std::vector<uint8_t>{9})) << version;
    }
}

TEST(ConvertUnrealTexture, CompressedMipMapsAreShownWhenPresent) {
    TempDir dir;
    PackageBuilder b(69);
    ByteWriter props;
    // The flag goes with the second list of mip maps passed to TextureData below.
    Properties(b, props).Bool("bHasComp", true).End();
    const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "T",
                                     TextureData(props, 69, {{4, 4, std::vector<uint8_t>(16, 1)}},
                                                 std::vector<MipMapSpec>{{4, 4, Block(0xF800, 0xF800)}}));
    const ConvertResult r = Convert(dir, b, texture, "T.bmp");
    ASSERT_EQ(r.files.size(), 1u) << r.warning;
    // The plain map holds index 1 everywhere and no palette is named, so pure red can only come
    // from the compressed block, whose two colours are both 0xF800. The single file shows that the
    // plain map is not written beside it.
    EXPECT_EQ(Png(r.files[0]).At(0, 0), 0xFF0000FFu);
}

// Damaged objects give no file and a warning: the host then writes the entry as extracted.
TEST(ConvertUnrealTexture, DamagedTexturesAreRefusedWithAWarning) {
    struct Case {
        const char* what;
        std::vector<MipMapSpec> maps;
        int format;
    };
    // Each case breaks one thing. 4 x 4 needs 16 bytes and gets 3; 8 x 8 in DXT1 needs four blocks
    // of 8 bytes and gets one; 100000 x 100000 is 10^10 pixels, more than 32 bits can hold. The
    // format 5 texture has all four of its bytes, so only the format can be the cause of its
    // refusal.
    const Case cases[] = {
        {"fewer pixels than the sides need", {{4, 4, {1, 2, 3}}}, 0},
        {"DXT1 blocks cut short", {{8, 8, Block(1, 2)}}, 3},
        {"sides beyond reason", {{100000, 100000, {1}}}, 0},
        {"negative side", {{-1, 4, {1}}}, 0},
        {"format not decoded", {{2, 2, {1, 2, 3, 4}}}, 5},
        {"no mip map", {}, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        PackageBuilder b(69);
        ByteWriter props;
        Properties(b, props).Byte("Format", static_cast<uint8_t>(c.format)).End();
        const int32_t texture =
            b.Export(b.ImportClass("Engine", "Texture"), "T", TextureData(props, 69, c.maps));
        const ConvertResult r = Convert(dir, b, texture, "T.bmp");
        // Both are checked, because a refusal without a warning would leave the user with no
        // reason for the missing picture.
        EXPECT_TRUE(r.files.empty()) << c.what;
        EXPECT_FALSE(r.warning.empty()) << c.what;
    }
}

// Mip maps that store no pixels are drawn blank, but never larger than the
// texture's own bytes: a few bytes of sides cannot ask for gigabytes.
TEST(ConvertUnrealTexture, BlankMipMapsAreBoundedByTheTexture) {
    struct Case {
        const char* what;
        int format;
        std::vector<MipMapSpec> maps;
        std::vector<uint32_t> widths;  // of the pictures made, with --mipmaps
    };
    // The pixel list is empty, so the object holds little more than the sides. The last field is
    // set to 0 explicitly, where the other specs leave it at its default.
    const auto blank = [](int32_t w, int32_t h) { return MipMapSpec{w, h, {}, 0}; };
    // At one byte per pixel 16384 x 16384 would take 256 MiB, and 16384 x 8192 in DXT1, at half a
    // byte per pixel, 64 MiB. In the fourth case the 1 x 1 map after the huge one is still
    // expected, so leaving a map out must not end the walk over the rest. In the last, two blank 8
    // x 8 maps would need 128 bytes, more than the object has.
    const Case cases[] = {
        {"small blank map drawn", 0, {blank(2, 2)}, {2}},
        {"huge blank 8-bit map left out", 0, {blank(16384, 16384)}, {}},
        {"huge blank DXT1 map left out", 3, {blank(16384, 8192)}, {}},
        {"only the huge ones left out", 0, {{2, 2, {1, 2, 3, 4}}, blank(16384, 16384), blank(1, 1)}, {2, 1}},
        // About 110 bytes of object: room for one blank 8 x 8, not two.
        {"blank maps share one budget", 0, {{8, 8, std::vector<uint8_t>(64, 1)}, blank(8, 8), blank(8, 8)}, {8, 8}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        PackageBuilder b(69);
        ByteWriter props;
        Properties(b, props).Byte("Format", static_cast<uint8_t>(c.format)).End();
        const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "T", TextureData(props, 69, c.maps));
        const ConvertResult r = Convert(dir, b, texture, "T.bmp", true);
        std::vector<uint32_t> widths;
        // A file without a picture counts as width 0, which no case expects, so it fails the
        // comparison.
        for (const auto& f : r.files) widths.push_back(f.picture ? f.picture->width : 0);
        EXPECT_EQ(widths, c.widths) << c.what << ": " << r.warning;
        // The warning must be empty exactly when every map gave a picture. Three maps with two
        // pictures must warn, even though files were made.
        EXPECT_EQ(r.warning.empty(), c.widths.size() == c.maps.size()) << c.what << ": " << r.warning;
    }
}

// A package cut anywhere, or an index that names no export of the right
// class, gives a warning and no file, never a crash.
TEST(ConvertUnrealTexture, CutPackagesAndWrongExportsAreRefused) {
    TempDir dir;
    PackageBuilder b(69);
    const int32_t palette = b.Export(b.ImportClass("Engine", "Palette"), "Pal", PaletteData(b, {{1, 2, 3, 0}}));
    ByteWriter props;
    Properties(b, props).Object("Palette", palette).End();
    const int32_t texture =
        b.Export(b.ImportClass("Engine", "Texture"), "T", TextureData(props, 69, {{2, 2, {0, 1, 2, 3}}}));
    const std::vector<uint8_t> whole = b.Build();
    const std::string path = dir / "cut.utx";
    const std::string folder = dir.path().string();
    // Unlike Convert above, this does not write the package, so the cut file on disk stays as the
    // loop left it.
    const auto convert = [&](const char* name, int32_t index) {
        ConvertInput in;
        in.entryName = name;
        in.dataX = index;
        in.archivePath = path;
        in.archiveFolder = folder;
        // The row is used at once, so the table has to match these names whatever the index, -1
        // and 99 included. Judging the index is left to the converter.
        return qrx::convert::FindConverter(kDriver, kFormat, name, index, 0)->convert(in);
    };
    // Steps of 7 bytes sample cuts in all parts of the package, from an empty file on; the full
    // length is never reached here.
    for (std::size_t size = 0; size < whole.size(); size += 7) {
        WriteFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        for (const char* name : {"T.bmp", "Pal.pal"}) {
            const ConvertResult r = convert(name, name[0] == 'T' ? texture - 1 : palette - 1);
            // Exactly one of the two must be present. A cut may leave the wanted object intact, so
            // success is allowed, but neither a silent failure nor a file with a warning is.
            EXPECT_TRUE(r.files.empty() != r.warning.empty()) << name << " cut at " << size << ": " << r.warning;
        }
    }
    // The uncut package has to convert, otherwise the loop above could pass with a converter that
    // refuses everything.
    WriteFile(path, whole);
    EXPECT_EQ(convert("T.bmp", texture - 1).files.size(), 1u);
    // The palette's own index names an export of the wrong class; -1 and 99 lie outside the two
    // exports.
    for (const int32_t index : {palette - 1, -1, 99}) {
        const ConvertResult r = convert("T.bmp", index);
        EXPECT_TRUE(r.files.empty()) << index;
        EXPECT_FALSE(r.warning.empty()) << index;
    }
    // The reverse mix-up: a texture asked for as a palette.
    EXPECT_TRUE(convert("Pal.pal", texture - 1).files.empty());
}

// The swatch is 16 x 16 cells of 16 x 16 pixels, 256 on each side. Pixel (x, y) shows colour y /
// 16 * 16 + x / 16, so (47, 15) falls in cell 2 and (0, 16) in cell 16.
TEST(ConvertUnrealPalette, SwatchOfSixteenPixelCellsAndJascText) {
    TempDir dir;
    PackageBuilder b(75);
    const int32_t palette = b.Export(b.ImportClass("Engine", "Palette"), "Pal",
                                     PaletteData(b, {{10, 20, 30, 0}, {255, 0, 0, 0}, {0, 255, 7, 0}}));
    const ConvertResult r = Convert(dir, b, palette, "Pal.pal");
    ASSERT_EQ(r.files.size(), 2u) << r.warning;
    EXPECT_EQ(r.files[0].suffix, ".png");
    const DecodedPng d = Png(r.files[0]);
    ASSERT_EQ(d.width, 256u);
    ASSERT_EQ(d.height, 256u);
    EXPECT_EQ(d.At(0, 0), 0x0A141EFFu);
    EXPECT_EQ(d.At(15, 15), 0x0A141EFFu);   // last pixel of cell 0
    EXPECT_EQ(d.At(16, 0), 0xFF0000FFu);    // cell 1
    EXPECT_EQ(d.At(47, 15), 0x00FF07FFu);   // cell 2
    EXPECT_EQ(d.At(0, 16), 0x000000FFu);    // cell 16: the palette has no such colour
    // The last pixel lies in cell 255, so the index is kept even where the palette stores no
    // colour.
    EXPECT_EQ(d.indices[255 * 256 + 255], 255);
    EXPECT_EQ(r.files[1].suffix, ".pal");
    // The text file travels as raw bytes, not as a picture to encode.
    EXPECT_FALSE(r.files[1].picture.has_value());
    const std::string text(r.files[1].raw.begin(), r.files[1].raw.end());
    // The text lists just the three stored colours and gives their count on its third line, while
    // the swatch always shows 256 cells. Lines end in CR LF.
    EXPECT_EQ(text, "JASC-PAL\r\n0100\r\n3\r\n10 20 30\r\n255 0 0\r\n0 255 7\r\n");
}

TEST(ConvertUnrealPalette, CutShortPaletteIsRefused) {
    TempDir dir;
    PackageBuilder b(69);
    std::vector<uint8_t> data = PaletteData(b, {{1, 2, 3, 0}, {4, 5, 6, 0}});
    // The cut is made before the export, so the package around the object is consistent and only
    // the palette data ends too early, inside its last colour.
    data.resize(data.size() - 3);
    const int32_t palette = b.Export(b.ImportClass("Engine", "Palette"), "Pal", data);
    const ConvertResult r = Convert(dir, b, palette, "Pal.pal");
    EXPECT_TRUE(r.files.empty());
    EXPECT_FALSE(r.warning.empty());
}

}  // namespace
