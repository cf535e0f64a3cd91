// The folding CRC-32 against zlib's, over lengths around each of its steps
// (the byte-wise tail, 16-byte folds, 64-byte folds), at every alignment of
// the start, and chained over pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "crc32_fold.h"

namespace qrx::test {
namespace {

using unzip32::Crc32Function;

uint32_t Zlib(uint32_t crc, const uint8_t* data, std::size_t size) {
    return static_cast<uint32_t>(::crc32(crc, data, static_cast<uInt>(size)));
}

std::vector<uint8_t> Noise(std::size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 23);
    return bytes;
}

Crc32Function Folding() {
    const Crc32Function f = unzip32::FoldingCrc32();
#if defined(__x86_64__) && !defined(_WIN32)
    EXPECT_NE(f, nullptr) << "this processor multiplies without carry; the folding CRC should be chosen";
#else
    EXPECT_EQ(f, nullptr);
#endif
    return f;
}

TEST(FoldingCrc32, MatchesZlibOverLengthsAndAlignments) {
    const Crc32Function fold = Folding();
    if (!fold) return;
    const std::vector<uint8_t> bytes = Noise((1 << 16) + 64);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (const std::size_t n : {4095u, 4096u, 4097u, 8191u, 65535u, 65536u}) lengths.push_back(n);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (const std::size_t n : lengths) {
            const uint8_t* p = bytes.data() + offset;
            ASSERT_EQ(fold(0, p, n), Zlib(0, p, n)) << "length " << n << " at offset " << offset;
        }
    }
    // Inputs that are all zeros or all ones reach every folding constant too.
    for (const uint8_t fill : {0x00, 0xFF}) {
        const std::vector<uint8_t> flat(1000, fill);
        EXPECT_EQ(fold(0, flat.data(), flat.size()), Zlib(0, flat.data(), flat.size())) << int(fill);
    }
}

TEST(FoldingCrc32, ChainsOverPiecesAsZlibDoes) {
    const Crc32Function fold = Folding();
    if (!fold) return;
    const std::vector<uint8_t> bytes = Noise(100000);
    const uint32_t whole = Zlib(0, bytes.data(), bytes.size());
    for (const std::size_t piece : {1u, 7u, 16u, 63u, 64u, 65u, 1000u, 4096u, 65537u}) {
        uint32_t crc = 0;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            crc = fold(crc, bytes.data() + at, std::min(piece, bytes.size() - at));
        }
        EXPECT_EQ(crc, whole) << "pieces of " << piece;
    }
    // Continuing a CRC that zlib began, and the other way round.
    const std::size_t cut = 777;
    EXPECT_EQ(fold(Zlib(0, bytes.data(), cut), bytes.data() + cut, bytes.size() - cut), whole);
    EXPECT_EQ(Zlib(fold(0, bytes.data(), cut), bytes.data() + cut, bytes.size() - cut), whole);
}

}  // namespace
}  // namespace qrx::test
