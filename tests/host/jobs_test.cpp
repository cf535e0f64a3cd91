// Extraction on one thread and on many: the same files, names, messages,
// order and exit code, whatever -j says.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "qrx_fixture.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargeEntry = 3 << 19;  // over the size read whole: copied by range
constexpr std::size_t kArchiveSize = kLargeEntry + 4096;

// A fake archive (header line, entry lines, data lines) whose entries fail,
// clash and race in every way a run in threads could get out of order.
std::string Archive(const char* header) {
    std::string text = header;
    text += "a|0|4\n";                // a file ...
    text += "a/b|5|3\n";              // ... then a folder of its name: not a folder
    text += "c/d|60|3\n";             // a folder ...
    text += "c|61|2\n";               // ... then a file of its name: exists
    text += "dir/x.txt|10|10\n";      // two of one name: the second is numbered
    text += "dir/x.txt|20|10\n";
    text += "DIR/x.txt|30|5\n";       // another folder on a case-sensitive system
    text += "dir/existing|40|5\n";    // there before the run
    text += "../evil|0|1\n";          // refused
    text += "|0|0\n";                 // no name: skipped
    text += ".qrx-1-abcdef/x|0|4\n";  // refused: the private folders' names
    text += "beyond|0|99999999\n";    // past the end
    text += "big/large.bin|3|" + std::to_string(kLargeEntry) + "\n";
    for (int i = 0; i < 400; ++i) {  // many small neighbours in interleaved folders
        text += 'm';
        text += std::to_string(i % 7);
        text += "/e";
        text += std::to_string(i);
        text += ".bin|";
        text += std::to_string(100 + 37 * i);
        text += '|';
        text += std::to_string(i % 50);
        text += '\n';
    }
    for (int i = 0; i < 3; ++i) {  // one name in several folders, each its own bytes
        text += 'n';
        text += std::to_string(i);
        text += "/same|";
        text += std::to_string(7100 + 10 * i);
        text += '|';
        text += std::to_string(3 + i);
        text += '\n';
    }
    for (const char c : {'p', 'q'}) {  // names too long to hand a driver as they are
        text += std::string(252, c);
        text += '|';
        text += std::to_string(7200 + c);
        text += "|6\n";
    }
    text += "made/nothing|-2|0\n";  // a driver that makes no file: an empty one is made
    text += "late/x|7000|9\n";
    text += "m3|7001|4\n";  // a file named as a folder made long before
    while (text.size() < kArchiveSize) {
        text += "data line ";
        text += std::to_string(text.size());
        text += '\n';
    }
    return text;
}

// Every file and folder below root, with the files' contents.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        tree[name] = e.is_directory() ? "<folder>" : ReadText(e.path().string());
    }
    return tree;
}

TEST_F(Qrx, AnyNumberOfJobsGivesTheSameRun) {
    const std::pair<const char*, const char*> archives[] = {
        {"plain.fake", "LIST / 0\n"},   // the host copies the entries
        {"driver.fake", "LIST / 1\n"},  // the driver writes them
    };
    for (const auto& [name, header] : archives) {
        SCOPED_TRACE(name);
        WriteText(name, Archive(header));
        struct Run {
            CommandResult first;
            CommandResult again;  // over the first run's files, replacing them
            std::map<std::string, std::string> tree;
        };
        std::map<std::string, Run> runs;
        for (const std::string jobs : {"1", "8"}) {
            const std::string out = "out";
            fs::remove_all(dir.path() / out);
            fs::create_directories(dir.path() / out / "dir");
            WriteFile((dir.path() / out / "dir/existing").string(), std::string("mine"));
            Run& run = runs[jobs];
            run.first = this->Run({"extract", "-v", "-j", jobs, "-o", out, name});
            run.again = this->Run({"extract", "-v", "--overwrite", "--jobs", jobs, "-o", out, name});
            run.tree = Tree(dir.path() / out);
        }
        const Run& one = runs["1"];
        const Run& many = runs["8"];
        EXPECT_EQ(one.first.exitCode, 1);
        EXPECT_NE(one.first.err.find("a/b: cannot enter folder a: not a folder"), std::string::npos) << one.first.err;
        EXPECT_NE(one.first.err.find("beyond: "), std::string::npos) << one.first.err;
        EXPECT_EQ(one.tree.at("dir/x~1.txt").size(), 10u);
        EXPECT_EQ(one.tree.at("big/large.bin").size(), kLargeEntry);
        EXPECT_EQ(one.tree.at("c"), "<folder>");
        EXPECT_EQ(one.tree.at("m3"), "<folder>");
        EXPECT_EQ(one.tree.count("dir/existing"), 1u);
        const std::string text = Archive(header);
        for (int i = 0; i < 3; ++i) {
            const std::string same = 'n' + std::to_string(i) + "/same";
            EXPECT_EQ(one.tree.at(same), text.substr(7100 + 10 * i, 3 + i)) << same;
        }
        for (const char c : {'p', 'q'}) EXPECT_EQ(one.tree.at(std::string(252, c)), text.substr(7200 + c, 6));

        EXPECT_EQ(many.first.exitCode, one.first.exitCode);
        EXPECT_EQ(many.first.out, one.first.out);
        EXPECT_EQ(many.first.err, one.first.err);
        EXPECT_EQ(many.again.exitCode, one.again.exitCode);
        EXPECT_EQ(many.again.out, one.again.out);
        EXPECT_EQ(many.again.err, one.again.err);
        EXPECT_EQ(many.tree, one.tree);
    }
}

TEST_F(Qrx, JobsMustBeAPositiveNumber) {
    WriteText("p.fake", "LIST / 0\na|0|4\n");
    for (const char* jobs : {"0", "-2", "many"}) {
        EXPECT_EQ(Run({"extract", "-j", jobs, "-o", "out", "p.fake"}).exitCode, 2) << jobs;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace qrx::test
