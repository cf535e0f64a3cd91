// Listing and closing, accepted or refused, ten thousand times over, must
// leave the process with the descriptors it had.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver_loader.h"
#include "gzp_fixture.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

constexpr int kCycles = 10000;

// The iterator's own descriptor on /proc/self/fd is counted too. It adds the same to both counts,
// so comparing them stays exact.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

struct Case {
    const char* driver;
    const char* name;
    std::vector<uint8_t> bytes;
};

TEST(Descriptors, ReadFormatCloseFormatCyclesLeakNothing) {
    TempDir dir;
    auto badGzp = BuildGzp({StoredMember("a", "b")});
    // Only the first byte differs from a well-formed archive, which sends the same driver down its
    // refusal path.
    badGzp[0] = 0;
    std::vector<Case> cases = {
        {"gzpdriver", "good.gzp", BuildGzp({StoredMember("a", "1"), StoredMember("b", "2")})},
        {"gzpdriver", "bad.gzp", badGzp},
        {"multiformat", "good.pak", ByteWriter().str("PACK").u32(12).u32(0).bytes()},
        {"multiformat", "bad.gob", ByteWriter().str("ABCD").zeros(8).bytes()},
        {"multiformat", "none.rfh", ByteWriter().zeros(16).bytes()},  // companion missing
        {"unrealpkg", "bad.u", ByteWriter().u32(0x9E2A83C1).zeros(60).bytes()},
        {"zipwrap", "bad.zip", ByteWriter().str("PK\x03\x04").zeros(30).bytes()},
    };
    for (const auto& c : cases) {
        // A driver that was not built is skipped without a message, so a pass does not prove that
        // each row ran.
        if (!fs::exists(DriverDir() + "/" + c.driver + ".so")) continue;
        Driver driver(c.driver);
        const std::string path = dir / c.name;
        WriteFile(path, c.bytes);
        driver.ReadFormat(path);  // warm up: first calls may open lasting handles (libraries)
        driver.CloseFormat();
        // Counted with the driver loaded and the file closed, so even one descriptor lost over all
        // the cycles breaks the equality below.
        const std::size_t before = OpenDescriptors();
        for (int i = 0; i < kCycles; ++i) {
            const int32_t n = driver.ReadFormat(path);
            // A refused file gives a negative n, so no entry is taken and CloseFormat follows
            // directly; it must release what a failed ReadFormat opened as well.
            for (int32_t k = 0; k < n; ++k) driver.GetEntry();
            driver.CloseFormat();
        }
        EXPECT_EQ(OpenDescriptors(), before) << c.driver << " " << c.name;
    }
}

}  // namespace
}  // namespace qrx::test
