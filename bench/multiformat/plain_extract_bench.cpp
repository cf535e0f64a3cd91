// Plain extraction of a 1 GiB entry through the driver: throughput, and the
// peak memory of the process, which chunked copying keeps small.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "driver_loader.h"
#include "qrx_file.h"
#include "temp_dir.h"

namespace {

using namespace qrx::test;

constexpr int64_t kEntrySize = int64_t{1} << 30;
constexpr int64_t kDataStart = 12;

// A PAK whose one entry is 1 GiB of zeros, held sparse on disk.
void WriteBigPak(const std::string& path) {
    std::string header = "PACK";
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>(v >> (8 * i)));
    };
    put32(static_cast<uint32_t>(kDataStart + kEntrySize));  // directory after the data
    put32(64);                                               // one record
    std::string record(56, '\0');
    record.replace(0, 7, "big.bin");
    const auto append32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) record.push_back(static_cast<char>(v >> (8 * i)));
    };
    append32(static_cast<uint32_t>(kDataStart));
    append32(static_cast<uint32_t>(kEntrySize));
    qrx::File out = qrx::File::Create(path);
    out.WriteAll(header.data(), header.size());
    if (::ftruncate(out.Handle(), kDataStart + kEntrySize) != 0) return;
    ::lseek(out.Handle(), 0, SEEK_END);
    out.WriteAll(record.data(), record.size());
}

// One archive for both benchmarks, read once beforehand so that both find it
// in the page cache.
const std::string& BigPak() {
    static TempDir dir;
    static const std::string path = [] {
        const std::string p = dir / "big.pak";
        WriteBigPak(p);
        const qrx::File in = qrx::File::OpenRead(p);
        std::vector<uint8_t> block(1 << 20);
        for (int64_t at = 0; at < in.Size(); at += static_cast<int64_t>(block.size())) {
            in.ReadAt(at, block.data(), block.size());
        }
        return p;
    }();
    return path;
}

int64_t PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ExtractPlain1GiB(benchmark::State& state) {
    Driver driver("multiformat");
    if (driver.ReadFormat(BigPak()) != 1) state.SkipWithError("listing failed");
    const Entry entry = driver.GetEntry();
    const int64_t before = PeakKiB();
    for (auto _ : state) {
        if (!driver.ExtractFile("/dev/null", entry)) state.SkipWithError("extraction failed");
    }
    driver.CloseFormat();
    state.SetBytesProcessed(state.iterations() * kEntrySize);
    state.counters["peak_rss_MiB"] = static_cast<double>(PeakKiB()) / 1024.0;
    state.counters["peak_growth_MiB"] = static_cast<double>(PeakKiB() - before) / 1024.0;
}
BENCHMARK(BM_ExtractPlain1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the same bytes read and written in 1 MiB blocks, as cp does.
void BM_ReadWriteLoop1GiB(benchmark::State& state) {
    const qrx::File in = qrx::File::OpenRead(BigPak());
    std::vector<uint8_t> block(1 << 20);
    for (auto _ : state) {
        qrx::File out(::open("/dev/null", O_WRONLY | O_CLOEXEC));  // Create takes regular files only
        for (int64_t done = 0; done < kEntrySize; done += static_cast<int64_t>(block.size())) {
            in.ReadAt(kDataStart + done, block.data(), block.size());
            out.WriteAll(block.data(), block.size());
        }
    }
    state.SetBytesProcessed(state.iterations() * kEntrySize);
}
BENCHMARK(BM_ReadWriteLoop1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
