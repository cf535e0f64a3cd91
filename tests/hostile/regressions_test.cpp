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

// The console tools' reproducers are replayed by their own fuzz targets,
// the converters' by tests/convert.
bool IsToolFolder(const std::string& name) {
    return name == "langcompare" || name == "lookcompiler" || name == "convert";
}

// Every folder below fuzz/regressions names a driver plug-in (or a tool) and
// holds at least one reproducer, and every reproducer runs through its
// plug-in: a folder renamed, emptied or moved fails here instead of passing
// with nothing replayed.
TEST(FuzzRegressions, ReplayThroughThePlugins) {
    const fs::path root = QRX_TEST_REGRESSIONS_DIR;
    ASSERT_TRUE(fs::is_directory(root)) << root;
    int replayed = 0;
    for (const auto& driverDir : fs::directory_iterator(root)) {
        if (!driverDir.is_directory()) continue;
        const std::string driverName = driverDir.path().filename().string();
        if (IsToolFolder(driverName)) continue;
        SCOPED_TRACE(driverName);
        ASSERT_TRUE(fs::exists(DriverDir() + "/" + driverName + ".so")) << "a folder of reproducers for no plug-in";
        Driver driver(driverName);
        const fuzz::Exports exports{reinterpret_cast<IsFormatFn>(driver.Symbol("IsFormat")),
                                    reinterpret_cast<ReadFormatFn>(driver.Symbol("ReadFormat")),
                                    reinterpret_cast<GetEntryFn>(driver.Symbol("GetEntry")),
                                    reinterpret_cast<ExtractFileFn>(driver.Symbol("ExtractFile")),
                                    reinterpret_cast<CloseFormatFn>(driver.Symbol("CloseFormat"))};
        int ofThisDriver = 0;
        for (const auto& file : fs::directory_iterator(driverDir)) {
            TempDir dir;
            const auto bytes = ReadFile(file.path().string());
            SCOPED_TRACE(file.path().string());
            fuzz::RunOnce(exports, fuzz::ParseInput(bytes), dir.path().string());
            ++ofThisDriver;
        }
        EXPECT_GT(ofThisDriver, 0) << "an empty folder of reproducers";
        replayed += ofThisDriver;
    }
    EXPECT_GT(replayed, 0) << "no reproducer was replayed";
    RecordProperty("replayed", replayed);
}

}  // namespace
}  // namespace qrx::test
