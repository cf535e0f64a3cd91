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
constexpr std::size_t kCopyChunk = 1024 * 1024;
}  // namespace

File File::OpenRead(const std::string& path) {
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
        }
    }
    return File(fd);
}

File File::Create(const std::string& path) {
    int fd;
    do {
        // Never through a link, never blocking on a pipe put in the file's
        // place, and nothing but a regular file is written.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return File();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return File();
    }
    // Truncate only what has content: truncating an empty file makes some file
    // systems flush it synchronously on close, which costs large outputs dearly.
    if (st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return File();
    }
    return File(fd);
}

int32_t File::ContractHandle() const { return fd_; }

int64_t File::Size() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return st.st_size;
}

namespace {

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

bool WriteAllFd(int fd, const void* data, std::size_t n) {
    if (fd < 0) return false;
    const auto* in = static_cast<const uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd, in + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = ENOSPC;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::size_t File::ReadAt(int64_t pos, void* buffer, std::size_t n) const { return ReadAtFd(fd_, pos, buffer, n); }

bool File::WriteAll(const void* data, std::size_t n) { return WriteAllFd(fd_, data, n); }

bool File::Resize(int64_t size) { return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

bool File::Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int64_t RegularFileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

bool NameHeldByNonFile(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

int64_t CopyRange(const File& source, int64_t offset, int64_t size, File& out) {
    return CopyRange(source.Handle(), offset, size, out.Handle());
}

int64_t CopyRange(NativeFile sourceFd, int64_t offset, int64_t size, NativeFile outFd) {
    if (size <= 0 || sourceFd < 0 || outFd < 0 || offset < 0) return 0;
    int64_t copied = 0;
    // Let the kernel move the bytes when it can; fall back to reading and writing.
    while (copied < size) {
        loff_t from = offset + copied;
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size - copied, 1 << 30));
        const ssize_t moved = ::copy_file_range(sourceFd, &from, outFd, nullptr, want, 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved == 0) return copied;  // the source ended
        if (moved < 0) break;           // not possible between these files: copy by hand
        copied += moved;
    }
    if (copied == size) return copied;
    std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(size - copied, kCopyChunk)));
    while (copied < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size - copied, kCopyChunk));
        const std::size_t got = ReadAtFd(sourceFd, offset + copied, chunk.data(), want);
        if (got == 0 || !WriteAllFd(outFd, chunk.data(), got)) break;
        copied += static_cast<int64_t>(got);
        if (got < want) break;
    }
    return copied;
}

}  // namespace qrx
