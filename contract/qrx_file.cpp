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
constexpr std::size_t kReadBufferSize = 64 * 1024;
constexpr std::size_t kCopyChunk = 1024 * 1024;
}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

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
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::size_t ReadAt(int fd, int64_t pos, void* buffer, std::size_t n) { return ReadAtFd(fd, pos, buffer, n); }

bool WriteAll(int fd, const void* data, std::size_t n) { return WriteAllFd(fd, data, n); }

std::size_t File::ReadAt(int64_t pos, void* buffer, std::size_t n) const { return ReadAtFd(fd_, pos, buffer, n); }

bool File::WriteAll(const void* data, std::size_t n) { return WriteAllFd(fd_, data, n); }

void File::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int File::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> data) {
    File out = File::Create(path);
    if (!out.IsOpen()) return false;
    const bool written = out.WriteAll(data);
    out.Close();
    return written;
}

FileReader::FileReader(File file) : file_(std::move(file)) { size_ = file_.Size(); }

std::size_t FileReader::Read(void* buffer, std::size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n && pos_ < size_) {
        const bool inBuffer = pos_ >= bufferStart_ && pos_ < bufferStart_ + static_cast<int64_t>(bufferLength_);
        if (!inBuffer) {
            // Large reads go straight to the file; small ones refill the buffer.
            if (n - done >= kReadBufferSize) {
                const std::size_t got = file_.ReadAt(pos_, out + done, n - done);
                done += got;
                pos_ += static_cast<int64_t>(got);
                break;
            }
            buffer_.resize(kReadBufferSize);
            bufferStart_ = pos_;
            bufferLength_ = file_.ReadAt(pos_, buffer_.data(), buffer_.size());
            if (bufferLength_ == 0) break;
        }
        const std::size_t offset = static_cast<std::size_t>(pos_ - bufferStart_);
        const std::size_t take = std::min(n - done, bufferLength_ - offset);
        std::memcpy(out + done, buffer_.data() + offset, take);
        done += take;
        pos_ += static_cast<int64_t>(take);
    }
    if (done < n) {
        std::memset(out + done, 0, n - done);
        // A read at the end still moves the position, as a file read would try to.
        pos_ += static_cast<int64_t>(n - done);
    }
    return done;
}

std::vector<uint8_t> FileReader::ReadBytes(std::size_t n) {
    // Never allocate more than the file can still give.
    const std::size_t available = static_cast<std::size_t>(Remaining());
    std::vector<uint8_t> bytes(std::min(n, available));
    Read(bytes.data(), bytes.size());
    if (n > bytes.size()) pos_ += static_cast<int64_t>(n - bytes.size());
    return bytes;
}

uint8_t FileReader::U8() {
    uint8_t b = 0;
    Read(&b, 1);
    return b;
}

uint16_t FileReader::U16() {
    uint8_t b[2];
    Read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t FileReader::U32() {
    uint8_t b[4];
    Read(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

uint64_t FileReader::U64() {
    const uint64_t low = U32();
    const uint64_t high = U32();
    return low | (high << 32);
}

void FileReader::Close() {
    file_.Close();
    size_ = 0;
    pos_ = 0;
    bufferLength_ = 0;
    buffer_.clear();
    buffer_.shrink_to_fit();
}

int64_t CopyRange(const File& source, int64_t offset, int64_t size, File& out) {
    return CopyRange(source.Handle(), offset, size, out.Handle());
}

int64_t CopyRange(int sourceFd, int64_t offset, int64_t size, int outFd) {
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

int64_t CopyRangeAt(int sourceFd, int64_t offset, int64_t size, int outFd, int64_t outOffset) {
    if (size <= 0 || sourceFd < 0 || outFd < 0 || offset < 0 || outOffset < 0) return 0;
    std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(size, kCopyChunk)));
    int64_t copied = 0;
    while (copied < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size - copied, kCopyChunk));
        const std::size_t got = ReadAtFd(sourceFd, offset + copied, chunk.data(), want);
        std::size_t put = 0;
        while (put < got) {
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
