// qrx extract with hostile entry names: whatever the names say, every file
// lands inside the output folder and nothing else in the work folder changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "run_command.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_directory()) files.insert(fs::relative(e.path(), root).string());
    }
    return files;
}

TEST(HostileNames, NothingIsWrittenOutsideTheOutputFolder) {
    const std::string nul("nul\0inside", 10);
    const std::vector<std::string> names = {
        "..", "../up", "../../up2", "a/../../up3", "a\\..\\..\\up4", "/abs", "/etc/passwd", "\\\\server\\share\\x",
        "C:\\win\\x", "c:rel", "D:", nul, std::string(255, 'L'), "CON", "NUL.txt", "aux", "com1.dat", "LPT1",
        "dir/./x", "dir//y", ".", "./z", "...", "trailing/", "back\\slash", "\x01\x02\x1F", "\xE9t\xE9.txt"};
    TempDir work;
    std::string text = "LIST - 0\n";
    for (const auto& n : names) text += n + "|0|4\n";
    WriteFile(work / "h.fake", text);
    WriteFile(work / "sentinel", std::string("keep"));
    const std::set<std::string> before = FilesBelow(work.path());

    const auto r = RunCommand(std::string(QRX_TEST_BIN_DIR) + "/qrx",
                              {"--drivers", QRX_TEST_FAKE_DRIVERS, "extract", "-o", "out", "h.fake"},
                              work.path().string());
    EXPECT_EQ(r.exitCode, 1) << r.err;  // the climbing names are refused

    std::set<std::string> outside = FilesBelow(work.path());
    std::erase_if(outside, [](const std::string& f) { return f.rfind("out/", 0) == 0; });
    EXPECT_EQ(outside, before);
    EXPECT_EQ(ReadText(work / "sentinel"), "keep");
    const auto written = FilesBelow(work.path() / "out");
    for (const auto& f : written) {
        EXPECT_EQ(f.find(".."), f.find("..."));  // no ".." component survived
        EXPECT_EQ(f.find('\\'), std::string::npos) << f;
    }
    // Reserved device names of other systems are ordinary names here.
    EXPECT_TRUE(written.count("CON"));
    EXPECT_TRUE(written.count("NUL.txt"));
    EXPECT_TRUE(written.count("etc/passwd"));
    EXPECT_TRUE(written.count("win/x"));
    EXPECT_TRUE(written.count("nul_inside"));
    EXPECT_TRUE(written.count(std::string(255, 'L')));
    EXPECT_TRUE(written.count("\xC3\xA9t\xC3\xA9.txt"));
}

}  // namespace
}  // namespace qrx::test
