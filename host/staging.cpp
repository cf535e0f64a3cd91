#include "staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "interrupt.h"

namespace qrx::host {

namespace {

constexpr std::string_view kPrefix = ".qrx-";
constexpr std::size_t kRandomLength = 6;
constexpr int kMaxCreateAttempts = 100;
constexpr mode_t kPrivateMode = 0700;
// A folder that is unlocked although the pid in its name lives is one whose
// maker has not locked it yet, which takes microseconds; made over a second
// before our run, it was left by a killed run whose pid was given again.
// (File times are too coarse to order folders made within milliseconds.)
constexpr time_t kLockWindowSeconds = 1;

constexpr char kRandomChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string RandomName() {
    static std::mt19937_64 random{std::random_device{}()};
    std::string name(kPrefix);
    name += std::to_string(::getpid());
    name += '-';
    for (std::size_t i = 0; i < kRandomLength; ++i) name += kRandomChars[random() % (sizeof kRandomChars - 1)];
    return name;
}

bool ProcessGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

bool OursToRemove(int rootFd, const std::string& name, const timespec& runStart) {
    long pid = 0;
    if (!IsPrivateFolderName(name, &pid) || pid == ::getpid()) return false;
    struct stat st;
    if (::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != kPrivateMode) return false;
    Fd folder(::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.ok()) return false;
    struct stat held;
    if (::fstat(folder.get(), &held) != 0 || held.st_ino != st.st_ino || held.st_dev != st.st_dev) return false;
    // A live run holds the lock on its folder for as long as it runs.
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return false;
    const bool gone = ProcessGone(pid) || st.st_ctim.tv_sec + kLockWindowSeconds < runStart.tv_sec;
    if (!gone) return false;
    RemoveContents(folder.get());
    return RemoveFolderIfSame(rootFd, name.c_str(), folder.get());
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        reset();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool IsPrivateFolderName(std::string_view name, long* pid) {
    // Asked of every name of a listing: most fail at the first byte.
    if (name.empty() || name[0] != kPrefix[0] || name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    std::size_t pos = kPrefix.size();
    long value = 0;
    const std::size_t digitsStart = pos;
    while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9' && pos - digitsStart < 10) {
        value = value * 10 + (name[pos] - '0');
        ++pos;
    }
    if (pos == digitsStart || pos >= name.size() || name[pos] != '-') return false;
    ++pos;
    if (name.size() - pos != kRandomLength) return false;
    for (; pos < name.size(); ++pos) {
        if (!std::strchr(kRandomChars, name[pos])) return false;
    }
    *pid = value;
    return true;
}

PrivateFolder::PrivateFolder(int rootFd, std::string name, Fd fd)
    : rootFd_(rootFd), name_(std::move(name)), fd_(std::move(fd)) {}

std::unique_ptr<PrivateFolder> PrivateFolder::Create(int rootFd, std::string* error) {
    // No signal between making the folder and guarding it: it would stay behind.
    InterruptsHeld held;
    for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
        const std::string name = RandomName();
        if (::mkdirat(rootFd, name.c_str(), kPrivateMode) != 0) {
            if (errno == EEXIST) continue;
            *error = std::string("cannot create a private folder in the output folder: ") + std::strerror(errno);
            return nullptr;
        }
        Fd fd(::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        // The folder we opened must be the one we made: ours, and private
        // even under a umask that took our own rights away.
        const bool ours = fd.ok() && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() &&
                          ::fchmod(fd.get(), kPrivateMode) == 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
        if (!ours) {
            *error = std::string("cannot use the private folder made in the output folder: ") + std::strerror(errno);
            if (fd.ok()) RemoveFolderIfSame(rootFd, name.c_str(), fd.get());
            return nullptr;
        }
        GuardOnInterrupt(rootFd, name.c_str(), fd.get());
        return std::unique_ptr<PrivateFolder>(new PrivateFolder(rootFd, name, std::move(fd)));
    }
    *error = "cannot create a private folder in the output folder: every name tried exists";
    return nullptr;
}

PrivateFolder::~PrivateFolder() {
    // Still guarded while it goes: an interrupt now finishes the removal.
    RemoveContents(fd_.get());
    RemoveFolderIfSame(rootFd_, name_.c_str(), fd_.get());
    StopGuarding();
}

int RemoveStaleFolders(int rootFd, const timespec& runStart) {
    const int listFd = ::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return 0;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        if (IsPrivateFolderName(entry->d_name, &pid)) candidates.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const auto& name : candidates) removed += OursToRemove(rootFd, name, runStart) ? 1 : 0;
    return removed;
}

std::string TemporaryRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::unique_ptr<PrivateFolder> PreparePrivateFolder(int rootFd, std::string* error) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    RemoveStaleFolders(rootFd, now);
    return PrivateFolder::Create(rootFd, error);
}

Fd OpenFolder(int parentFd, const std::string& name, bool* made, std::string* error) {
    *made = ::mkdirat(parentFd, name.c_str(), 0777) == 0;
    if (!*made && errno != EEXIST) {
        *error = "cannot create folder " + name + ": " + std::strerror(errno);
        return Fd();
    }
    Fd next(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) {
        // Asked for a folder, the kernel reports a link as "not a folder" too.
        const int cause = errno;
        struct stat st;
        const bool link = cause == ELOOP || (cause == ENOTDIR &&
                                             ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                             S_ISLNK(st.st_mode));
        const char* why = link ? "it is a link" : cause == ENOTDIR ? "not a folder" : std::strerror(cause);
        *error = "cannot enter folder " + name + ": " + why;
    }
    return next;
}

Fd OpenFolders(int rootFd, const std::vector<std::string>& folders, std::string* error) {
    Fd current(::dup(rootFd));
    if (!current.ok()) {
        *error = std::string("cannot open the output folder: ") + std::strerror(errno);
        return Fd();
    }
    for (const auto& folder : folders) {
        bool made = false;
        current = OpenFolder(current.get(), folder, &made, error);
        if (!current.ok()) return Fd();
    }
    return current;
}

bool MoveIntoPlace(int fromFd, const std::string& name, int toFd, const std::string& target, bool overwrite,
                   std::string* error) {
    int result;
    if (overwrite) {
        result = ::renameat(fromFd, name.c_str(), toFd, target.c_str());
    } else {
        result = ::renameat2(fromFd, name.c_str(), toFd, target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // A file system without RENAME_NOREPLACE: a hard link is just as exclusive.
            result = ::linkat(fromFd, name.c_str(), toFd, target.c_str(), 0);
            if (result == 0) ::unlinkat(fromFd, name.c_str(), 0);
        }
    }
    if (result == 0) return true;
    if (errno == EEXIST) {
        *error = "exists (use --overwrite to replace it)";
    } else {
        *error = std::string("cannot move it into place: ") + std::strerror(errno);
    }
    return false;
}

namespace {

constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr mode_t kFileMode = 0666;  // less the umask, as any new file

// The name through which an unnamed file can be linked without privileges
// where the file itself cannot be named (kernels before 6.10).
struct FdPath {
    explicit FdPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
    char text[32];
};

}  // namespace

bool EntryFiles::Link(int fd, int dirFd, const char* name) const {
    if (way_ == Way::ByDescriptor) return ::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0;
    return ::linkat(AT_FDCWD, FdPath(fd).text, dirFd, name, AT_SYMLINK_FOLLOW) == 0;
}

EntryFiles::EntryFiles(const PrivateFolder& folder, Way best) : folder_(folder) {
    // Which way, if any, this system gives an unnamed file a name.
    constexpr const char* kProbeName = "probe";
    for (const Way way : {Way::ByDescriptor, Way::ByProcPath}) {
        if (way < best) continue;
        Fd probe(::openat(folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode));
        if (!probe.ok()) break;
        way_ = way;
        if (Link(probe.get(), folder.fd(), kProbeName)) {
            ::unlinkat(folder.fd(), kProbeName, 0);
            unnamed_ = true;
            return;
        }
    }
    way_ = Way::Staged;
}

Fd EntryFiles::Create(const std::string& stageName, std::string* error) const {
    Fd out(unnamed_ ? ::openat(folder_.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode)
                    : ::openat(folder_.fd(), stageName.c_str(), kNewFileFlags, kFileMode));
    if (!out.ok()) *error = std::string("cannot create the file: ") + std::strerror(errno);
    return out;
}

bool EntryFiles::Name(const Fd& file, const std::string& stageName, int dirFd, const std::string& target,
                      bool overwrite, std::string* error) const {
    if (!unnamed_) {
        if (MoveIntoPlace(folder_.fd(), stageName, dirFd, target, overwrite, error)) return true;
        Discard(stageName);
        return false;
    }
    if (Link(file.get(), dirFd, target.c_str())) return true;
    if (errno != EEXIST || !overwrite) {
        *error = errno == EEXIST ? "exists (use --overwrite to replace it)"
                                 : std::string("cannot move it into place: ") + std::strerror(errno);
        return false;
    }
    // Only a rename replaces a name in one step: stage the file, then rename it.
    if (!Link(file.get(), folder_.fd(), stageName.c_str())) {
        *error = std::string("cannot move it into place: ") + std::strerror(errno);
        return false;
    }
    if (MoveIntoPlace(folder_.fd(), stageName, dirFd, target, true, error)) return true;
    ::unlinkat(folder_.fd(), stageName.c_str(), 0);
    return false;
}

void EntryFiles::Discard(const std::string& stageName) const {
    if (!unnamed_) ::unlinkat(folder_.fd(), stageName.c_str(), 0);
}

}  // namespace qrx::host
