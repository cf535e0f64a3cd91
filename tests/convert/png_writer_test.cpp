/*
 * Encodes small pictures with EncodePng and decodes the bytes again with the libpng-based helper,
 * so the writer is judged by the pixels and chunks a separate reader sees. The cases cover indexed
 * and RGBA input, the switch to plain RGB when nothing is see-through, and the refusal of
 * inconsistent pictures.
 */
#include <gtest/gtest.h>

#include "png_decode.h"
#include "png_writer.h"

namespace qrx::convert {
namespace {

Palette TestPalette() {
    Palette p;
    // Red equals the index, so no two colours are the same. Blue wraps at 8 bits: index 255 gives
    // 1785 mod 256 = 249.
    for (int i = 0; i < 256; ++i) p[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    return p;
}

TEST(PngWriter, IndexedKeepsIndicesPaletteAndTransparentIndex) {
    Picture pic = Picture::Indexed(3, 2, TestPalette());
    pic.pixels = {0, 1, 2, 253, 254, 255};
    pic.transparent = 255;
    // The compression level may change the bytes but not the decoded picture.
    for (int level : {0, kDefaultPngLevel, 9}) {
        std::vector<uint8_t> png;
        std::string error;
        ASSERT_TRUE(EncodePng(pic, level, png, &error)) << error;
        const auto decoded = test::DecodePng(png, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(decoded->colorType, 3);
        EXPECT_EQ(decoded->width, 3u);
        EXPECT_EQ(decoded->height, 2u);
        EXPECT_EQ(decoded->indices, pic.pixels);
        // All 256 colours are written (256 * 3 bytes), though the picture uses six.
        EXPECT_EQ(decoded->palette.size(), 768u);
        EXPECT_EQ(decoded->At(1, 0), 0x01FE07FFu);  // index 1: (1, 254, 7), opaque
        EXPECT_EQ(decoded->At(2, 1) & 0xFF, 0u);    // index 255: see-through
        EXPECT_EQ(decoded->At(1, 1) & 0xFF, 0xFFu); // index 254: opaque
    }
}

TEST(PngWriter, IndexedWithoutTransparencyHasNoTrns) {
    Picture pic = Picture::Indexed(1, 1, TestPalette());
    pic.pixels = {9};
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePng(pic, kDefaultPngLevel, png, nullptr));
    const auto decoded = test::DecodePng(png);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->alphas.empty());
}

TEST(PngWriter, RgbaKeepsEveryChannel) {
    Picture pic = Picture::Rgba(2, 1);
    pic.pixels = {10, 20, 30, 0, 250, 251, 252, 128};
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePng(pic, kDefaultPngLevel, png, nullptr));
    const auto decoded = test::DecodePng(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->colorType, 6);
    EXPECT_EQ(decoded->rgba, pic.pixels);

    // Nothing see-through: RGB, same colours.
    pic.pixels[3] = 255, pic.pixels[7] = 255;
    // png still holds the first encoding. Were the new one appended, the decoder would read the
    // old RGBA image first and the colour type check below would fail.
    ASSERT_TRUE(EncodePng(pic, kDefaultPngLevel, png, nullptr));
    const auto opaque = test::DecodePng(png);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->colorType, 2);
    EXPECT_EQ(opaque->rgba, pic.pixels);
}

TEST(PngWriter, RefusesAPictureWhosePixelsDoNotMatchItsSize) {
    Picture pic = Picture::Indexed(4, 4, TestPalette());
    // One byte short of the 16 that 4 x 4 needs.
    pic.pixels.resize(15);
    std::vector<uint8_t> png;
    std::string error;
    EXPECT_FALSE(EncodePng(pic, kDefaultPngLevel, png, &error));
    EXPECT_FALSE(error.empty());
    // A picture without any area is refused as well.
    Picture empty = Picture::Indexed(0, 0, TestPalette());
    EXPECT_FALSE(EncodePng(empty, kDefaultPngLevel, png, &error));
}

}  // namespace
}  // namespace qrx::convert
