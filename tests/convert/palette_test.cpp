/*
 * Parses palettes held in memory and compares single colours of the result, or the refusal text.
 * Binary palettes are filled vectors, and text ones pass through Bytes. Colour i sits at bytes 3 *
 * i to 3 * i + 2, so the tests set bytes 3 to 5 to check colour 1.
 */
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
    // 63 gives 252 | 3 = 255, 1 gives 4 | 0 = 4, and 32 gives 128 | 2 = 130.
    EXPECT_EQ((*p)[1], (Rgb{255, 4, 130}));  // (v << 2) | (v >> 4)

    // The header announces 256 colours but only two follow, and the file is still accepted.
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
    // 64 is the smallest value that does not fit in 6 bits.
    EXPECT_FALSE(Vga6Palette(std::vector<uint8_t>(768, 64)));
}

TEST(PaletteFile, TextPalettesHoldAtMost256Colours) {
    const auto lines = [](int n) {
        std::string text;
        // The remainder keeps the values within a byte when n is above 256, so only the count can
        // be the reason for a refusal.
        for (int i = 0; i < n; ++i) text += std::to_string(i % 256) + " 0 0\n";
        return text;
    };
    const struct {
        std::string text;
        const char* refusal;  // null: accepted
    } cases[] = {
        {"JASC-PAL\n0100\n256\n" + lines(256), nullptr},
        {"GIMP Palette\nName: x\n" + lines(256), nullptr},
        {"JASC-PAL\n0100\n257\n" + lines(257), "the palette file lists 257 colours, more than 256"},
        {"GIMP Palette\nName: x\n#\n" + lines(300), "the palette file lists 300 colours, more than 256"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto p = ParsePaletteFile(Bytes(c.text), &error);
        EXPECT_EQ(p.has_value(), c.refusal == nullptr) << c.text.substr(0, 20);
        if (p) {
            // The last line allowed has to arrive too.
            EXPECT_EQ((*p)[255], (Rgb{255, 0, 0}));
        } else {
            EXPECT_EQ(error, c.refusal);
        }
    }
    // A binary palette is its 768 bytes, whatever follows them.
    EXPECT_TRUE(ParsePaletteFile(std::vector<uint8_t>(768 + 300 * 3, 200), nullptr));
}

}  // namespace
}  // namespace qrx::convert
