// Palettes, textures and the BMP files made from them. Every BMP is also read
// back with stb_image, an independent decoder, not only compared with ours.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include "temp_dir.h"
#include "texture_fixtures.h"
#include "ut_errors.h"
#include "ut_textures.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Lets a failed EXPECT_EQ print the colours as numbers instead of raw object bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// A BMP file as stb_image reads it: rows top first, three bytes per pixel.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // x and y have to lie inside the image; there is no range check. In an image 2 wide, pixel (1,
    // 1) starts at byte (1 * 2 + 1) * 3 = 9. The cast makes the product a size_t instead of an
    // int.
    Rgb At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Decoded DecodeBmp(const std::vector<uint8_t>& file) {
    Decoded d;
    int channels = 0;
    // The final 3 asks for three channels whatever the file has, so 8-bit files come back with
    // their palette already applied and can be compared like 24-bit ones.
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &d.width, &d.height, &channels, 3);
    EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
    // EXPECT_NE records the failure but does not stop the function, so the null pointer has to be
    // turned away before the copy.
    if (!pixels) return d;
    d.rgb.assign(pixels, pixels + static_cast<std::size_t>(d.width) * d.height * 3);
    // The pixels belong to stb_image's allocator. They are copied first, so that Decoded owns its
    // bytes.
    stbi_image_free(pixels);
    return d;
}

uint32_t Field32(const std::vector<uint8_t>& f, std::size_t at) {
    // Lowest byte first, as BMP stores its numbers: 36 04 00 00 in hex gives 0x36 + 4 * 256 =
    // 1078. The top byte is made unsigned before the shift, since a value from 128 up would reach
    // the sign bit of an int.
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

// One texture package loaded, its texture read.
class TexturePackage {
public:
    // Opens the package but leaves the texture unread, so that a test can also try the calls that
    // need a read first.
    explicit TexturePackage(PackageBuilder& b, int32_t texture) {
        const std::string path = dir_ / "textures.utx";
        WriteFile(path, b.Build());
        package_ = std::make_unique<qrx::unreal::TUTPackage>(path);
        object_ = &package_->GetExport(texture - 1)->GetObject();
    }
    ~TexturePackage() {
        if (read_) object_->ReleaseObject();
    }
    qrx::unreal::TUTObjectClassTexture& Read() {
        // Set before the call, so that the destructor releases the texture even when ReadObject
        // throws.
        read_ = true;
        object_->ReadObject(true);
        return dynamic_cast<qrx::unreal::TUTObjectClassTexture&>(*object_);
    }
    qrx::unreal::TUTObjectClassTexture& Unread() { return dynamic_cast<qrx::unreal::TUTObjectClassTexture&>(*object_); }
    // Reads the texture itself, so a test need not call Read first. Each call writes the same
    // out.bmp and returns its bytes, which therefore stay valid after the next call.
    std::vector<uint8_t> SaveMipMap(int index = 0, bool compressed = false) {
        const std::string out = dir_ / "out.bmp";
        qrx::unreal::TUTObjectClassTexture& texture = Read();
        if (compressed) {
            texture.SaveCompMipMap(index, out);
        } else {
            texture.SaveMipMap(index, out);
        }
        return ReadFile(out);
    }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::unique_ptr<qrx::unreal::TUTPackage> package_;
    qrx::unreal::TUTObject* object_ = nullptr;
    bool read_ = false;
};

TEST(Textures, EightBitWithAndWithoutPalette) {
    const std::vector<uint8_t> indexes = {0, 1, 2, 7};  // 2 x 2, top row first
    struct Case {
        const char* what;
        int paletteKind;  // 0 export, 1 none, 2 None reference, 3 import
        std::vector<Rgb> expected;
    };
    // Without a usable palette the index itself becomes the grey level, so index 7 gives (7, 7,
    // 7). With the exported palette of three colours, index 7 lies beyond its end and gives black.
    const std::vector<Rgb> grey = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {7, 7, 7}};
    const Case cases[] = {
        {"palette export", 0, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}}},
        {"no palette property", 1, grey},
        {"palette None", 2, grey},
        {"palette import", 3, grey},
    };
    for (const Case& c : cases) {
        PackageBuilder b(69);
        // The palette is exported in each case, referenced or not. The grey results thus also show
        // that an unreferenced palette in the package is not picked up.
        const int32_t palette = b.Export(b.ImportClass("Engine", "Palette"), "Pal",
                                         PaletteData(b, {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}}));
        const int32_t imported = b.Import("Engine", "Palette", 0, "Elsewhere");
        ByteWriter props;
        Properties tags(b, props);
        if (c.paletteKind == 0) tags.Object("Palette", palette);
        if (c.paletteKind == 2) tags.Object("Palette", 0);
        // An import names a palette in another package, which the test does not provide; the
        // texture then falls back to grey.
        if (c.paletteKind == 3) tags.Object("Palette", imported);
        tags.End();
        const int32_t texture =
            b.Export(b.ImportClass("Engine", "Texture"), "Wood", TextureData(props, b.version(), {{2, 2, indexes}}));
        TexturePackage p(b, texture);
        const std::vector<uint8_t> file = p.SaveMipMap();
        // 54 is the two headers, 14 + 40 bytes. The check also makes sure that byte 28 exists
        // before it is read.
        ASSERT_GT(file.size(), 54u) << c.what;
        EXPECT_EQ(file[28], 8) << c.what;  // bits per pixel
        const Decoded d = DecodeBmp(file);
        ASSERT_EQ(d.width, 2);
        ASSERT_EQ(d.height, 2);
        EXPECT_EQ(d.At(0, 0), c.expected[0]) << c.what;
        EXPECT_EQ(d.At(1, 0), c.expected[1]) << c.what;
        // The expected colours run row by row from the top, so entry 2 is the left pixel of the
        // second row.
        EXPECT_EQ(d.At(0, 1), c.expected[2]) << c.what;
        EXPECT_EQ(d.At(1, 1), c.expected[3]) << c.what;
    }
}

// A palette export cut short fails the texture, and the palette's read is
// released all the same (no use count or data left behind).
TEST(Textures, DamagedPaletteFailsTheSaveAndIsReleased) {
    PackageBuilder b(69);
    std::vector<uint8_t> cut = PaletteData(b, {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}});
    // Version 69 has no value behind the colours, so the cut falls into them: 12 - 5 = 7 bytes
    // remain, one whole colour and three bytes of the second, while the count still says three.
    cut.resize(cut.size() - 5);
    const int32_t palette = b.Export(b.ImportClass("Engine", "Palette"), "Pal", cut);
    ByteWriter props;
    Properties tags(b, props);
    tags.Object("Palette", palette);
    tags.End();
    const int32_t texture =
        b.Export(b.ImportClass("Engine", "Texture"), "Wood", TextureData(props, b.version(), {{2, 2, {0, 1, 2, 1}}}));
    TempDir dir;
    WriteFile(dir / "damaged.utx", b.Build());
    qrx::unreal::TUTPackage package(dir / "damaged.utx");
    qrx::unreal::TUTObject& object = package.GetExport(texture - 1)->GetObject();
    qrx::unreal::TUTObject& paletteObject = package.GetExport(palette - 1)->GetObject();
    // The error may come from the read or from the save; the test does not fix which one meets the
    // damaged palette.
    EXPECT_ANY_THROW({
        object.ReadObject(true);
        dynamic_cast<qrx::unreal::TUTObjectClassTexture&>(object).SaveMipMap(0, dir / "out.bmp");
    });
    object.ReleaseObject();
    // Looked at after the texture's own release, when no read of the palette may remain.
    EXPECT_EQ(paletteObject.UseCount(), 0);
}

TEST(Textures, MipMapLayoutOfVersions62And63) {
    for (uint16_t version : {62, 63, 69}) {
        PackageBuilder b(version);
        ByteWriter props;
        Properties(b, props).End();
        const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "T",
                                         TextureData(props, version, {{2, 1, {10, 20}}, {1, 1, {30}}}));
        TexturePackage p(b, texture);
        qrx::unreal::TUTObjectClassTexture& t = p.Read();
        ASSERT_EQ(t.MipMapCount(), 2) << version;
        EXPECT_EQ(t.MipMap(0).Width(), 2);
        EXPECT_EQ(t.MipMap(0).Row(0)[1], 20);
        // The second map is reached only by stepping over the first one exactly, with the offset
        // that versions 63 and 69 store and without it at 62.
        EXPECT_EQ(t.MipMap(1).Row(0)[0], 30) << version;
    }
}

// One DXT1 block of colours c0 and c1 whose four rows all use indexes 0, 1, 2, 3 from the left.
std::vector<uint8_t> Block(uint16_t c0, uint16_t c1) {
    // 0xE4 is 11 10 01 00 in binary. Two bits go to a pixel, lowest first, which gives the indexes
    // 0, 1, 2, 3. The block takes 2 + 2 + 4 = 8 bytes.
    return ByteWriter().u16(c0).u16(c1).raw({0xE4, 0xE4, 0xE4, 0xE4}).bytes();
}

TEST(Textures, Dxt1Palettes) {
    struct Case {
        const char* what;
        uint16_t c0, c1;
        std::array<Rgb, 4> colours;
    };
    // The channels are shifted up with zeros below: red 31 becomes 31 * 8 = 248 and green 63
    // becomes 63 * 4 = 252, not 255. Mixing divides without rounding up: (2 * 248 + 0) / 3 = 165
    // and 248 / 3 = 82, while the average is 124. Which rule holds depends on comparing the raw
    // 16-bit values, so 0xF800 counts as larger than 0x001F.
    const Case cases[] = {
        {"c0 > c1: two thirds each way", 0xF800, 0x001F, {{{248, 0, 0}, {0, 0, 248}, {165, 0, 82}, {82, 0, 165}}}},
        {"c0 < c1: average and black", 0x001F, 0xF800, {{{0, 0, 248}, {248, 0, 0}, {124, 0, 124}, {0, 0, 0}}}},
        {"c0 = c1: three-colour rule", 0x07E0, 0x07E0, {{{0, 252, 0}, {0, 252, 0}, {0, 252, 0}, {0, 0, 0}}}},
        {"no bit replication", 0xFFFF, 0x0000, {{{248, 252, 248}, {0, 0, 0}, {165, 168, 165}, {82, 84, 82}}}},
    };
    for (const Case& c : cases) {
        PackageBuilder b(69);
        ByteWriter props;
        // Format 3 selects DXT1, whose images are saved with 24 bits per pixel and need no
        // palette.
        Properties(b, props).Byte("Format", 3).End();
        const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "T",
                                         TextureData(props, 69, {{4, 4, Block(c.c0, c.c1)}}));
        TexturePackage p(b, texture);
        const std::vector<uint8_t> file = p.SaveMipMap();
        EXPECT_EQ(file[28], 24) << c.what;
        const Decoded d = DecodeBmp(file);
        ASSERT_EQ(d.width, 4);
        for (int y = 0; y < 4; ++y) {
            // The rows of the block are alike, so the expected colour depends on x alone.
            for (int x = 0; x < 4; ++x) EXPECT_EQ(d.At(x, y), c.colours[x]) << c.what << " at " << x << "," << y;
        }
    }
}

TEST(Textures, SmallDxt1ImagesReadOneWholeBlock) {
    PackageBuilder b(69);
    ByteWriter props;
    Properties(b, props).Byte("Format", 3).End();
    // Both maps are smaller than a block, yet each stores a full one of 8 bytes. The colours are
    // swapped between them, so reading the first block twice would give red for the second image.
    const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "T",
                                     TextureData(props, 69, {{2, 2, Block(0xF800, 0x001F)}, {1, 1, Block(0x001F, 0xF800)}}));
    TexturePackage p(b, texture);
    qrx::unreal::TUTObjectClassTexture& t = p.Read();
    ASSERT_EQ(t.MipMapCount(), 2);
    const Decoded two = DecodeBmp(p.SaveMipMap(0));
    ASSERT_EQ(two.width, 2);
    // Column 1 has index 1, so this is the block's second colour, 0x001F. The 1 x 1 image below
    // gets the same blue from its first colour.
    EXPECT_EQ(two.At(1, 1), (Rgb{0, 0, 248}));
    const Decoded one = DecodeBmp(p.SaveMipMap(1));
    ASSERT_EQ(one.width, 1);
    EXPECT_EQ(one.At(0, 0), (Rgb{0, 0, 248}));
}

TEST(Textures, PartialEdgeBlocksStayWhite) {
    PackageBuilder b(69);
    ByteWriter props;
    Properties(b, props).Byte("Format", 3).End();
    // 6 x 4: one block column; the two columns right of it are not decoded.
    const int32_t texture =
        b.Export(b.ImportClass("Engine", "Texture"), "T", TextureData(props, 69, {{6, 4, Block(0x0000, 0x0000)}}));
    TexturePackage p(b, texture);
    const Decoded d = DecodeBmp(p.SaveMipMap());
    EXPECT_EQ(d.At(3, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(d.At(4, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(d.At(5, 3), (Rgb{255, 255, 255}));
}

TEST(Textures, OtherFormatsAreWhite) {
    PackageBuilder b(69);
    ByteWriter props;
    Properties(b, props).Byte("Format", 5).End();
    const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "T",
                                     TextureData(props, 69, {{3, 2, std::vector<uint8_t>(24, 0x40)}}));
    TexturePackage p(b, texture);
    const std::vector<uint8_t> file = p.SaveMipMap();
    EXPECT_EQ(file[28], 24);
    const Decoded d = DecodeBmp(file);
    ASSERT_EQ(d.width, 3);
    ASSERT_EQ(d.height, 2);
    // Covers all 3 * 2 * 3 = 18 colour bytes; the size checks above keep this loop from passing on
    // an empty image.
    for (uint8_t v : d.rgb) EXPECT_EQ(v, 255);
}

TEST(Textures, CompressedMipMapsFollowWhenFlagged) {
    PackageBuilder b(69);
    ByteWriter props;
    Properties(b, props).Byte("Format", 5).Bool("bHasComp", true).End();
    // The ordinary map has the undecoded format 5 and would come out white, while the compressed
    // one is red. The colour therefore tells which of the two lists was saved.
    const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "T",
                                     TextureData(props, 69, {{4, 4, std::vector<uint8_t>(64, 0)}},
                                                 {{{4, 4, Block(0xF800, 0xF800)}}}));
    TexturePackage p(b, texture);
    qrx::unreal::TUTObjectClassTexture& t = p.Read();
    ASSERT_EQ(t.CompMipMapCount(), 1);
    const Decoded d = DecodeBmp(p.SaveMipMap(0, true));
    EXPECT_EQ(d.At(0, 0), (Rgb{248, 0, 0}));  // no CompFormat: decoded as DXT1
}

TEST(Textures, EmptySideGivesAnEmptyFile) {
    // The last case claims a billion rows of no columns, with a stored byte to decode.
    for (auto [w, h, data] : {std::tuple{0, 4, std::vector<uint8_t>{}}, std::tuple{4, 0, std::vector<uint8_t>{}},
                              std::tuple{0, 1 << 30, std::vector<uint8_t>{0x55}}}) {
        PackageBuilder b(69);
        ByteWriter props;
        Properties(b, props).End();
        const int32_t texture =
            b.Export(b.ImportClass("Engine", "Texture"), "T", TextureData(props, 69, {{w, h, data, 0}}));
        TexturePackage p(b, texture);
        // With no pixels nothing is written, not even the BMP headers.
        EXPECT_TRUE(p.SaveMipMap().empty());
    }
}

TEST(Textures, BmpLayoutBottomRowFirstAndPadded) {
    qrx::unreal::TUTBitmap eight(3, 2, qrx::unreal::TUTBitmap::k8Bit);
    eight.Row(0)[0] = 1;
    eight.Row(1)[2] = 9;
    const std::vector<uint8_t> f = eight.EncodeBmp();
    // Headers of 14 and 40 bytes, 256 palette entries of four bytes, and two rows of 3 pixels
    // padded to 4 bytes: 1086 in all.
    ASSERT_EQ(f.size(), 14u + 40 + 1024 + 8);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(Field32(f, 2), f.size());
    EXPECT_EQ(Field32(f, 10), 1078u);  // pixel data offset
    EXPECT_EQ(Field32(f, 14), 40u);
    EXPECT_EQ(Field32(f, 18), 3u);
    EXPECT_EQ(Field32(f, 22), 2u);  // positive height: bottom row first
    EXPECT_EQ(Field32(f, 30), 0u);  // no compression
    EXPECT_EQ(Field32(f, 34), 8u);  // image size
    EXPECT_EQ(Field32(f, 46), 256u);
    EXPECT_EQ(f[54 + 4 * 9], 9);  // grey ramp entry 9: blue, green, red, 0
    EXPECT_EQ(f[54 + 4 * 9 + 3], 0);
    const std::vector<uint8_t> rows(f.begin() + 1078, f.end());
    // The first four bytes are Row(1), the bottom row, with its 9 in the third column; Row(0)
    // follows. Pixels that were not set keep the 255 of a new bitmap, and the padding byte is 0.
    EXPECT_EQ(rows, (std::vector<uint8_t>{255, 255, 9, 0, 1, 255, 255, 0}));

    // Without a third argument the bitmap has 24 bits per pixel and so no palette: 54 header bytes
    // plus one row of 3 bytes padded to 4 make 58.
    qrx::unreal::TUTBitmap rgb(1, 1);
    rgb.Row(0)[0] = 1;  // blue
    rgb.Row(0)[2] = 3;  // red
    const std::vector<uint8_t> g = rgb.EncodeBmp();
    ASSERT_EQ(g.size(), 58u);
    EXPECT_EQ(Field32(g, 10), 54u);
    EXPECT_EQ(Field32(g, 46), 0u);
    EXPECT_EQ(std::vector<uint8_t>(g.begin() + 54, g.end()), (std::vector<uint8_t>{1, 255, 3, 0}));
    // The file stores blue, green, red; stb_image returns red first, so the 3 and the 1 change
    // places.
    EXPECT_EQ(DecodeBmp(g).At(0, 0), (Rgb{3, 255, 1}));
}

TEST(Textures, MipMapIndexAndReadAreChecked) {
    PackageBuilder b(69);
    ByteWriter props;
    Properties(b, props).End();
    const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "T", TextureData(props, 69, {{1, 1, {5}}}));
    TexturePackage p(b, texture);
    // These two checks have to come before Read, after which the assertion would no longer apply.
    EXPECT_THROW(p.Unread().SaveMipMap(0, p.dir() / "x.bmp"), qrx::unreal::TUTAssertionError);
    EXPECT_THROW(p.Unread().CompMipMapCount(), qrx::unreal::TUTAssertionError);
    qrx::unreal::TUTObjectClassTexture& t = p.Read();
    // The texture has one map, so 0 is its single valid index. The compressed list is empty, so
    // there even index 0 is refused.
    EXPECT_THROW(t.SaveMipMap(1, p.dir() / "x.bmp"), qrx::unreal::TUTListIndexError);
    EXPECT_THROW(t.SaveMipMap(-1, p.dir() / "x.bmp"), qrx::unreal::TUTListIndexError);
    EXPECT_THROW(t.SaveCompMipMap(0, p.dir() / "x.bmp"), qrx::unreal::TUTListIndexError);
    // No file may appear after any of the refused saves, so the checks have to come before the
    // output is opened.
    EXPECT_FALSE(std::filesystem::exists(p.dir() / "x.bmp"));
}

TEST(Textures, SizesTheDataCannotHoldAreRefused) {
    struct Case {
        const char* what;
        int format;
        MipMapSpec mip;
    };
    // The first image needs 1,000,000 bytes and has 10. The second has 65536 * 65536 = 2^32
    // pixels, a product that becomes 0 in 32 bits and could slip past a careless check. Those of
    // 100000 x 100000 would be blank, so their data says nothing about the size, and the 10^10
    // pixels themselves have to be refused.
    const Case cases[] = {
        {"8-bit image larger than its data", 0, {1000, 1000, std::vector<uint8_t>(10, 0)}},
        {"DXT1 image larger than its data", 3, {65536, 65536, std::vector<uint8_t>(8, 0)}},
        {"blank image of gigapixels", 0, {100000, 100000, {}, 0}},
        {"undecoded format of gigapixels", 5, {100000, 100000, std::vector<uint8_t>(16, 0)}},
        {"negative width", 5, {-4, 4, {}, 0}},
    };
    for (const Case& c : cases) {
        PackageBuilder b(69);
        ByteWriter props;
        Properties(b, props).Byte("Format", static_cast<uint8_t>(c.format)).End();
        const int32_t texture = b.Export(b.ImportClass("Engine", "Texture"), "T", TextureData(props, 69, {c.mip}));
        TexturePackage p(b, texture);
        // The refusal is expected from the read itself, before a save is asked for.
        EXPECT_THROW(p.Read(), qrx::unreal::TUTError) << c.what;
    }
}

TEST(Palettes, TrailingValueFromVersion75) {
    struct Case {
        uint16_t version;
        bool trailer;
        bool reads;
    };
    // The third case leaves out the value that version 75 needs and has to fail; version 74
    // without it is complete.
    for (const Case& c : {Case{74, false, true}, Case{75, true, true}, Case{75, false, false}}) {
        PackageBuilder b(c.version);
        ByteWriter data;
        Properties(b, data).End();
        Compact(data, 2);
        data.raw({1, 2, 3, 4, 5, 6, 7, 8});
        if (c.trailer) data.i32(0);
        const int32_t palette = b.Export(b.ImportClass("Engine", "Palette"), "Pal", data);
        TempDir dir;
        WriteFile(dir / "p.utx", b.Build());
        qrx::unreal::TUTPackage package(dir / "p.utx");
        auto& object = dynamic_cast<qrx::unreal::TUTObjectClassPalette&>(package.GetExport(palette - 1)->GetObject());
        if (!c.reads) {
            EXPECT_THROW(object.ReadObject(true), qrx::unreal::TUTStreamReadError);
            // A failed read is paired with a release here too, and the checks below are skipped
            // because there are no colours to look at.
            object.ReleaseObject();
            continue;
        }
        object.ReadObject(true);
        ASSERT_EQ(object.Colors().size(), 2u) << c.version;
        const qrx::unreal::TUTBitmapPalette built = object.BuildPalette();
        EXPECT_EQ(built[1].Red, 5);
        EXPECT_EQ(built[1].Blue, 7);
        // The stored fourth byte of this colour is 8, but it is not carried over into Flags.
        EXPECT_EQ(built[1].Flags, 0);
        EXPECT_EQ(built[2].Red, 0);  // colours the palette lacks are black
        object.ReleaseObject();
    }
}

TEST(FireTextures, SparksFollowTheMipMaps) {
    PackageBuilder b(69);
    ByteWriter props;
    Properties(b, props).End();
    const TextureDataAt base = TextureData(props, 69, {{1, 1, {5}}});
    // The mip maps come first in the data, so they are built for the same file offset as the whole
    // export. Passing another one would make the pixel end offsets stored in them wrong.
    const int32_t fire = b.Export(b.ImportClass("Fire", "FireTexture"), "Flames", [base](int64_t at) {
        ByteWriter w;
        w.raw(base(at));
        // Two sparks of 8 bytes each, so the second one starts with 9.
        Compact(w, 2);
        w.raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        return w.bytes();
    });
    TempDir dir;
    WriteFile(dir / "f.utx", b.Build());
    qrx::unreal::TUTPackage package(dir / "f.utx");
    auto& object = dynamic_cast<qrx::unreal::TUTObjectClassFireTexture&>(package.GetExport(fire - 1)->GetObject());
    object.ReadObject(true);
    ASSERT_EQ(object.Sparks().size(), 2u);
    EXPECT_EQ(object.Sparks()[1][0], 9);
    // The texture part of the object has to be read as well, ahead of the sparks.
    EXPECT_EQ(object.MipMapCount(), 1);
    object.ReleaseObject();
}

}  // namespace
