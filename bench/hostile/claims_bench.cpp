// Listing small files whose headers claim 2^10 to 2^31 - 1 entries, through
// the plug-ins as a host does. The time per listing and the process's peak
// resident memory must not grow with the claim: a reader that allocates or
// loops by the claimed count shows here first. Peak memory is the process's
// high-water mark so far, so any claim that blew it up leaves every later
// row higher too.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "claim_fixtures.h"
#include "driver_loader.h"
#include "temp_dir.h"

namespace {

using namespace qrx::test;

double PeakRssKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss);  // KiB on Linux
}

void BM_ListHostileHeader(benchmark::State& state, const char* reader) {
    const claims::Case c = claims::Find(reader);
    if (!c.build) {
        state.SkipWithError("no such row");
        return;
    }
    TempDir dir;
    const claims::Files files = c.build(static_cast<uint64_t>(state.range(0)));
    for (const claims::File& file : files) WriteFile(dir / file.name, file.bytes);
    const std::string path = dir / files.front().name;
    Driver driver(c.driver);

    int32_t result = 0;
    for (auto _ : state) {
        result = driver.ReadFormat(path);
        for (int32_t i = 0; i < result; ++i) benchmark::DoNotOptimize(driver.GetEntryRecord());
        driver.CloseFormat();
    }
    state.counters["result"] = result;
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["peak_rss_kib"] = PeakRssKib();
}

void Claims(benchmark::internal::Benchmark* b) {
    for (int64_t claim : {int64_t{1} << 10, int64_t{1} << 16, int64_t{1} << 24, int64_t{0x7FFFFFFF}}) b->Arg(claim);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_ListHostileHeader, PAK, "PAK (64-byte records)")->Apply(Claims);
BENCHMARK_CAPTURE(BM_ListHostileHeader, GRP, "GRP")->Apply(Claims);
BENCHMARK_CAPTURE(BM_ListHostileHeader, RES, "RES")->Apply(Claims);
BENCHMARK_CAPTURE(BM_ListHostileHeader, PKR, "PKR (file count)")->Apply(Claims);
BENCHMARK_CAPTURE(BM_ListHostileHeader, GZP, "GZP")->Apply(Claims);
BENCHMARK_CAPTURE(BM_ListHostileHeader, UnrealExports, "Unreal package (exports)")->Apply(Claims);
BENCHMARK_CAPTURE(BM_ListHostileHeader, UnrealNames, "Unreal package (names)")->Apply(Claims);
BENCHMARK_CAPTURE(BM_ListHostileHeader, Zip64, "ZIP (ZIP64 end record counts)")->Apply(Claims);
BENCHMARK_CAPTURE(BM_ListHostileHeader, Zip64Sized, "ZIP (ZIP64 end record counts and directory size)")->Apply(Claims);

}  // namespace

BENCHMARK_MAIN();
