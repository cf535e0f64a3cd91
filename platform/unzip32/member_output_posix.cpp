// The system side of writing a member on POSIX systems.
#include "member_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace unzip32 {

namespace {

constexpr int kTempNameAttempts = 100;
constexpr mode_t kFileMode = 0666;  // narrowed by the umask

// Every output open: never through a link, never waiting on a pipe, never
// inherited by a child process.
constexpr int kOutputFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

void SetTime(int fd, const timespec* mtime) {
    if (!mtime) return;
    const timespec times[2] = {*mtime, *mtime};
    ::futimens(fd, times);
}

}  // namespace

bool WriteAll(qrx::NativeFile fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

TempOutput::TempOutput(int folderFd, const std::string& prefix) : folderFd_(folderFd) {
    for (int attempt = 0; attempt < kTempNameAttempts && fd_ < 0; ++attempt) {
        name_ = prefix + ".unzip32-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".part";
        fd_ = ::openat(folderFd_, name_.c_str(), kOutputFlags | O_CREAT | O_EXCL, kFileMode);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    created_ = fd_ >= 0;
}

TempOutput::~TempOutput() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !committed_) ::unlinkat(folderFd_, name_.c_str(), 0);
}

bool TempOutput::Commit(const std::string& target, bool overwrite, const timespec* mtime) {
    SetTime(fd_, mtime);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return false;
    const unsigned flags = overwrite ? 0 : RENAME_NOREPLACE;
    if (::renameat2(folderFd_, name_.c_str(), folderFd_, target.c_str(), flags) != 0) {
        return !overwrite && errno == EEXIST;
    }
    committed_ = true;
    return true;
}

// No O_TRUNC: truncating makes ext4 flush the file on close; a longer old
// content is cut after the write instead.
constexpr int kInPlaceFlags = kOutputFlags | O_CREAT;

// A new file is asked for first: the usual case, and one that needs no fstat,
// since what the open created is a regular file and empty. Opening what is
// there, the open itself refuses links, pipes and folders, and the fstat
// after it whatever else is no regular file.
InPlace OpenInPlace(int folderFd, const std::string& target, bool overwrite) {
    InPlace out;
    int fd = ::openat(folderFd, target.c_str(), kInPlaceFlags | O_EXCL, kFileMode);
    out.created = fd >= 0;
    if (out.created) {
        out.fd = fd;
        return out;
    }
    if (errno == EEXIST && !overwrite) return out;  // taken, and kept
    if (overwrite) fd = ::openat(folderFd, target.c_str(), kInPlaceFlags, kFileMode);
    if (fd < 0) {
        out.refusal = kNotRegular;  // whatever is at the name only a rename may replace
        return out;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.refusal = kNotRegular;
        return out;
    }
    out.fd = fd;
    out.oldSize = st.st_size;
    return out;
}

int FinishInPlace(int folderFd, const std::string& target, const InPlace& out, uint64_t size, bool written,
                  const timespec* mtime) {
    const off_t newSize = static_cast<off_t>(size);
    written = written && (out.oldSize <= newSize || ::ftruncate(out.fd, newSize) == 0);
    if (written) SetTime(out.fd, mtime);
    if (!written && !out.created && out.oldSize == 0) ::ftruncate(out.fd, 0);
    written = ::close(out.fd) == 0 && written;
    if (!written && out.created) ::unlinkat(folderFd, target.c_str(), 0);
    return written ? kOk : kDisk;
}

void CloseInPlace(const InPlace& out) {
    if (out.fd >= 0) ::close(out.fd);
}

OutputFolder::~OutputFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// Every member goes into the folder the name meant when the call began; one
// member needs no descriptor for that, only its name.
bool OutputFolder::Open(const char* folder, bool one, ExtractOptions& options) {
    if (one) {
        options.folderFd = AT_FDCWD;
        options.prefix = folder;
        if (options.prefix.back() != '/') options.prefix.push_back('/');
        return true;
    }
    fd_ = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    options.folderFd = fd_;
    return fd_ >= 0;
}

}  // namespace unzip32
