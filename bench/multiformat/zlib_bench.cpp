// Extracting a zlib-compressed RFH/RFD entry through the driver, against
// zlib's own uncompress of the same stream into memory.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "driver_loader.h"
#include "multiformat_fixtures.h"
#include "temp_dir.h"

namespace {

using namespace qrx::test;

constexpr std::size_t kEntrySize = 32 * 1024 * 1024;

// Text-like data that compresses about 3:1.
std::vector<uint8_t> Plain() {
    std::vector<uint8_t> data(kEntrySize);
    uint32_t seed = 99;
    // The seed is fixed, so each run compresses the same bytes. Taking (seed >> 16) % 16 gives 0
    // to 15, hence the letters 'a' to 'p'.
    for (std::size_t i = 0; i < data.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>('a' + (seed >> 16) % 16);
    }
    return data;
}

std::vector<uint8_t> Packed(const std::vector<uint8_t>& plain) {
    // compress reads length as the room in out and overwrites it with the bytes it wrote.
    // compressBound gives the worst case, and the resize below then trims the unused tail.
    uLongf length = compressBound(plain.size());
    std::vector<uint8_t> out(length);
    compress(out.data(), &length, plain.data(), plain.size());
    out.resize(length);
    return out;
}

// Members are initialised in order before the constructor body runs, so dir and packed are ready
// when the archive pair is written. packed stays in memory for the uncompress baseline.
struct Fixture {
    TempDir dir;
    std::vector<uint8_t> packed = Packed(Plain());
    Fixture() {
        const auto pair = BuildRfh({{"big.bin", packed, 2, static_cast<int32_t>(kEntrySize)}});
        WriteFile(dir / "x.rfh", pair.rfh);
        WriteFile(dir / "x.rfd", pair.rfd);
    }
};

// Built on the first call and shared by both benchmarks, so the 32 MiB are generated and
// compressed once.
Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void BM_ExtractZlibEntry(benchmark::State& state) {
    Driver driver("multiformat");
    if (driver.ReadFormat(Data().dir / "x.rfh") != 1) state.SkipWithError("listing failed");
    const Entry entry = driver.GetEntry();
    for (auto _ : state) {
        // Written to /dev/null, so the figure is the inflate's, not the disk's.
        if (!driver.ExtractFile("/dev/null", entry)) state.SkipWithError("extraction failed");
    }
    driver.CloseFormat();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntrySize));
}
BENCHMARK(BM_ExtractZlibEntry)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state) {
    const auto& packed = Data().packed;
    std::vector<uint8_t> out(kEntrySize);
    for (auto _ : state) {
        // Reset in every round, because uncompress takes the capacity from length and replaces it
        // with the decoded size.
        uLongf length = out.size();
        if (uncompress(out.data(), &length, packed.data(), packed.size()) != Z_OK) state.SkipWithError("uncompress");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntrySize));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
