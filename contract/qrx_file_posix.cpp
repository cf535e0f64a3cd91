// The file layer over POSIX descriptors.
#include "qrx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qrx {

namespace {
// Upper bound of the buffer in the hand-made copies below, so memory stays at 1 MiB whatever the
// range: 2.5 MiB goes as 1, 1 and 0.5 MiB.
constexpr std::size_t kCopyChunk = 1024 * 1024;
}  // namespace

File File::OpenRead(const std::string& path) {
    int64_t size = 0;
    return OpenRead(path, &size);
}

// Type and size come from one fstat on the descriptor already opened, not from a second look at
// the path, so both describe the very file that will be read even if the name is replaced
// meanwhile.
File File::OpenRead(const std::string& path, int64_t* size) {
    *size = 0;
    int fd;
    do {
        // Non-blocking, so that a pipe named by a file cannot hang the open.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st;
        // Only regular files hold archives: a folder opens read-only on
        // Linux, a pipe or a device would read without end or not at all.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            fd = -1;
        } else {
            *size = st.st_size;
        }
    }
    return File(fd);
}

// There is no O_TRUNC in the open: the content may only go once fstat has shown a regular file.
// kKeep passes through without touching the content, and in each case writing starts at position
// 0.
File File::Create(const std::string& path, Existing existing) {
    // With O_CREAT, O_EXCL makes the existence check and the creation one step, so an existing
    // name fails with EEXIST.
    const int exclusive = existing == Existing::kRefuse ? O_EXCL : 0;
    int fd;
    do {
        // Never through a link, never blocking on a pipe put in the file's
        // place, and nothing but a regular file is written.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | exclusive, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return File();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after the close, which could overwrite errno; a successful fstat on a wrong file
        // type leaves no reason of its own.
        errno = EINVAL;
        return File();
    }
    // Truncate only what has content: truncating an empty file makes some file
    // systems flush it synchronously on close, which costs large outputs dearly.
    if (existing == Existing::kTruncate && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return File();
    }
    return File(fd);
}

int32_t File::ContractHandle() const { return fd_; }

// Gives 0 both for an empty file and when there is no file or fstat fails, so callers that must
// tell these apart check IsOpen first.
int64_t File::Size() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return st.st_size;
}

namespace {

// Loops because pread may give less than asked: for 10 bytes at 100, a first result of 4 leads to
// a request for 6 at 104. pread leaves the descriptor's position alone, so reads don't disturb
// writes or each other. An error ends the loop like the end of the file does, and the bytes read
// so far are still counted.
std::size_t ReadAtFd(int fd, int64_t pos, void* buffer, std::size_t n) {
    if (fd < 0 || pos < 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(pos + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Writes at the descriptor's position and advances it. On false, a leading part of the data may
// already be in the file.
bool WriteAllFd(int fd, const void* data, std::size_t n) {
    if (fd < 0) return false;
    const auto* in = static_cast<const uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd, in + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so a reason is supplied for the caller's message.
        if (put == 0) errno = ENOSPC;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::size_t ReadAt(NativeFile file, int64_t pos, void* buffer, std::size_t n) { return ReadAtFd(file, pos, buffer, n); }

bool WriteAll(NativeFile file, const void* data, std::size_t n) { return WriteAllFd(file, data, n); }

std::size_t File::ReadAt(int64_t pos, void* buffer, std::size_t n) const { return ReadAtFd(fd_, pos, buffer, n); }

bool File::WriteAll(const void* data, std::size_t n) { return WriteAllFd(fd_, data, n); }

bool File::Resize(int64_t size) { return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

// futimens takes the access time first and the modification time second; the zeroed array leaves
// both nanosecond parts at 0.
bool File::SetModified(int64_t seconds) {
    timespec times[2] = {};
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_sec = static_cast<time_t>(seconds);
    return fd_ >= 0 && ::futimens(fd_, times) == 0;
}

bool File::Close() {
    const int fd = fd_;
    // Cleared before the close, so that a second Close or the destructor can't close the same
    // number again after the system has given it to another file. Closing an empty File counts as
    // success.
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

// stat follows links: a link whose target is gone counts as absent, while a folder counts as
// existing.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int64_t RegularFileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

namespace {

constexpr std::string_view kOwnDescriptors = "/proc/self/fd/";

FileStamp StampFrom(const struct stat& st) {
    // The values must stay in the order in which FileStamp declares its fields.
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_size, st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec};
}

std::string NameOfDescriptor(int fd) { return std::string(kOwnDescriptors) + std::to_string(fd); }

// Whether the names lead to the descriptors' files is tried once, on the
// first descriptor asked about: the file system is mounted for the process's
// life or not at all.
bool NamesWork(int fd) {
    struct stat own;
    struct stat named;
    // stat follows the name to the open file. Device and inode must both match, since inode
    // numbers are unique only within one file system.
    return ::fstat(fd, &own) == 0 && ::stat(NameOfDescriptor(fd).c_str(), &named) == 0 &&
           own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

}  // namespace

std::optional<FileStamp> StampOf(NativeFile file) {
    struct stat st;
    if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return StampFrom(st);
}

std::optional<FileStamp> StampAt(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return StampFrom(st);
}

// Unlike ReadAtFd, this tells an error from the end of the file: a failing pread gives -1 even
// after some bytes have arrived, and the end gives the short count.
int64_t ReadAtOrFail(NativeFile file, void* buffer, std::size_t n, int64_t pos) {
    auto* to = static_cast<uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(file, to + got, n - got, static_cast<off_t>(pos + static_cast<int64_t>(got)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<int64_t>(got);
}

std::string NameOfOpenFile(NativeFile file) {
    if (file < 0) return {};
    // Initialised once, even with several threads calling; a negative descriptor has returned
    // above and so can't decide the answer.
    static const bool namesWork = NamesWork(file);
    return namesWork ? NameOfDescriptor(file) : std::string();
}

std::optional<NativeFile> OpenFileNamed(std::string_view path) {
    if (!path.starts_with(kOwnDescriptors)) return std::nullopt;
    const std::string_view digits = path.substr(kOwnDescriptors.size());
    // Nine digits reach at most 999,999,999, which fits an int, so the sum below can't overflow.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int fd = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // For "12", fd goes from 0 to 1 and then to 12.
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

bool NameHeldByNonFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool RenameFileNoReplace(const std::string& from, const std::string& to) {
    // The kernel checks for the target and renames in one step; a separate existence test would
    // leave a gap in which another process could create the file.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

int64_t CopyRange(const File& source, int64_t offset, int64_t size, File& out) {
    return CopyRange(source.Handle(), offset, size, out.Handle());
}

// The output is written at its current position, which both stages advance, so the second can go
// on exactly where the first stopped. The source is read by explicit offset and its position
// stays.
int64_t CopyRange(NativeFile sourceFd, int64_t offset, int64_t size, NativeFile outFd) {
    if (size <= 0 || sourceFd < 0 || outFd < 0 || offset < 0) return 0;
    int64_t copied = 0;
    // Let the kernel move the bytes when it can; fall back to reading and writing.
    while (copied < size) {
        loff_t from = offset + copied;
        // Caps one request at 1 GiB; a range of 2.5 GiB takes at least three calls.
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size - copied, 1 << 30));
        const ssize_t moved = ::copy_file_range(sourceFd, &from, outFd, nullptr, want, 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved == 0) return copied;  // the source ended
        if (moved < 0) break;           // not possible between these files: copy by hand
        copied += moved;
    }
    if (copied == size) return copied;
    // Sized for what the kernel left over, since it may have copied a part before failing.
    std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(size - copied, kCopyChunk)));
    while (copied < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size - copied, kCopyChunk));
        const std::size_t got = ReadAtFd(sourceFd, offset + copied, chunk.data(), want);
        if (got == 0 || !WriteAllFd(outFd, chunk.data(), got)) break;
        copied += static_cast<int64_t>(got);
        // ReadAtFd stops short only at the end or on an error, so another round would bring
        // nothing.
        if (got < want) break;
    }
    return copied;
}

int64_t CopyRangeAt(NativeFile sourceFd, int64_t offset, int64_t size, NativeFile outFd, int64_t outOffset) {
    if (size <= 0 || sourceFd < 0 || outFd < 0 || offset < 0 || outOffset < 0) return 0;
    std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(size, kCopyChunk)));
    int64_t copied = 0;
    while (copied < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size - copied, kCopyChunk));
        const std::size_t got = ReadAtFd(sourceFd, offset + copied, chunk.data(), want);
        std::size_t put = 0;
        while (put < got) {
            // copied already includes the put bytes of this chunk, so it alone gives the target
            // offset: with outOffset 500 and a first write of 300 bytes, the next goes to 800 from
            // chunk position 300.
            const ssize_t n = ::pwrite(outFd, chunk.data() + put, got - put, static_cast<off_t>(outOffset + copied));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return copied;
            put += static_cast<std::size_t>(n);
            copied += n;
        }
        if (got < want) break;
    }
    return copied;
}

}  // namespace qrx
