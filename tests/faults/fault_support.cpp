/*
 * Starts the qrx program as a child process, waits for it or for files it makes within a time
 * limit, and runs a second process that races it for names in a folder. A run's standard error
 * goes to a file of its own, so it can be read back after the process has gone. Both process
 * classes hold a child's pid and kill and reap it on destruction. The racing process reports over
 * a pipe once its watches are set, so its constructor returns only when the race can begin.
 */
#include "fault_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

#include "temp_dir.h"

extern char** environ;

namespace qrx::test {

namespace fs = std::filesystem;

namespace {

// Bounds on waiting, so that a hang fails the test instead of stalling it.
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr auto kWaitBound = std::chrono::seconds(60);
constexpr uid_t kNobody = 65534;

std::atomic<int> gRuns{0};

}  // namespace

// The option goes in front of the subcommand: {"cat", "a"} becomes {"--drivers", folder, "cat",
// "a"}.
std::vector<std::string> WithFakeDrivers(std::vector<std::string> args) {
    args.insert(args.begin(), {"--drivers", QRX_TEST_FAKE_DRIVERS});
    return args;
}

Background::Background(const std::vector<std::string>& args, const fs::path& workDir) {
    // The counter keeps runs sharing a workDir from truncating each other's file.
    errPath_ = workDir / ("qrx-stderr-" + std::to_string(++gRuns));
    const std::string program = std::string(QRX_TEST_BIN_DIR) + "/qrx";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added, so errPath_ is opened before the directory changes; a
    // relative workDir would otherwise be applied twice.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Signals the test runner was started ignoring (as background jobs and
    // nohup are) must reach qrx as they would from a terminal.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A blocked signal stays blocked across exec, so the mask is emptied as well as the handlers
    // reset.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn ignores both signal sets.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start qrx");
}

// After Wait() pid_ is -1, and kill(-1) would signal every process we may signal, hence the test.
Background::~Background() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Call it once, and use pid() before it: the process is reaped here and pid_ becomes -1, which
// waitpid takes to mean any child.
int Background::Wait() {
    const auto end = std::chrono::steady_clock::now() + kWaitBound;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(kPoll);
    }
    pid_ = -1;
    // Death by SIGKILL (9) gives 137. Exiting with 130 and dying of SIGINT (2) give the same
    // result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Background::err() const { return ReadText(errPath_.string()); }

bool WaitForFile(const fs::path& path) {
    const auto end = std::chrono::steady_clock::now() + kWaitBound;
    std::error_code ec;
    // The link itself is examined, so a dangling link counts as existing.
    while (!fs::exists(fs::symlink_status(path, ec))) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

std::vector<std::string> LeftoversIn(const fs::path& root) {
    std::vector<std::string> found;
    std::error_code ec;
    // With an error code instead of exceptions, a root that does not exist yields an empty list.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".qrx-", 0) == 0) found.push_back(it->path().lexically_relative(root).string());
    }
    return found;
}

namespace {

// The neighbour's loop; runs in the child until it is killed.
[[noreturn]] void Neighbourhood(const fs::path& folder, const fs::path& outside, Neighbour::Bait bait, int ready) {
    // Groups are dropped before the user, because after setuid the process may no longer change
    // them.
    if (::geteuid() == 0) {
        // Another user: it may write where the output folder lets anyone
        // write, and cannot enter folders that are private to qrx.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
    }
    const int inotify = ::inotify_init1(IN_CLOEXEC);
    if (inotify < 0) ::_exit(1);
    std::map<int, fs::path> watched;
    auto watch = [&](const fs::path& dir) {
        struct stat st;
        // Run as ourselves (not root), keep out of what others could not read.
        if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) return;
        // Names created in place and names renamed into the folder both count.
        const int wd = ::inotify_add_watch(inotify, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        if (wd >= 0) watched[wd] = dir;
    };
    watch(folder);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec)) watch(it->path());
    }
    const char byte = 1;
    // Sent only after the watches are set; an earlier _exit closes the pipe without a byte, which
    // the parent sees as failure.
    if (::write(ready, &byte, 1) != 1) ::_exit(1);
    ::close(ready);
    alignas(inotify_event) char buffer[64 * 1024];
    unsigned long count = 0;
    while (true) {
        const ssize_t got = ::read(inotify, buffer, sizeof buffer);
        if (got <= 0) continue;
        for (ssize_t pos = 0; pos < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
            // Events vary in length: a 16-byte header with len 16 advances pos by 32.
            pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0 || !watched.count(event->wd)) continue;
            const std::string name = event->name;
            const fs::path dir = watched[event->wd];
            if (event->mask & IN_ISDIR) {
                watch(dir / name);
                continue;
            }
            // Without this, each temporary name would call for another. The rename below reports
            // the final name, so that name is baited again.
            if (name.rfind(".nbr-", 0) == 0) continue;  // our own bait
            const fs::path temp = dir / (".nbr-" + std::to_string(++count));
            const int made = bait == Neighbour::Bait::Link ? ::symlink(outside.c_str(), temp.c_str())
                                                           : ::mkfifo(temp.c_str(), 0666);
            // rename replaces an existing file in one step, where symlink and mkfifo would fail.
            // If it fails, say because the name is a folder, the temporary is removed.
            if (made == 0 && ::rename(temp.c_str(), (dir / name).c_str()) != 0) ::unlink(temp.c_str());
        }
    }
}

}  // namespace

Neighbour::Neighbour(const fs::path& folder, const fs::path& outside, Bait bait) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(pipeFds[0]);
        Neighbourhood(folder, outside, bait, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    char byte = 0;
    // Our write end is closed by now, so a child that dies early ends this read instead of
    // blocking it.
    const bool ready = ::read(pipeFds[0], &byte, 1) == 1;
    ::close(pipeFds[0]);
    if (!ready) throw std::runtime_error("the neighbour could not start");
}

// The child's loop has no exit of its own; reaping it ensures it has stopped touching the folder
// before the caller goes on.
Neighbour::~Neighbour() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace qrx::test
