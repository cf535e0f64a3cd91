#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "byte_writer.h"
#include "dispatch.h"
#include "driver_loader.h"
#include "extract.h"
#include "mtf_decoder.h"
#include "multiformat_fixtures.h"
#include "qrx5drv_driver.h"
#include "registry.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

TEST(MtfDecoder, Vectors) {
    const struct {
        std::vector<uint8_t> stream;
        std::size_t size;
        std::string expected;
        bool complete;
    } cases[] = {
        {{0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 8, "abcdefgh", true},
        {{0x01, 'a', 0x01, 0x00}, 4, "aaaa", true},               // distance 1, length 3
        {{0x03, 'a', 'b', 0x02, 0x08}, 6, "ababab", true},        // length 5 cut at the size
        {{0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 3, "abc", true},
        {{0x03, 'a', 'b', 0xFF, 0xFF}, 68, std::string(68, '\0'), false},  // distance 1023 before the start
        {{0x01, 'a', 0x00, 0x00}, 4, "a", false},                  // distance 0
        {{0xFF, 'a', 'b'}, 8, "ab", false},                        // the stream ends early
        {{0x01, 'a', 0x01}, 4, "a", false},                        // ends inside a reference
        {{}, 0, "", true},
    };
    for (const auto& c : cases) {
        const multiformat::MtfExpansion out = multiformat::ExpandMtf(c.stream, c.size);
        EXPECT_EQ(out.complete, c.complete) << c.expected;
        if (c.complete) {
            EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), c.expected);
        }
        EXPECT_LE(out.bytes.size(), c.size);
    }
}

// A stream of runs and literals long enough to cross many input blocks and
// output chunks, decoded in memory and through files.
std::vector<uint8_t> LongMtfStream(std::size_t groups) {
    std::vector<uint8_t> stream;
    uint32_t seed = 7;
    for (std::size_t g = 0; g < groups; ++g) {
        const uint8_t flags = g == 0 ? 0xFF : static_cast<uint8_t>(seed >> 24);
        stream.push_back(flags);
        for (int k = 0; k < 8; ++k) {
            seed = seed * 1103515245u + 12345u;
            if (flags & (1u << k)) {
                stream.push_back(static_cast<uint8_t>(seed >> 16));
            } else {
                const unsigned distance = 1 + (seed >> 8) % 8;  // always within the first literals
                const unsigned length = (seed >> 20) % 64;
                const unsigned word = (length << 10) | distance;
                stream.push_back(static_cast<uint8_t>(word));
                stream.push_back(static_cast<uint8_t>(word >> 8));
            }
        }
    }
    return stream;
}

TEST(MtfDecoder, FileDecodingMatchesMemoryDecoding) {
    const auto stream = LongMtfStream(200000);
    const multiformat::MtfExpansion memory = multiformat::ExpandMtf(stream, SIZE_MAX);
    ASSERT_FALSE(memory.complete);  // decoded until the stream ran out
    ASSERT_GT(memory.bytes.size(), 3u * 1024 * 1024);
    const int64_t size = static_cast<int64_t>(memory.bytes.size());

    TempDir dir;
    std::vector<uint8_t> archive(5 + stream.size(), 0xEE);  // the stream need not start at 0
    std::copy(stream.begin(), stream.end(), archive.begin() + 5);
    WriteFile(dir / "in", archive);
    const File in = File::OpenRead(dir / "in");
    File out = File::Create(dir / "out");
    EXPECT_TRUE(multiformat::ExpandMtfFile(in, 5, size, out));
    out.Close();
    EXPECT_TRUE(ReadFile(dir / "out") == memory.bytes);
}

class Extraction : public ::testing::Test {
protected:
    TempDir dir;
    const multiformat::Format* format = nullptr;
    // Opens path as the module's archive, as a listing in the named format would.
    void Open(const std::string& path, std::string_view formatName) {
        format = multiformat::FormatNamed(formatName);
        ASSERT_NE(format, nullptr) << formatName;
        // Listing it so sets the format ExtractEntry works with, whatever an
        // earlier test in this process listed last.
        multiformat::ListAs(*format, path);
        State().archive = FileReader::Open(path);
        ASSERT_TRUE(State().archive.IsOpen());
    }
    // The entry as the format extracts it: by its extractor, or as a plain range.
    std::string Extract(int64_t offset, int64_t size, bool expected = true, int32_t dataX = 0, int32_t dataY = 0) {
        const std::string out = dir / "out";
        if (format->extractor) {
            File file = File::Create(out);
            EXPECT_EQ(format->extractor(State().archive.file(), offset, size, dataX, dataY, file), expected);
        } else {
            EXPECT_EQ(multiformat::ExtractEntry(out, offset, size, dataX, dataY), expected);
        }
        return ReadText(out);
    }
    void TearDown() override { State().archive.Close(); }
};

constexpr std::size_t kLargeEntry = 64u << 20;

// An MTF stream of mixed literals and references of every distance and
// length, expanding to at least `expanded` bytes.
std::string MixedMtfStream(std::size_t expanded) {
    std::string stream;
    std::mt19937 random(17);
    std::size_t produced = 0;
    while (produced < expanded) {
        const std::size_t flagAt = stream.size();
        stream.push_back(0);
        uint8_t flags = 0;
        for (int k = 0; k < 8; ++k) {
            if (produced < 1023 || random() % 10 < 4) {
                flags |= static_cast<uint8_t>(1u << k);
                stream.push_back(static_cast<char>('a' + random() % 26));
                ++produced;
            } else {
                const unsigned word = (1 + random() % 1023) | (random() % 64) << 10;  // distance, length - 3
                stream.push_back(static_cast<char>(word & 0xFF));
                stream.push_back(static_cast<char>(word >> 8));
                produced += (word >> 10) + 3;
            }
        }
        stream[flagAt] = static_cast<char>(flags);
    }
    return stream;
}

// The scheme written down plainly: every item that the stream holds whole.
std::string PlainMtf(const std::string& stream) {
    std::string out;
    std::size_t s = 0;
    while (s < stream.size()) {
        const auto flags = static_cast<uint8_t>(stream[s++]);
        for (int k = 0; k < 8; ++k) {
            if (flags & (1u << k)) {
                if (s >= stream.size()) return out;
                out.push_back(stream[s++]);
            } else {
                if (s + 1 >= stream.size()) return out;
                const unsigned word = static_cast<uint8_t>(stream[s]) | static_cast<uint8_t>(stream[s + 1]) << 8;
                s += 2;
                for (unsigned i = 0; i < (word >> 10) + 3; ++i) out.push_back(out[out.size() - (word & 0x3FF)]);
            }
        }
    }
    return out;
}

// A 64 MiB entry decodes through many input blocks and output chunks to the
// plain decoding; cut halfway, what decoded before the cut is written.
TEST_F(Extraction, LargeMtfEntryStreamsWholeOrCut) {
    const std::string stream = MixedMtfStream(kLargeEntry);
    const std::string expected = PlainMtf(stream).substr(0, kLargeEntry);
    const std::string head = std::string("\xAF\xBE", 2) + std::string(10, '\0');
    const std::string cut = stream.substr(0, stream.size() / 2 + 1);
    WriteFile(dir / "big.mtf", head + stream + head + cut);
    Open(dir / "big.mtf", "MTF");
    EXPECT_TRUE(Extract(0, kLargeEntry) == expected);
    const int64_t cutAt = static_cast<int64_t>(head.size() + stream.size());
    const std::string partial = Extract(cutAt, kLargeEntry, false);
    EXPECT_GT(partial.size(), kLargeEntry / 3);
    EXPECT_TRUE(partial == PlainMtf(cut));
    EXPECT_EQ(State().refusalReason, "MTF stream is damaged or cut: it does not expand to the entry's 67108864 bytes");
}

// The same for a zlib entry of an RFH/RFD pair.
TEST_F(Extraction, LargeZlibEntryStreamsWholeOrCut) {
    std::string plain(kLargeEntry, '\0');
    std::mt19937 random(23);
    for (std::size_t i = 0; i < plain.size(); i += 64) {
        const auto word = static_cast<char>('a' + random() % 16);
        std::fill_n(plain.begin() + static_cast<std::ptrdiff_t>(i), 64 - random() % 32, word);
    }
    uLongf length = compressBound(plain.size());
    std::vector<uint8_t> packed(length);
    ASSERT_EQ(compress2(packed.data(), &length, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 1), Z_OK);
    packed.resize(length);
    const auto pair = BuildRfh({{"big", packed, 2, static_cast<int32_t>(kLargeEntry)}});
    WriteFile(dir / "x.rfd", pair.rfd);
    Open(dir / "x.rfd", "RFH/RFD");
    const int32_t stored = static_cast<int32_t>(packed.size()) + 4;
    EXPECT_TRUE(Extract(0, kLargeEntry, true, 2, stored) == plain);
    const std::string partial = Extract(0, kLargeEntry, false, 2, stored / 2);
    EXPECT_GT(partial.size(), kLargeEntry / 3);
    EXPECT_TRUE(partial == plain.substr(0, partial.size()));
    EXPECT_EQ(State().refusalReason.rfind("zlib stream is cut after ", 0), 0u) << State().refusalReason;
}

TEST_F(Extraction, PlainRanges) {
    std::string data(200, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
    WriteFile(dir / "a.pak", data);
    Open(dir / "a.pak", "Quake PAK");
    EXPECT_EQ(Extract(100, 10), data.substr(100, 10));
    EXPECT_EQ(Extract(0, 0), "");
    // Data past the end: the missing bytes are zeros, and the entry was not produced.
    EXPECT_EQ(Extract(195, 10, false), data.substr(195) + std::string(5, '\0'));
    EXPECT_EQ(Extract(300, 4, false), std::string(4, '\0'));
    EXPECT_EQ(State().refusalReason, "entry data runs past the end of the archive (4 bytes at 300, archive of 200 bytes)");
    EXPECT_EQ(Extract(-1, 4, false), "");
    EXPECT_FALSE(multiformat::ExtractEntry(dir / "no-folder/out", 0, 1, 0, 0));
}

TEST_F(Extraction, MtfEntriesByTheirHead) {
    const std::string archive = std::string("pad!")                           // 4 bytes before the first entry
                                + std::string("\xAF\xBE", 2) + std::string(10, '\0')  // compressed head at 4
                                + std::string("\x03" "ab" "\x02\x08", 5)            // stream: ababab
                                + std::string("\xAE\xBF" "plain bytes");           // a stored entry at 21
    WriteFile(dir / "a.mtf", archive);
    Open(dir / "a.mtf", "MTF");
    EXPECT_EQ(Extract(4, 6), "ababab");
    EXPECT_EQ(Extract(21, 13), "\xAE\xBFplain bytes");
    EXPECT_EQ(Extract(4, 7), "abababa");
    // An eighth byte needs a reference into the next entry's bytes, far before the start.
    EXPECT_EQ(Extract(4, 8, false).substr(0, 7), "abababa");
    EXPECT_EQ(State().refusalReason, "MTF stream is damaged or cut: it does not expand to the entry's 8 bytes");
    // The same compressed bytes in any other format are copied as they are.
    Open(dir / "a.mtf", "Quake PAK");
    EXPECT_EQ(Extract(4, 2), "\xAF\xBE");
}

}  // namespace
}  // namespace qrx::test
