// Every input the converters' fuzz target once broke them with, replayed
// exactly as the target ran it.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert_harness.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

TEST(ConvertFuzzRegressions, ReplayThroughTheTable) {
    const fs::path folder = fs::path(QRX_TEST_SOURCE_DIR) / "fuzz/regressions/convert";
    int replayed = 0;
    for (const auto& file : fs::directory_iterator(folder)) {
        SCOPED_TRACE(file.path().string());
        TempDir dir;
        const auto bytes = ReadFile(file.path().string());
        fuzz::RunConvertOnce(fuzz::ParseConvertCase(bytes), dir.path().string());
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no reproducer was replayed";
}

}  // namespace
}  // namespace qrx::test
