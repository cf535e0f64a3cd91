// qrx stopped in the middle of an entry. An interrupt removes what it was
// making and exits 128 + the signal; after SIGKILL, which nothing can catch,
// the next run into the folder removes the dead run's private folder and
// writes the entry whole. A folder of a run still alive is never touched.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "fault_support.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kEntrySize = 8 << 20;

// A fake archive whose one entry, maps/big.bsp, the driver writes itself:
// the whole file, header line included.
std::string BigArchive(const fs::path& dir) {
    std::string text = "LIST / 1\nmaps/big.bsp|0|" + std::to_string(kEntrySize) + "\n";
    text.resize(kEntrySize, 'b');
    WriteFile((dir / "big.fake").string(), text);
    return text;
}

class Interrupted : public ::testing::Test {
protected:
    TempDir work;
    fs::path hold() const { return work.path() / "big.fake.hold"; }
    fs::path held() const { return work.path() / "big.fake.held"; }
    fs::path out() const { return work.path() / "out"; }
    // Starts an extraction that stops half way through the entry.
    std::unique_ptr<Background> StartHeld() {
        WriteFile(hold().string(), std::string());
        auto run = std::make_unique<Background>(WithFakeDrivers({"extract", "--quiet", "-o", "out", "big.fake"}),
                                                work.path());
        EXPECT_TRUE(WaitForFile(held())) << run->err();
        return run;
    }
};

TEST_F(Interrupted, SignalsRemoveTheUnfinishedEntryAndExitWithTheirCode) {
    BigArchive(work.path());
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& [signal, code] : signals) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(held());
        auto run = StartHeld();
        ASSERT_EQ(LeftoversIn(out()).size(), 1u);  // the half-written entry is in it
        ::kill(run->pid(), signal);
        EXPECT_EQ(run->Wait(), code);
        EXPECT_FALSE(fs::exists(out() / "maps/big.bsp"));
        EXPECT_EQ(LeftoversIn(out()), std::vector<std::string>{});
    }
}

// qrx cat makes a driver's entry in a private folder of TMPDIR.
TEST_F(Interrupted, CatRemovesItsPrivateFolderWhenDoneOrInterrupted) {
    BigArchive(work.path());
    const fs::path temp = work.path() / "tmp";
    fs::create_directories(temp);
    const char* saved = std::getenv("TMPDIR");
    const std::string savedText = saved ? saved : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    const std::vector<std::string> cat = WithFakeDrivers({"cat", "big.fake", "maps/big.bsp"});

    Background done(cat, work.path());
    EXPECT_EQ(done.Wait(), 0) << done.err();
    EXPECT_EQ(LeftoversIn(temp), std::vector<std::string>{});

    WriteFile(hold().string(), std::string());
    Background interrupted(cat, work.path());
    EXPECT_TRUE(WaitForFile(held())) << interrupted.err();
    EXPECT_EQ(LeftoversIn(temp).size(), 1u);
    ::kill(interrupted.pid(), SIGINT);
    EXPECT_EQ(interrupted.Wait(), 130);
    EXPECT_EQ(LeftoversIn(temp), std::vector<std::string>{});
    if (saved) {
        ::setenv("TMPDIR", savedText.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

TEST_F(Interrupted, AfterSigkillTheNextRunClearsUpAndWritesTheWholeEntry) {
    const std::string whole = BigArchive(work.path());
    auto run = StartHeld();
    ::kill(run->pid(), SIGKILL);
    EXPECT_EQ(run->Wait(), 128 + SIGKILL);
    ASSERT_EQ(LeftoversIn(out()).size(), 1u);  // what SIGKILL leaves
    EXPECT_FALSE(fs::exists(out() / "maps/big.bsp"));

    fs::remove(hold());
    Background again(WithFakeDrivers({"extract", "--quiet", "-o", "out", "big.fake"}), work.path());
    EXPECT_EQ(again.Wait(), 0) << again.err();
    EXPECT_EQ(ReadText((out() / "maps/big.bsp").string()), whole);
    EXPECT_EQ(LeftoversIn(out()), std::vector<std::string>{});
}

TEST_F(Interrupted, ALiveRunKeepsItsFolderWhileAnotherRunClearsUp) {
    const std::string whole = BigArchive(work.path());
    WriteFile((work / "small.fake"), std::string("LIST - 0\nsmall.txt|0|4\n"));
    auto first = StartHeld();
    const auto folders = LeftoversIn(out());
    ASSERT_EQ(folders.size(), 1u);

    Background second(WithFakeDrivers({"extract", "--quiet", "-o", "out", "small.fake"}), work.path());
    EXPECT_EQ(second.Wait(), 0) << second.err();
    EXPECT_EQ(ReadText((out() / "small.txt").string()), "LIST");
    EXPECT_EQ(LeftoversIn(out()), folders);

    fs::remove(hold());
    EXPECT_EQ(first->Wait(), 0) << first->err();
    EXPECT_EQ(ReadText((out() / "maps/big.bsp").string()), whole);
    EXPECT_EQ(LeftoversIn(out()), std::vector<std::string>{});
}

// Threads copying plain entries, or placing what a driver made, go on while
// the interrupt is handled: still no private folder is left, and every file
// the run leaves is whole.
TEST_F(Interrupted, ThreadsWritingEntriesLeaveOnlyWholeFiles) {
    constexpr int kEntries = 20000;
    constexpr int kEntrySize = 64;
    constexpr int kOffsets = 1000;  // entries share the first bytes of the archive
    for (const char* header : {"LIST / 0\n", "LIST / 1\n"}) {  // the host copies them; the driver writes them
        SCOPED_TRACE(header);
        fs::remove_all(out());
        std::string text = header;
        for (int i = 0; i < kEntries; ++i) {
            text += 'f';
            text += std::to_string(i % 16);
            text += "/e";
            text += std::to_string(i);
            text += '|';
            text += std::to_string(i % kOffsets);
            text += '|';
            text += std::to_string(kEntrySize);
            text += '\n';
        }
        WriteFile((work / "many.fake"), text);
        Background run(WithFakeDrivers({"extract", "--quiet", "-j", "4", "-o", "out", "many.fake"}), work.path());
        ASSERT_TRUE(WaitForFile(out() / "f0/e0")) << run.err();
        ::kill(run.pid(), SIGINT);
        const int code = run.Wait();
        EXPECT_TRUE(code == 130 || code == 0) << code << ": " << run.err();  // it may have finished first
        EXPECT_EQ(LeftoversIn(out()), std::vector<std::string>{});
        int files = 0;
        for (const auto& e : fs::recursive_directory_iterator(out())) {
            if (e.is_directory()) continue;
            const std::string name = e.path().filename().string();
            const int i = std::stoi(name.substr(1));
            EXPECT_EQ(ReadText(e.path().string()), text.substr(i % kOffsets, kEntrySize)) << name;
            ++files;
        }
        EXPECT_GT(files, 0);
    }
}

}  // namespace
}  // namespace qrx::test
