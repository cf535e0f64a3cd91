/*
 * Starts the server as a child process with its standard output on a pipe, and takes the port and
 * token from the first line it prints. The constructor blocks until that line ends or the pipe
 * closes, so the accessors are settled once it returns. pid_ tells whether there is still a child
 * to stop: Stop signals it, reaps it and clears pid_, and the destructor falls back on Stop with
 * SIGKILL.
 */
#include "serve_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace qrx::test {

ServeProcess::ServeProcess(const std::vector<std::string>& args, const std::string& workDir) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy onto descriptor 1 must come before the closes, which drop both original pipe ends
    // in the child.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    const std::string program = std::string(QRX_TEST_BIN_DIR) + "/qrx";
    std::vector<std::string> all = {program, "serve", "--no-open"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next; while it stayed open, a child that exits without
    // printing would leave the read loop waiting forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + program);
    }
    // The address is the first line; the server prints nothing else there.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line_ += c;
    ::close(out[0]);
    static const std::regex kAddress(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
    std::smatch m;
    // The whole line has to match; otherwise port_ stays 0 and token_ empty, while line_ keeps the
    // text for a failure message.
    if (std::regex_match(line_, m, kAddress)) {
        port_ = std::atoi(m[1].str().c_str());
        token_ = m[2];
    }
}

ServeProcess::~ServeProcess() {
    if (pid_ > 0) Stop(SIGKILL);
}

int ServeProcess::Stop(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // A second Stop, or the destructor, now finds no child and cannot signal a reused process id.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qrx::test
