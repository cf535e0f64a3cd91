// A format lands with a row in the hostile-claims table (claim_fixtures.h),
// or this test names it: the row's honest file must be listed by the format.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "claim_fixtures.h"
#include "mf_in_process.h"
#include "registry.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

TEST(MultiformatClaims, EveryFormatHasAClaimsRow) {
    TempDir dir;
    std::set<std::string> claimed;
    int row = 0;
    for (const claims::Case& c : claims::Cases()) {
        if (std::string(c.driver) != "multiformat") continue;
        const std::filesystem::path folder = dir.path() / std::to_string(row++);
        std::filesystem::create_directories(folder);
        const claims::Files files = c.build(c.honest);
        for (const claims::File& file : files) WriteFile((folder / file.name).string(), file.bytes);
        claimed.insert(ListedBy((folder / files.front().name).string()));
    }
    for (const multiformat::Format* format : multiformat::Formats()) {
        EXPECT_TRUE(claimed.contains(std::string(format->name))) << format->name << " has no row in claim_fixtures.h";
    }
}

}  // namespace
}  // namespace qrx::test
