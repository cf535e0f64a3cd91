// The platform file layer: POSIX files behind RAII handles, and a buffered,
// positioned reader so that byte-at-a-time texts cost no system call per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qrx {

class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(other.Release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    static File OpenRead(const std::string& path);
    // Creates the file or truncates an existing one, for writing. Refuses a
    // link in the last component and anything but a regular file (a pipe or
    // a device opened in its place), without blocking.
    static File Create(const std::string& path);

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    int64_t Size() const;
    // Reads up to n bytes at pos; returns how many were read (short at the end).
    std::size_t ReadAt(int64_t pos, void* buffer, std::size_t n) const;
    bool WriteAll(const void* data, std::size_t n);
    bool WriteAll(std::span<const uint8_t> data) { return WriteAll(data.data(), data.size()); }
    void Close();
    int Release();

private:
    int fd_ = -1;
};

bool FileExists(const std::string& path);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);

// Writes data as the whole content of path, replacing any file of that name.
bool WriteWholeFile(const std::string& path, std::span<const uint8_t> data);

// A positioned reader over an open file. Reads past the end fill zeros and
// report how many bytes really came from the file.
class FileReader {
public:
    FileReader() = default;
    explicit FileReader(File file);

    static FileReader Open(const std::string& path) { return FileReader(File::OpenRead(path)); }

    bool IsOpen() const { return file_.IsOpen(); }
    int Handle() const { return file_.Handle(); }
    const File& file() const { return file_; }
    int64_t Size() const { return size_; }
    int64_t Tell() const { return pos_; }
    int64_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
    bool AtEnd() const { return pos_ >= size_; }

    void Seek(int64_t pos) { pos_ = pos < 0 ? 0 : pos; }
    void Skip(int64_t n) { Seek(pos_ + n); }
    void SeekFromEnd(int64_t back) { Seek(size_ - back); }

    // Fills buffer with n bytes (zeros past the end); returns bytes really read.
    std::size_t Read(void* buffer, std::size_t n);
    std::vector<uint8_t> ReadBytes(std::size_t n);

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    int64_t I64() { return static_cast<int64_t>(U64()); }

    void Close();

private:
    File file_;
    int64_t size_ = 0;
    int64_t pos_ = 0;
    std::vector<uint8_t> buffer_;
    int64_t bufferStart_ = 0;
    std::size_t bufferLength_ = 0;
};

// Reads up to n bytes at pos of fd; returns how many were read (short at the
// end of the file or on an error, which errno then tells).
std::size_t ReadAt(int fd, int64_t pos, void* buffer, std::size_t n);
// Writes all n bytes at fd's position.
bool WriteAll(int fd, const void* data, std::size_t n);

// Copies size bytes from offset of source to out in bounded chunks. Returns the
// number of bytes copied; less than size when the source ends early or a
// write fails.
int64_t CopyRange(const File& source, int64_t offset, int64_t size, File& out);
// The same on plain descriptors; out is written at its current position.
int64_t CopyRange(int sourceFd, int64_t offset, int64_t size, int outFd);
// Copies size bytes from offset of source to outOffset of out, through a
// buffer, moving no file position: several threads may fill one file.
int64_t CopyRangeAt(int sourceFd, int64_t offset, int64_t size, int outFd, int64_t outOffset);

}  // namespace qrx
