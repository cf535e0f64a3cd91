// LZSS expansion throughput on 64 MiB of output, beside a textbook decoder
// that keeps a separate 4096-byte window and gathers the whole output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "lzss.h"

namespace {

// Compares the library's LZSS expander with a plain reference decoder on one generated stream.
// MixedStream builds the stream once, and both timed benchmarks report speed by expanded bytes, so
// their figures compare directly. A separate single-pass check runs both decoders and reports an
// error if their outputs differ.
constexpr std::size_t kOutputSize = 64u << 20;

// A stream of mixed literals and references (about 40% literals, lengths
// 3..18 over the whole window), whose expansion is kOutputSize bytes.
struct Stream {
    std::vector<uint8_t> bytes;
    std::size_t expanded = 0;
};

const Stream& MixedStream() {
    static const Stream stream = [] {
        Stream s;
        // The fixed seed gives the same stream on every run.
        std::mt19937 random(7);
        std::size_t produced = 0;
        while (produced < kOutputSize) {
            // The flag byte comes before its eight items but is known only after them, so its
            // place is reserved here. An index is kept because push_back may move the storage.
            const std::size_t flagAt = s.bytes.size();
            s.bytes.push_back(0);
            uint8_t flags = 0;
            for (int k = 0; k < 8 && produced < kOutputSize; ++k) {
                if (random() % 10 < 4 || produced < 18) {
                    flags |= static_cast<uint8_t>(1u << k);
                    s.bytes.push_back(static_cast<uint8_t>('a' + random() % 26));
                    ++produced;
                } else {
                    // This is an absolute window position, not a distance back, so early
                    // references may hit slots still holding the initial spaces.
                    const unsigned pos = random() % 4096;
                    const unsigned length = 3 + random() % 16;
                    s.bytes.push_back(static_cast<uint8_t>(pos & 0xFF));
                    // Position ABC (hex) with length 10 is stored as BC A7.
                    s.bytes.push_back(static_cast<uint8_t>(((pos >> 4) & 0xF0) | (length - 3)));
                    produced += length;
                }
            }
            s.bytes[flagAt] = flags;
        }
        // The last reference can produce up to 17 bytes too many, so a decoder must cut it at this
        // size.
        s.expanded = kOutputSize;
        return s;
    }();
    return stream;
}

std::vector<uint8_t> Textbook(const std::vector<uint8_t>& in, std::size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    uint8_t window[4096];
    std::memset(window, ' ', sizeof window);
    unsigned r = 4078, flags = 0;
    std::size_t s = 0;
    while (out.size() < size && s < in.size()) {
        // The FF00 bits count the items: bit 8 stays set through seven shifts and clears on the
        // eighth, when the next flag byte is due.
        if (((flags >>= 1) & 256) == 0) flags = in[s++] | 0xFF00;
        if (flags & 1) {
            const uint8_t c = in[s++];
            out.push_back(c);
            // r is never reduced; the mask is enough, since unsigned wrap-around is a multiple of
            // 4096.
            window[r++ & 4095] = c;
        } else {
            unsigned i = in[s], j = in[s + 1];
            s += 2;
            i |= (j & 0xF0) << 4;
            // j is the length minus one, as the loop below includes it: a nibble of 7 gives 9,
            // hence 10 bytes.
            j = (j & 0x0F) + 2;
            for (unsigned k = 0; k <= j && out.size() < size; ++k) {
                const uint8_t c = window[(i + k) & 4095];
                out.push_back(c);
                // Writing before the next read lets a reference overlap its own output.
                window[r++ & 4095] = c;
            }
        }
    }
    return out;
}

// The driver's path: input pulled in chunks, output handed over in blocks
// (here only looked at, as a write would).
void BM_ExpandLzss(benchmark::State& state) {
    const Stream& s = MixedStream();
    for (auto _ : state) {
        // Reset for each iteration so that every pass reads the stream from its start.
        std::size_t used = 0;
        uint64_t seen = 0;
        qrx::gzp::ExpandLzss(
            [&](uint8_t* to, std::size_t room) {
                // Once the input is used up this comes to 0, and the reader returns 0 bytes.
                const std::size_t n = std::min(room, s.bytes.size() - used);
                std::memcpy(to, s.bytes.data() + used, n);
                used += n;
                return n;
            },
            s.expanded,
            [&](std::span<const uint8_t> block) {
                seen += block.back();
                return true;
            });
        benchmark::DoNotOptimize(seen);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.expanded));
}

void BM_TextbookReference(benchmark::State& state) {
    const Stream& s = MixedStream();
    for (auto _ : state) {
        auto out = Textbook(s.bytes, s.expanded);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.expanded));
}

// Both decoders must agree, or the comparison means nothing.
void BM_CheckSameOutput(benchmark::State& state) {
    const Stream& s = MixedStream();
    for (auto _ : state) {
        if (qrx::gzp::ExpandLzss(s.bytes, s.expanded).bytes != Textbook(s.bytes, s.expanded)) {
            state.SkipWithError("decoders disagree");
        }
    }
}

// Registered first, and one pass is enough because the stream never changes.
BENCHMARK(BM_CheckSameOutput)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandLzss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextbookReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
