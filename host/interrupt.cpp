/*
 * Empties a directory tree through open descriptors and does the same from a signal handler for
 * one registered folder. RemoveBelow reads a folder and hands its entries to RemoveEntry, which
 * calls it again for subfolders. GuardOnInterrupt stores the folder in globals and installs
 * OnInterrupt; StopGuarding clears the flag and puts the earlier handlers back. Both hold
 * InterruptsHeld meanwhile, so a handler on their thread can't see a half-changed folder.
 */
#include "interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace qrx::host {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxDepth = 16;       // drivers write flat files; a deeper tree is not ours to chase
constexpr int kMaxPasses = 64;      // entries removed while reading may hide others: read again
constexpr std::size_t kNameRoom = 64;
constexpr int kSignalExitBase = 128;

// The record getdents64 fills: glibc's readdir is not async-signal-safe.
struct DirEntry64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    // Only the start of the name: it runs on past the struct to its null, which is why records are
    // stepped by reclen and not by sizeof.
    char name[1];
};

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool RemoveBelow(int dirFd, int depth);

// Removes one entry of fd: a file or link by unlinking it, a folder by emptying it first.
bool RemoveEntry(int fd, const char* name, int depth) {
    if (::unlinkat(fd, name, 0) == 0) return true;
    if (errno == ENOENT) return true;
    // On Linux, unlinking a folder without AT_REMOVEDIR gives EISDIR; other errors are real
    // failures.
    if (errno != EISDIR) return false;
    // O_NOFOLLOW makes the open fail if a link has taken the folder's place since the unlink
    // attempt.
    const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return false;
    const bool emptied = RemoveBelow(sub, depth + 1);
    ::close(sub);
    return emptied && ::unlinkat(fd, name, AT_REMOVEDIR) == 0;
}

bool RemoveBelow(int dirFd, int depth) {
    // The starting folder is depth 0, so depth 16 is still read and 17 is refused. Each level
    // holds up to two descriptors and a 4096-byte buffer on the stack.
    if (depth > kMaxDepth) return false;
    // A descriptor of our own: the caller's may be in use at another position.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Aligned for the 64-bit fields, since records are read in place.
    alignas(8) char buffer[4096];
    bool ok = true;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool sawEntry = false;
        bool failed = false;
        while (true) {
            const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (got <= 0) {
                failed |= got < 0;
                break;
            }
            for (long pos = 0; pos < got;) {
                const auto* entry = reinterpret_cast<const DirEntry64*>(buffer + pos);
                // Advance before the skip below, or "." would be read forever.
                pos += entry->reclen;
                if (IsDotOrDotDot(entry->name)) continue;
                sawEntry = true;
                if (!RemoveEntry(fd, entry->name, depth)) failed = true;
            }
        }
        // Success needs a pass that finds only the dot entries: with three files, the first pass
        // removes them and the second confirms. After a failure the pass still tries its other
        // entries, but no new one starts.
        if (!sawEntry || failed) {
            ok = !failed;
            break;
        }
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

volatile sig_atomic_t gGuarded = 0;
int gRootFd = -1;
int gFolderFd = -1;
// A copy, so the handler doesn't depend on the caller's string.
char gName[kNameRoom];
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];
bool gInstalled[sizeof kSignals / sizeof kSignals[0]];
bool gLeftToCaller = false;

void OnInterrupt(int signal) {
    // Contents go first, because AT_REMOVEDIR takes only an empty folder. _exit then skips atexit
    // handlers and static destructors; SIGINT (2) gives status 130.
    if (gGuarded) {
        RemoveContents(gFolderFd);
        RemoveFolderIfSame(gRootFd, gName, gFolderFd);
    }
    ::_exit(kSignalExitBase + signal);
}

}  // namespace

bool RemoveContents(int dirFd) { return RemoveBelow(dirFd, 0); }

bool RemoveFolderIfSame(int rootFd, const char* name, int folderFd) {
    struct stat named;
    struct stat held;
    if (::fstatat(rootFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(folderFd, &held) != 0) return false;
    // Device and inode together identify a folder, whatever its name.
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return false;
    return ::unlinkat(rootFd, name, AT_REMOVEDIR) == 0;
}

InterruptsHeld::InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : kSignals) sigaddset(&held, s);
    ::sigprocmask(SIG_BLOCK, &held, &saved_);
}

// Restores the saved mask instead of unblocking, so signals blocked beforehand stay blocked.
InterruptsHeld::~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void LeaveInterruptsToCaller() { gLeftToCaller = true; }

void GuardOnInterrupt(int rootFd, const char* name, int folderFd) {
    if (gLeftToCaller) return;
    InterruptsHeld held;
    const std::size_t length = ::strnlen(name, kNameRoom - 1);
    std::memcpy(gName, name, length);
    gName[length] = '\0';
    gRootFd = rootFd;
    gFolderFd = folderFd;
    gGuarded = 1;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Keeps a second guarded signal from interrupting the cleanup.
    for (const int s : kSignals) sigaddset(&action.sa_mask, s);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        // Saving again would record OnInterrupt itself as the previous handler.
        if (gInstalled[i]) continue;
        struct sigaction previous {};
        ::sigaction(kSignals[i], nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
        if (::sigaction(kSignals[i], &action, &gPrevious[i]) == 0) gInstalled[i] = true;
    }
}

void StopGuarding() {
    if (gLeftToCaller) return;
    InterruptsHeld held;
    gGuarded = 0;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        // Only where installed: a skipped signal has no saved action to restore.
        if (gInstalled[i]) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
        gInstalled[i] = false;
    }
}

}  // namespace qrx::host
