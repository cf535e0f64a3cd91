// Faults of the machine and of the input that are not races: a file system
// that fills up, an archive that shrinks while it is copied, names that leave
// nothing to write to or grow past the limit when numbered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "fault_support.h"
#include "gzp_fixture.h"
#include "run_command.h"
#include "temp_dir.h"

extern char** environ;

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBigEntry = 4 << 20;
constexpr const char* kSmallFileSystem = "size=1m";

// A fake archive text padded with data lines to at least size bytes.
std::string Padded(std::string text, std::size_t size) {
    if (text.size() < size) text.resize(size, 'p');
    return text;
}

std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_directory()) files.insert(fs::relative(e.path(), root).string());
    }
    return files;
}

CommandResult Qrx(const std::vector<std::string>& args, const fs::path& workDir) {
    return RunCommand(std::string(QRX_TEST_BIN_DIR) + "/qrx", WithFakeDrivers(args), workDir.string());
}

// A small tmpfs mounted for the test's life, when this machine lets us.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& at) : at_(at) {
        fs::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, kSmallFileSystem) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string why_;
};

TEST(FullFileSystem, AnEntryThatDoesNotFitFailsAndLeavesNothing) {
    struct Case {
        const char* what;
        std::string archive;
        std::vector<uint8_t> bytes;
        std::string entry;
    };
    const std::string plain = Padded("LIST - 0\nbig.bin|0|" + std::to_string(kBigEntry) + "\n", kBigEntry);
    const Case cases[] = {
        {"copied by qrx", "plain.fake", std::vector<uint8_t>(plain.begin(), plain.end()), "big.bin"},
        {"written by a driver", "stored.gzp", BuildGzp({StoredMember("big.bin", std::string(kBigEntry, 's'))}),
         "big.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        WriteFile(work / c.archive, c.bytes);
        SmallFileSystem small(work.path() / "out");
        if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (it needs root): " << small.why();
        const auto r = Qrx({"extract", "--quiet", "-o", "out", c.archive}, work.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.entry + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
        EXPECT_EQ(FilesBelow(work.path() / "out"), std::set<std::string>{});
        EXPECT_EQ(LeftoversIn(work.path() / "out"), std::vector<std::string>{});
    }
}

TEST(EntryFaults, ReportedForWhatTheyAre) {
    const std::string longName = std::string(251, 'n') + ".txt";  // 255 bytes, the most a name may have
    struct Case {
        const char* what;
        std::string archive;  // a fake archive's text
        int exitCode;
        std::string message;  // part of standard error ("" for none)
        std::set<std::string> files;
    };
    const Case cases[] = {
        {"an entry named . with data", "LIST - 0\n.|0|4\n", 1, ".: names no file to write to: not written", {}},
        {"an empty name", "LIST - 0\n|0|4\n", 0, "", {}},
        {"a name of qrx's private folders", "LIST / 0\n.qrx-1-abcdef/x|0|4\n.qrx-a|0|4\n", 1,
         ".qrx-1-abcdef/x: the name is kept for qrx's private folders: not written", {".qrx-a"}},
        {"a repeated name of 255 bytes", "LIST - 0\n" + longName + "|0|4\n" + longName + "|5|4\n", 0, "",
         {longName, std::string(249, 'n') + "~1.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        WriteFile(work / "a.fake", c.archive);
        const auto r = Qrx({"extract", "--quiet", "-o", "out", "a.fake"}, work.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.message.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        EXPECT_EQ(FilesBelow(work.path() / "out"), c.files);
    }
}

// qrx cat copies a plain entry to a pipe in chunks. The archive is cut while
// qrx waits to write the first chunk, so the next read finds its end.
TEST(EntryFaults, AnArchiveThatShrinksMidCopyIsSaidToHaveShrunk) {
    constexpr std::size_t kEntry = 3 << 20;
    constexpr std::size_t kFirstRead = 64 << 10;  // a pipe's room: qrx then waits in its first write
    TempDir work;
    const std::string archive = work / "shrink.fake";
    WriteFile(archive, Padded("LIST - 0\nbig|0|" + std::to_string(kEntry) + "\n", kEntry));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string program = std::string(QRX_TEST_BIN_DIR) + "/qrx";
    const std::string errPath = work / "err";
    const auto args = WithFakeDrivers({"cat", archive, "big"});
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);

    std::vector<char> buffer(kFirstRead);
    std::size_t got = 0;
    while (got < kFirstRead) {
        const ssize_t n = ::read(pipeFds[0], buffer.data() + got, kFirstRead - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(::truncate(archive.c_str(), 100), 0);
    while (::read(pipeFds[0], buffer.data(), buffer.size()) > 0) {
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadText(errPath), "qrx: big: the archive ended before the entry did (it shrank while being read)\n");
}

}  // namespace
}  // namespace qrx::test
