#include <gtest/gtest.h>

#include <vector>

#include "reader.h"

namespace qrx::multiformat {
namespace {

std::vector<int> reported;
void Record(uint8_t percent) { reported.push_back(percent); }

// ProgressSteps reports exactly what ProgressEach does for i = 1 .. count,
// whether the share changes at every entry, at a half, or seldom.
TEST(ProgressSteps, GivesEachEntrysShare) {
    const PercentCallback saved = State().percent;
    State().percent = Record;
    for (const int64_t count : {1, 2, 3, 7, 8, 40, 199, 200, 201, 1000, 65000}) {
        reported.clear();
        for (int64_t i = 1; i <= count; ++i) ProgressEach(i, count);
        const std::vector<int> each = reported;
        reported.clear();
        ProgressSteps steps(count);
        for (int64_t i = 1; i <= count; ++i) steps.Next();
        ASSERT_EQ(reported, each) << count;
    }
    State().percent = saved;
}

}  // namespace
}  // namespace qrx::multiformat
