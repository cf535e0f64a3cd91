// The driver's set of listed member names: exact matches only, through the
// growth of its table and with names that differ only a little.
#include <gtest/gtest.h>

#include <string>

#include "name_set.h"

namespace qrx::test {
namespace {

TEST(ListedNames, FindsEveryAddedNameExactlyAndNothingElse) {
    qrx::zip::NameSet names;
    EXPECT_FALSE(names.Contains(""));
    for (int i = 0; i < 5000; ++i) names.Add("dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt");
    names.Add("dir0/file0.txt");  // a second time
    names.Add("");
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(names.Contains("dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt")) << i;
    }
    for (const char* other : {"DIR0/FILE0.TXT", "dir0/file0.tx", "dir0/file0.txt ", "dir1/file0.txt", "file0.txt",
                              "dir0/file5000.txt"}) {
        EXPECT_FALSE(names.Contains(other)) << other;
    }
    EXPECT_TRUE(names.Contains(""));
    names.Clear();
    EXPECT_FALSE(names.Contains("dir0/file0.txt"));
    names.Add("again.txt");
    EXPECT_TRUE(names.Contains("again.txt"));
}

}  // namespace
}  // namespace qrx::test
