// The platform file layer: POSIX descriptors or Win32 handles behind RAII
// owners, and a buffered, positioned reader so that byte-at-a-time texts cost
// no system call per byte. Only this layer and platform/os know the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrx {

// What the system opens a file as: a descriptor, or a Win32 HANDLE (kept as a
// pointer so that <windows.h> stays inside the layer).
#if defined(_WIN32)
using NativeFile = void*;
inline constexpr NativeFile kNoFile = nullptr;
#else
using NativeFile = int;
inline constexpr NativeFile kNoFile = -1;
#endif

class File {
public:
    File() = default;
    explicit File(NativeFile fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(other.Release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    static File OpenRead(const std::string& path);
    // The same, with the size the open saw (0 when it failed), so that a
    // reader need not ask the system again.
    static File OpenRead(const std::string& path, int64_t* size);
    // Creates the file or truncates an existing one, for writing. Refuses a
    // link in the last component and anything but a regular file (a pipe or
    // a device opened in its place), without blocking.
    static File Create(const std::string& path) { return Create(path, Existing::kTruncate); }
    // What Create does with a file already at path: truncates it, keeps its
    // content (writes then start at its first byte), or fails with EEXIST.
    enum class Existing { kTruncate, kKeep, kRefuse };
    static File Create(const std::string& path, Existing existing);

    bool IsOpen() const { return fd_ != kNoFile; }
    NativeFile Handle() const { return fd_; }
    // The handle as the contract's 32-bit FileHandle field holds it: the
    // descriptor, or the HANDLE value (Windows keeps handles within 32 bits
    // so that 32- and 64-bit processes can share them).
    int32_t ContractHandle() const;
    int64_t Size() const;
    // Reads up to n bytes at pos; returns how many were read (short at the end).
    std::size_t ReadAt(int64_t pos, void* buffer, std::size_t n) const;
    bool WriteAll(const void* data, std::size_t n);
    bool WriteAll(std::span<const uint8_t> data) { return WriteAll(data.data(), data.size()); }
    // Sets the file's length (zeros when it grows); the write position stays.
    bool Resize(int64_t size);
    // Sets the file's modification (and access) time, in seconds since 1970.
    bool SetModified(int64_t seconds);
    // False when the system reports a failure on closing (a late write error).
    bool Close();
    NativeFile Release();

private:
    NativeFile fd_ = kNoFile;
};

bool FileExists(const std::string& path);
// The size of the regular file at path (a link to one counts); -1 when
// there is none.
int64_t RegularFileSize(const std::string& path);
// Something other than a regular file holds the name itself (a link, a
// folder, a device), looked at without following a link.
bool NameHeldByNonFile(const std::string& path);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// The same, but an existing file at to stays and the call fails with EEXIST.
bool RenameFileNoReplace(const std::string& from, const std::string& to);

// Writes data as the whole content of path, replacing any file of that name.
bool WriteWholeFile(const std::string& path, std::span<const uint8_t> data);

// A positioned reader over an open file. Reads past the end fill zeros and
// report how many bytes really came from the file.
class FileReader {
public:
    FileReader() = default;
    explicit FileReader(File file);

    static FileReader Open(const std::string& path);

    bool IsOpen() const { return file_.IsOpen(); }
    NativeFile Handle() const { return file_.Handle(); }
    int32_t ContractHandle() const { return file_.ContractHandle(); }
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
    FileReader(File file, int64_t size) : file_(std::move(file)), size_(size) {}

    File file_;
    int64_t size_ = 0;
    int64_t pos_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t bufferStart_ = 0;
    std::size_t bufferLength_ = 0;
};

// What tells one file from another, or from itself rewritten: the device
// (volume) and the file's number on it, its size and its modification time.
struct FileStamp {
    uint64_t device = 0;
    uint64_t index = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
    bool SameFileAs(const FileStamp& other) const { return device == other.device && index == other.index; }
};
// The stamp of an open regular file, or of the regular file at path (a link
// to one counts); none for anything else.
std::optional<FileStamp> StampOf(NativeFile file);
std::optional<FileStamp> StampAt(const std::string& path);

// Reads n bytes at pos of an open file, short only at its end; -1 on a
// failure of the system (errno says why).
int64_t ReadAtOrFail(NativeFile file, void* buffer, std::size_t n, int64_t pos);

// A name that leads to the very file a handle has open, whatever is renamed
// over its old name later ("/proc/self/fd/N"); "" where the system has none.
std::string NameOfOpenFile(NativeFile file);
// The handle such a name stands for, when it is one of ours.
std::optional<NativeFile> OpenFileNamed(std::string_view path);

// Failures of the calls above leave errno set to the system's reason.

// Copies size bytes from offset of source to out in bounded chunks. Returns the
// number of bytes copied; less than size when the source ends early or a
// write fails.
int64_t CopyRange(const File& source, int64_t offset, int64_t size, File& out);
// The same on plain handles; out is written at its current position.
int64_t CopyRange(NativeFile source, int64_t offset, int64_t size, NativeFile out);
// Copies size bytes from offset of source to outOffset of out, through a
// buffer, moving no file position: several threads may fill one file.
int64_t CopyRangeAt(NativeFile source, int64_t offset, int64_t size, NativeFile out, int64_t outOffset);

// Reads up to n bytes at pos of file; returns how many were read (short at the
// end of the file or on an error, which errno then tells).
std::size_t ReadAt(NativeFile file, int64_t pos, void* buffer, std::size_t n);
// Writes all n bytes at the file's position.
bool WriteAll(NativeFile file, const void* data, std::size_t n);

}  // namespace qrx
