// Every input the fuzzers once broke a driver with, replayed through the
// built plug-in exactly as the fuzz target ran it.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver_loader.h"
#include "harness.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

TEST(FuzzRegressions, ReplayThroughThePlugins) {
    const fs::path root = QRX_TEST_REGRESSIONS_DIR;
    int replayed = 0;
    for (const auto& driverDir : fs::directory_iterator(root)) {
        if (!driverDir.is_directory()) continue;
        const std::string driverName = driverDir.path().filename().string();
        const std::string plugin = DriverDir() + "/" + driverName + ".so";
        if (!fs::exists(plugin)) continue;  // the tool readers are replayed by their own targets
        Driver driver(driverName);
        const fuzz::Exports exports{reinterpret_cast<IsFormatFn>(driver.Symbol("IsFormat")),
                                    reinterpret_cast<ReadFormatFn>(driver.Symbol("ReadFormat")),
                                    reinterpret_cast<GetEntryFn>(driver.Symbol("GetEntry")),
                                    reinterpret_cast<ExtractFileFn>(driver.Symbol("ExtractFile")),
                                    reinterpret_cast<CloseFormatFn>(driver.Symbol("CloseFormat"))};
        for (const auto& file : fs::directory_iterator(driverDir)) {
            TempDir dir;
            const auto bytes = ReadFile(file.path().string());
            SCOPED_TRACE(file.path().string());
            fuzz::RunOnce(exports, fuzz::ParseInput(bytes), dir.path().string());
            ++replayed;
        }
    }
    RecordProperty("replayed", replayed);
}

}  // namespace
}  // namespace qrx::test
