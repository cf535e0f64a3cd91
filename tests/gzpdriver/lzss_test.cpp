#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gzp_fixture.h"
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

// Streams `in` through the decoder, the source giving at most `piece` bytes a
// call, and gathers what the sink is handed.
struct Streamed {
    std::vector<uint8_t> bytes;
    qrx::gzp::LzssOutcome outcome{};
    std::size_t largestBlock = 0;
};

Streamed Stream(const std::vector<uint8_t>& in, std::size_t size, std::size_t piece, std::size_t block) {
    Streamed result;
    std::size_t used = 0;
    result.outcome = qrx::gzp::ExpandLzss(
        [&](uint8_t* to, std::size_t room) {
            const std::size_t n = std::min({room, piece, in.size() - used});
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(used), n, to);
            used += n;
            return n;
        },
        size,
        [&](std::span<const uint8_t> bytes) {
            result.bytes.insert(result.bytes.end(), bytes.begin(), bytes.end());
            result.largestBlock = std::max(result.largestBlock, bytes.size());
            return true;
        },
        block);
    return result;
}

// Input pieces of one byte split references between their two bytes; output
// blocks smaller than a reference put a block edge inside its copy; blocks
// smaller than the window make references reach into earlier blocks.
TEST(Lzss, StreamedAgreesWithTextbookAcrossEveryEdge) {
    using qrx::gzp::LzssOutcome;
    const std::size_t size = 300000;
    const std::vector<uint8_t> in = qrx::test::LzssMixed(size, 3);
    const std::vector<uint8_t> expected = qrx::test::TextbookLzss(in, size);
    ASSERT_EQ(expected.size(), size);
    const std::pair<std::size_t, std::size_t> cases[] = {
        {1, 1}, {1, 7}, {2, 4095}, {16, 4097}, {17, 100000}, {18, 1}, {4099, 65536}, {in.size(), 1 << 20}};
    for (const auto& [piece, block] : cases) {
        const Streamed out = Stream(in, size, piece, block);
        EXPECT_EQ(out.outcome, LzssOutcome::kWhole) << piece << "/" << block;
        EXPECT_TRUE(out.bytes == expected) << piece << "/" << block;
        // A block is handed over once it is full, so it exceeds its size by at most one group.
        EXPECT_LE(out.largestBlock, block + 8 * 18) << piece << "/" << block;
    }
}

// Cut anywhere (after a flag, inside a reference, just before the end), the
// stream still gives every byte asked for, the missing input read as zeros.
TEST(Lzss, StreamCutMidwayExpandsTheRestFromZeros) {
    using qrx::gzp::LzssOutcome;
    const std::size_t size = 50000;
    const std::vector<uint8_t> whole = qrx::test::LzssMixed(size, 11);
    for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, whole.size() / 2, whole.size() / 2 + 1,
                                  whole.size() - 1}) {
        std::vector<uint8_t> in(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        std::vector<uint8_t> padded = in;
        padded.resize(cut + size, 0);
        const std::vector<uint8_t> expected = qrx::test::TextbookLzss(padded, size);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5000}, in.size()}) {
            const Streamed out = Stream(in, size, piece, 4096);
            EXPECT_EQ(out.outcome, LzssOutcome::kInputShort) << cut << "/" << piece;
            EXPECT_TRUE(out.bytes == expected) << cut << "/" << piece;
        }
    }
}

TEST(Lzss, RefusedBlockStopsTheExpansion) {
    const std::vector<uint8_t> in = qrx::test::LzssMixed(100000, 5);
    std::size_t used = 0;
    int blocks = 0;
    const auto outcome = qrx::gzp::ExpandLzss(
        [&](uint8_t* to, std::size_t room) {
            const std::size_t n = std::min(room, in.size() - used);
            std::memcpy(to, in.data() + used, n);
            used += n;
            return n;
        },
        100000, [&](std::span<const uint8_t>) { return ++blocks < 2; }, 10000);
    EXPECT_EQ(outcome, qrx::gzp::LzssOutcome::kSinkRefused);
    EXPECT_EQ(blocks, 2);
}

TEST(Lzss, MaxExpandedSizeBoundsWhatInputCanGive) {
    EXPECT_EQ(qrx::gzp::MaxExpandedSize(0), 0);
    EXPECT_GE(qrx::gzp::MaxExpandedSize(17), 8 * 18);
}

}  // namespace
