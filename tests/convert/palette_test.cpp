#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palette.h"

namespace qrx::convert {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PaletteFile, RawAndBuildAndTextFormats) {
    // Raw 768 bytes: taken as 8-bit even when every value is small.
    std::vector<uint8_t> raw(768, 0);
    raw[3] = 63, raw[4] = 1, raw[5] = 200;
    auto p = ParsePaletteFile(raw, nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[1], (Rgb{63, 1, 200}));

    // PALETTE.DAT: 768 bytes of 0-63, then the shade count and tables.
    std::vector<uint8_t> dat(768 + 2 + 256, 0);
    dat[3] = 63, dat[4] = 1, dat[5] = 32;
    p = ParsePaletteFile(dat, nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[1], (Rgb{255, 4, 130}));  // (v << 2) | (v >> 4)

    p = ParsePaletteFile(Bytes("JASC-PAL\r\n0100\r\n256\r\n1 2 3\r\n250 251 252\r\n"), nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[0], (Rgb{1, 2, 3}));
    EXPECT_EQ((*p)[1], (Rgb{250, 251, 252}));

    p = ParsePaletteFile(Bytes("GIMP Palette\nName: x\nColumns: 16\n#\n  9  8  7\tfirst\n 10 11 12 second\n"), nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[0], (Rgb{9, 8, 7}));
    EXPECT_EQ((*p)[1], (Rgb{10, 11, 12}));
}

TEST(PaletteFile, RefusesWhatIsNoPalette) {
    std::string error;
    EXPECT_FALSE(ParsePaletteFile(std::vector<uint8_t>(767, 0), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ParsePaletteFile(Bytes("JASC-PAL\n0100\n0\n"), &error));
    EXPECT_FALSE(Vga6Palette(std::vector<uint8_t>(768, 64)));
}

}  // namespace
}  // namespace qrx::convert
