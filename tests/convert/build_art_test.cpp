// Build ART tiles through the conversion table: the palette's three sources
// and their order, the column-major layout and the see-through index.
#include <gtest/gtest.h>

#include "converter.h"
#include "png_decode.h"
#include "png_writer.h"
#include "temp_dir.h"

namespace {

using namespace qrx::test;
using qrx::convert::ConvertInput;
using qrx::convert::ConvertResult;

// A 2 x 3 tile stored column by column: column 0 is 1, 2, 3 from the top, column 1 is 4, 5, 255.
const std::vector<uint8_t> kTile = {1, 2, 3, 4, 5, 255};

ConvertResult ConvertTile(const TempDir& dir, std::span<const uint8_t> bytes, int32_t w, int32_t h,
                          const qrx::convert::Palette* user = nullptr,
                          const qrx::convert::Palette* fromArchive = nullptr) {
    const std::string name = "texture #000007.tex";
    const qrx::convert::ConverterRow* row = qrx::convert::FindConverter("multiformat", "ART", name, w, h);
    EXPECT_NE(row, nullptr);
    if (!row) return {};
    const std::string archive = dir / "TILES000.ART";
    const std::string folder = dir.path().string();
    ConvertInput in;
    in.driver = "multiformat";
    in.format = "ART";
    in.entryName = name;
    in.dataX = w;
    in.dataY = h;
    in.bytes = bytes;
    in.archivePath = archive;
    in.archiveFolder = folder;
    in.userPalette = user;
    in.archivePalette = fromArchive;
    return row->convert(in);
}

DecodedPng Png(const ConvertResult& r) {
    EXPECT_EQ(r.files.size(), 1u) << r.warning;
    if (r.files.empty() || !r.files[0].picture) return {};
    EXPECT_EQ(r.files[0].suffix, ".png");
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_TRUE(qrx::convert::EncodePng(*r.files[0].picture, 1, png, &error)) << error;
    return DecodePng(png, &error).value_or(DecodedPng{});
}

// A PALETTE.DAT: 256 colours of 6-bit values (colour i is i % 64, 63, 0),
// then the shade count and tables the engine keeps after them.
std::vector<uint8_t> PaletteDat() {
    std::vector<uint8_t> f;
    for (int i = 0; i < 256; ++i) f.insert(f.end(), {static_cast<uint8_t>(i % 64), 63, 0});
    f.insert(f.end(), {1, 0});                // shade count
    f.insert(f.end(), 256, 7);                // one shade table
    return f;
}

TEST(ConvertArtTile, ColumnMajorWithIndex255Clear) {
    TempDir dir;
    qrx::convert::Palette user{};
    for (int i = 0; i < 256; ++i) user[i] = {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i)};
    const ConvertResult r = ConvertTile(dir, kTile, 2, 3, &user);
    EXPECT_TRUE(r.warning.empty()) << r.warning;
    const DecodedPng d = Png(r);
    ASSERT_EQ(d.width, 2u);
    ASSERT_EQ(d.height, 3u);
    EXPECT_EQ(d.colorType, 3);
    EXPECT_EQ(d.indices, (std::vector<uint8_t>{1, 4, 2, 5, 3, 255}));
    EXPECT_EQ(d.At(1, 0), 0x0400FBFFu);
    EXPECT_EQ(d.At(1, 2) & 0xFF, 0u);  // index 255: see-through
    EXPECT_EQ(d.At(0, 2) & 0xFF, 0xFFu);
}

TEST(ConvertArtTile, PaletteSources) {
    struct Case {
        const char* what;
        const char* fileName;  // a PALETTE.DAT beside the ART file under this name, or none
        bool user;
        bool fromArchive;      // a palette given with --palette-from
        uint32_t colourOf1;    // 0xRRGGBBAA of index 1
        bool warns;
    };
    const Case cases[] = {
        {"--palette wins over PALETTE.DAT", "PALETTE.DAT", true, false, 0x112233FFu, false},
        {"--palette wins over --palette-from", nullptr, true, true, 0x112233FFu, false},
        {"PALETTE.DAT beside, 6-bit widened", "PALETTE.DAT", false, false, 0x04FF00FFu, false},
        {"PALETTE.DAT beside wins over --palette-from", "PALETTE.DAT", false, true, 0x04FF00FFu, false},
        {"found whatever its letter case", "palette.dat", false, false, 0x04FF00FFu, false},
        {"--palette-from when nothing is beside", nullptr, false, true, 0x445566FFu, false},
        {"none: grey ramp and a warning", nullptr, false, false, 0x010101FFu, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.fileName) WriteFile(dir / c.fileName, PaletteDat());
        qrx::convert::Palette user{};
        user[1] = {0x11, 0x22, 0x33};
        qrx::convert::Palette fromArchive{};
        fromArchive[1] = {0x44, 0x55, 0x66};
        const ConvertResult r =
            ConvertTile(dir, kTile, 2, 3, c.user ? &user : nullptr, c.fromArchive ? &fromArchive : nullptr);
        EXPECT_EQ(Png(r).At(0, 0), c.colourOf1) << c.what;
        EXPECT_EQ(!r.warning.empty(), c.warns) << c.what << ": " << r.warning;
        if (c.warns) {
            EXPECT_NE(r.warning.find("PALETTE.DAT"), std::string::npos) << r.warning;
        }
    }
}

TEST(ConvertArtTile, MissingPaletteIsToldOnceForAllTilesOfAFile) {
    TempDir dir;
    EXPECT_FALSE(ConvertTile(dir, kTile, 2, 3).warning.empty());
    EXPECT_TRUE(ConvertTile(dir, kTile, 2, 3).warning.empty());
    EXPECT_EQ(Png(ConvertTile(dir, kTile, 2, 3)).At(0, 0), 0x010101FFu);
    TempDir other;
    EXPECT_FALSE(ConvertTile(other, kTile, 2, 3).warning.empty());
}

TEST(ConvertArtTile, DamagedInputIsRefusedOrFallsBack) {
    {
        // Bytes that do not match the listed size: no picture, a warning.
        TempDir dir;
        const std::vector<uint8_t> shortTile(kTile.begin(), kTile.end() - 1);
        const ConvertResult r = ConvertTile(dir, shortTile, 2, 3);
        EXPECT_TRUE(r.files.empty());
        EXPECT_FALSE(r.warning.empty());
    }
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>(767, 0), std::vector<uint8_t>(768, 64)}) {
        // A PALETTE.DAT cut short, or with values above 63: grey ramp, and the warning names the file.
        TempDir dir;
        WriteFile(dir / "PALETTE.DAT", bad);
        const ConvertResult r = ConvertTile(dir, kTile, 2, 3);
        EXPECT_EQ(Png(r).At(0, 0), 0x010101FFu);
        EXPECT_NE(r.warning.find("PALETTE.DAT"), std::string::npos) << r.warning;
    }
}

}  // namespace
