#include <gtest/gtest.h>

#include "lzss.h"

namespace {

std::vector<uint8_t> Expand(std::vector<uint8_t> in, std::size_t size, bool* complete = nullptr) {
    const auto e = qrx::gzp::ExpandLzss(in, size);
    if (complete) *complete = e.complete;
    return e.bytes;
}

TEST(Lzss, MatchAtOutputStartGivesSpaces) {
    // flag 0: first item is a match; position 0, length 3 + 2.
    bool complete = false;
    EXPECT_EQ(Expand({0x00, 0x00, 0x02}, 5, &complete), std::vector<uint8_t>(5, 0x20));
    EXPECT_TRUE(complete);
}

TEST(Lzss, LiteralThenDistanceOneMatchRepeats) {
    // flag 0b01: a literal 0x41, then a match whose window position is the byte
    // just written (4078 + 0 = 0xFEE) with length 15 + 3 = 18.
    const auto out = Expand({0x01, 0x41, 0xEE, 0xFF}, 19);
    EXPECT_EQ(out, std::vector<uint8_t>(19, 0x41));
}

TEST(Lzss, LongMixedStreamMatchesTextbookDecoder) {
    // A textbook decoder with a separate space-filled window, on a pseudo-random stream.
    std::vector<uint8_t> in;
    uint32_t seed = 12345;
    auto next = [&] { seed = seed * 1103515245 + 12345; return static_cast<uint8_t>(seed >> 16); };
    for (int i = 0; i < 20000; ++i) in.push_back(next());
    const std::size_t size = 60000;
    std::vector<uint8_t> expected;
    uint8_t window[4096];
    std::fill(std::begin(window), std::end(window), 0x20);
    unsigned r = 4078, flags = 0;
    std::size_t s = 0;
    while (expected.size() < size && s < in.size()) {
        if (((flags >>= 1) & 256) == 0) { flags = in[s++] | 0xFF00; }
        if (flags & 1) {
            if (s >= in.size()) break;
            const uint8_t c = in[s++];
            expected.push_back(c); window[r++] = c; r &= 4095;
        } else {
            if (s + 1 >= in.size()) break;
            unsigned i = in[s++], j = in[s++];
            i |= (j & 0xF0) << 4; j = (j & 0x0F) + 2;
            for (unsigned k = 0; k <= j && expected.size() < size; ++k) {
                const uint8_t c = window[(i + k) & 4095];
                expected.push_back(c); window[r++] = c; r &= 4095;
            }
        }
    }
    ASSERT_GT(expected.size(), 1000u);
    const auto out = Expand(in, expected.size());
    EXPECT_EQ(out, expected);
}

TEST(Lzss, ShortInputFillsAndReportsIncomplete) {
    // Two literals promised by the flag, only one present; the rest reads as zeros.
    bool complete = true;
    const auto out = Expand({0xFF, 0x41}, 4, &complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x41, 0, 0, 0}));
}

TEST(Lzss, MaxExpandedSizeBoundsWhatInputCanGive) {
    EXPECT_EQ(qrx::gzp::MaxExpandedSize(0), 0);
    EXPECT_GE(qrx::gzp::MaxExpandedSize(17), 8 * 18);
}

}  // namespace
