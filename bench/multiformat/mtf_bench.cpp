// The MTF decoder against a plain byte loop producing the same output size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mtf_decoder.h"
#include "qrx_file.h"

namespace {

// About half literals, half back references of average length, like real
// game data; decodes to several MiB.
std::vector<uint8_t> Stream(std::size_t groups) {
    std::vector<uint8_t> stream;
    uint32_t seed = 12345;
    for (std::size_t g = 0; g < groups; ++g) {
        seed = seed * 1103515245u + 12345u;
        const uint8_t flags = g == 0 ? 0xFF : static_cast<uint8_t>(seed >> 16);
        stream.push_back(flags);
        for (int k = 0; k < 8; ++k) {
            seed = seed * 1103515245u + 12345u;
            if (flags & (1u << k)) {
                stream.push_back(static_cast<uint8_t>(seed >> 16));
            } else {
                const unsigned word = (((seed >> 20) % 32) << 10) | (1 + (seed >> 8) % 8);
                stream.push_back(static_cast<uint8_t>(word));
                stream.push_back(static_cast<uint8_t>(word >> 8));
            }
        }
    }
    return stream;
}

const std::vector<uint8_t>& TestStream() {
    static const std::vector<uint8_t> stream = Stream(400000);
    return stream;
}

std::size_t DecodedSize() {
    static const std::size_t size = qrx::multiformat::ExpandMtf(TestStream(), SIZE_MAX).bytes.size();
    return size;
}

void BM_MtfDecode(benchmark::State& state) {
    const std::size_t size = DecodedSize();
    for (auto _ : state) {
        auto out = qrx::multiformat::ExpandMtf(TestStream(), size);
        benchmark::DoNotOptimize(out.bytes.data());
        if (!out.complete) state.SkipWithError("incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_MtfDecode)->Unit(benchmark::kMillisecond);

// The path ExtractFile takes: input in 16 KiB blocks from a file, output in
// chunks to a file (here /dev/null, so the figure is the decoder's).
void BM_MtfDecodeFile(benchmark::State& state) {
    const std::size_t size = DecodedSize();
    char folder[] = "/tmp/qrx-mtf-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/stream";
    qrx::WriteWholeFile(path, TestStream());
    const qrx::File in = qrx::File::OpenRead(path);
    for (auto _ : state) {
        qrx::File out(::open("/dev/null", O_WRONLY | O_CLOEXEC));  // Create takes regular files only
        if (!qrx::multiformat::ExpandMtfFile(in, 0, static_cast<int64_t>(size), out)) state.SkipWithError("incomplete");
    }
    qrx::DeleteFile(path);
    ::rmdir(folder);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_MtfDecodeFile)->Unit(benchmark::kMillisecond);

// Reference: the same algorithm as a textbook loop, one push_back per byte.
std::vector<uint8_t> TextbookMtf(const std::vector<uint8_t>& in, std::size_t size) {
    std::vector<uint8_t> out;
    std::size_t i = 0;
    while (out.size() < size && i < in.size()) {
        const uint8_t flags = in[i++];
        for (int k = 0; k < 8 && out.size() < size; ++k) {
            if (flags & (1u << k)) {
                if (i >= in.size()) return out;
                out.push_back(in[i++]);
                continue;
            }
            if (i + 1 >= in.size()) return out;
            const unsigned word = in[i] | (static_cast<unsigned>(in[i + 1]) << 8);
            i += 2;
            const std::size_t distance = word & 0x3FF;
            const std::size_t length = (word >> 10) + 3;
            if (distance == 0 || distance > out.size()) return out;
            for (std::size_t j = 0; j < length && out.size() < size; ++j) out.push_back(out[out.size() - distance]);
        }
    }
    return out;
}

void BM_TextbookMtf(benchmark::State& state) {
    const std::size_t size = DecodedSize();
    for (auto _ : state) {
        auto out = TextbookMtf(TestStream(), size);
        benchmark::DoNotOptimize(out.data());
        if (out.size() != size) state.SkipWithError("incomplete");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TextbookMtf)->Unit(benchmark::kMillisecond);

// Lower bound: append the same number of bytes one at a time, each copied from
// a fixed distance back, with no flags and no input to read.
void BM_PlainByteLoop(benchmark::State& state) {
    const std::size_t size = DecodedSize();
    for (auto _ : state) {
        std::vector<uint8_t> out;
        out.reserve(size);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(i));
        while (out.size() < size) out.push_back(out[out.size() - 8]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_PlainByteLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
