// Listing a Quake PAK of 200 000 entries through the driver, as a host does.
#include <benchmark/benchmark.h>

#include "driver_loader.h"
#include "multiformat_fixtures.h"
#include "temp_dir.h"

namespace {

using namespace qrx::test;

// Writes a PAK of one-byte members to a temporary folder, then times a full listing: open, fetch
// one record per reported entry, close. Building the file and loading the driver stay outside the
// timed loop.
void BM_ListPak(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    TempDir dir;
    std::vector<PakMember> members;
    members.reserve(count);
    for (std::size_t i = 0; i < count; ++i) members.push_back({"maps/entry" + std::to_string(i) + ".bsp", "x"});
    WriteFile(dir / "big.pak", BuildPak(members));
    Driver driver("multiformat");
    for (auto _ : state) {
        const int32_t listed = driver.ReadFormat(dir / "big.pak", 1);
        for (int32_t i = 0; i < listed; ++i) benchmark::DoNotOptimize(driver.GetEntryRecord());
        driver.CloseFormat();
        // A failed or short listing would look fast, so a wrong count is reported as an error.
        if (listed != static_cast<int32_t>(count)) state.SkipWithError("listing failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_ListPak)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
