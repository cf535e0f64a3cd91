// The bundled samples are exactly what the generator makes today.
#include <gtest/gtest.h>

#include "run_command.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

TEST(Samples, MatchTheirGenerator) {
    TempDir dir;
    const auto r = RunCommand(std::string(QRX_TEST_BIN_DIR) + "/../tests/make_samples", {dir.path().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"demo.gzp"}) {
        EXPECT_EQ(ReadFile(dir / name), ReadFile(std::string(QRX_TEST_SOURCE_DIR) + "/samples/" + name)) << name;
    }
}

}  // namespace
}  // namespace qrx::test
