// qrx when standard output fails: into a full device every subcommand
// exits 1 with one message, and a reader that went away ends the program
// (by SIGPIPE, as other tools end, or with exit 1 where SIGPIPE is ignored).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "gzp_fixture.h"
#include "temp_dir.h"

extern char** environ;

namespace qrx::test {
namespace {

const std::string kFull = "qrx: cannot write to standard output: No space left on device\n";

struct Outcome {
    bool signalled = false;
    int code = -1;  // the exit code, or the signal when signalled
    std::string err;
};

// Runs qrx in folder with standard output on outFd. SIGPIPE is set to its
// default action in the child unless the caller ignores it around the call.
Outcome RunQrx(const TempDir& folder, std::vector<std::string> args, int outFd, bool defaultSigpipe = true) {
    args.insert(args.begin(), {"--drivers", QRX_TEST_FAKE_DRIVERS});
    const std::string program = std::string(QRX_TEST_BIN_DIR) + "/qrx";
    const TempDir capture;
    const std::string errPath = capture / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (defaultSigpipe) {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &pipeOnly);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.signalled = WIFSIGNALED(status);
    outcome.code = outcome.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    outcome.err = ReadText(errPath);
    return outcome;
}

// A listing of many entries: the fake driver's text format, one line each.
std::string ManyEntries(int count) {
    std::string text = "LIST / 0\n";
    for (int i = 0; i < count; ++i) text += "entry" + std::to_string(i) + ".dat|0|1\n";
    return text;
}

class StdoutFaults : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
        WriteFile(dir / "game.gzp", BuildGzp({StoredMember("readme.txt", "hello, world\n")}));
        WriteFile(dir / "big.fake", ManyEntries(20000));
    }
    TempDir dir;
};

TEST_F(StdoutFaults, EverySubcommandFailsOnceIntoAFullDevice) {
    const std::vector<std::vector<std::string>> commands = {
        {"drivers"},
        {"drivers", "--json"},
        {"identify", "game.gzp"},
        {"identify", "--json", "game.gzp"},
        {"list", "game.gzp"},
        {"list", "--json", "game.gzp"},
        {"list", "big.fake"},
        {"list", "--json", "big.fake"},  // far more than one buffer of output
        {"extract", "-o", "out", "game.gzp"},  // the entries are written; the summary is not
        {"cat", "game.gzp", "readme.txt"},
        {"--help"},
        {"list", "--help"},
        {"--version"},
    };
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const auto& args : commands) {
        const std::string what = args[0] + (args.size() > 1 ? " " + args[1] : "");
        const Outcome r = RunQrx(dir, args, full);
        EXPECT_FALSE(r.signalled) << what;
        EXPECT_EQ(r.code, 1) << what;
        if (args[0] == "cat") {
            // The entry copy reports its own failure, naming the entry.
            EXPECT_TRUE(r.err.ends_with(": No space left on device\n")) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        } else {
            EXPECT_EQ(r.err, kFull) << what;
        }
    }
    ::close(full);
    EXPECT_EQ(ReadText(dir / "out/readme.txt"), "hello, world\n");
}

TEST_F(StdoutFaults, AReaderThatWentAwayEndsTheProgram) {
    for (const bool ignorePipe : {false, true}) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);  // nobody will read: the first write fails
        const auto previous = ignorePipe ? std::signal(SIGPIPE, SIG_IGN) : SIG_DFL;
        const Outcome r = RunQrx(dir, {"list", "--json", "big.fake"}, ends[1], !ignorePipe);
        if (ignorePipe) std::signal(SIGPIPE, previous);
        ::close(ends[1]);
        if (ignorePipe) {
            EXPECT_FALSE(r.signalled);
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "qrx: cannot write to standard output: Broken pipe\n");
        } else {
            EXPECT_TRUE(r.signalled);
            EXPECT_EQ(r.code, SIGPIPE);
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace
}  // namespace qrx::test
