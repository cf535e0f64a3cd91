// The file layer over Win32 handles. Paths are 8-bit texts in the process's
// code page, as hosts hand them over, so the ANSI entry points take them.
// Handles are binary by nature: no text-mode translation anywhere.
#include "qrx_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX  // the C++ runtime may have set it already
#endif
#include <windows.h>
// <windows.h> maps DeleteFile to DeleteFileA; ours is the layer's own.
#undef DeleteFile

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace qrx {

namespace {

constexpr std::size_t kCopyChunk = 1024 * 1024;
// FILETIME counts 100-nanosecond steps from 1601; the layer counts from 1970.
constexpr int64_t kFileTimeStepsPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
// One ReadFile or WriteFile moves at most this much (its count is a DWORD).
constexpr std::size_t kMaxTransfer = 1u << 30;

// Sets errno from the system's last error, for messages made with strerror;
// always false, so that a failing call can end with "|| Failed()".
bool Failed() {
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: errno = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: errno = EACCES; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        default: errno = EIO; break;
    }
    return false;
}

HANDLE AsHandle(NativeFile file) { return static_cast<HANDLE>(file); }

// A positioned ReadFile or WriteFile names its offset in an OVERLAPPED.
OVERLAPPED At(uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

// CreateFile reports failure as INVALID_HANDLE_VALUE; the layer's "none" is null.
NativeFile Owned(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? kNoFile : handle; }

// Only plain disk files hold archives: a pipe or a device named in their
// place would read without end or not at all.
bool IsDiskFile(HANDLE handle) { return ::GetFileType(handle) == FILE_TYPE_DISK; }

std::size_t ReadAtHandle(NativeFile file, int64_t pos, void* buffer, std::size_t n) {
    if (file == kNoFile || pos < 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const uint64_t at = static_cast<uint64_t>(pos) + done;
        OVERLAPPED where = At(at);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxTransfer));
        // A read at or past the end fails with ERROR_HANDLE_EOF or gives 0 bytes.
        if (!::ReadFile(AsHandle(file), out + done, want, &got, &where) || got == 0) break;
        done += got;
    }
    return done;
}

bool WriteAllHandle(NativeFile file, const void* data, std::size_t n) {
    if (file == kNoFile) return false;
    const auto* in = static_cast<const uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxTransfer));
        if (!::WriteFile(AsHandle(file), in + done, want, &put, nullptr)) return Failed();
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += put;
    }
    return true;
}

}  // namespace

File File::OpenRead(const std::string& path) {
    // Shared for reading and writing, so that the host (or another program)
    // can keep the archive open beside us.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
    } else if (!IsDiskFile(handle)) {
        ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        errno = EINVAL;
    }
    return File(Owned(handle));
}

File File::OpenRead(const std::string& path, int64_t* size) {
    File file = OpenRead(path);
    *size = file.Size();
    return file;
}

File File::Create(const std::string& path, Existing existing) {
    // A folder cannot be opened this way; a reparse point is opened itself,
    // not followed, and refused below.
    const DWORD disposition = existing == Existing::kRefuse ? CREATE_NEW : OPEN_ALWAYS;
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        return File();
    }
    File out(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!IsDiskFile(handle) || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        errno = EINVAL;
        return File();
    }
    // Truncate only what has content, as on the other systems.
    if (existing == Existing::kTruncate && (info.nFileSizeHigh != 0 || info.nFileSizeLow != 0) &&
        !::SetEndOfFile(handle)) {
        Failed();
        return File();
    }
    return out;
}

int32_t File::ContractHandle() const {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(fd_));
}

int64_t File::Size() const {
    LARGE_INTEGER size{};
    if (fd_ == kNoFile || !::GetFileSizeEx(AsHandle(fd_), &size)) return 0;
    return size.QuadPart;
}

std::size_t File::ReadAt(int64_t pos, void* buffer, std::size_t n) const { return ReadAtHandle(fd_, pos, buffer, n); }

bool File::WriteAll(const void* data, std::size_t n) { return WriteAllHandle(fd_, data, n); }

bool File::Resize(int64_t size) {
    if (fd_ == kNoFile || size < 0) return false;
    LARGE_INTEGER here{};
    LARGE_INTEGER zero{};
    LARGE_INTEGER target{};
    target.QuadPart = size;
    if (!::SetFilePointerEx(AsHandle(fd_), zero, &here, FILE_CURRENT)) return false;
    const bool resized =
        ::SetFilePointerEx(AsHandle(fd_), target, nullptr, FILE_BEGIN) && ::SetEndOfFile(AsHandle(fd_));
    ::SetFilePointerEx(AsHandle(fd_), here, nullptr, FILE_BEGIN);
    return resized;
}

bool File::SetModified(int64_t seconds) {
    const uint64_t steps = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * kFileTimeStepsPerSecond;
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(steps);
    time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
    return fd_ != kNoFile && (::SetFileTime(AsHandle(fd_), nullptr, &time, &time) || Failed());
}

bool File::Close() {
    const NativeFile handle = fd_;
    fd_ = kNoFile;
    return handle == kNoFile || ::CloseHandle(AsHandle(handle)) || Failed();
}

bool FileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int64_t RegularFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return -1;
    }
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

std::optional<FileStamp> StampOf(NativeFile file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (file == kNoFile || !::GetFileInformationByHandle(AsHandle(file), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    const int64_t steps = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                               info.ftLastWriteTime.dwLowDateTime);
    FileStamp stamp;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    stamp.modifiedSeconds = steps / kFileTimeStepsPerSecond - kSecondsFrom1601To1970;
    stamp.modifiedNanoseconds = (steps % kFileTimeStepsPerSecond) * 100;
    return stamp;
}

std::optional<FileStamp> StampAt(const std::string& path) {
    // Attributes only: no read right needed, and a folder does not open.
    HANDLE handle = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const File file(handle);
    if (!IsDiskFile(handle)) return std::nullopt;
    return StampOf(handle);
}

int64_t ReadAtOrFail(NativeFile file, void* buffer, std::size_t n, int64_t pos) {
    if (file == kNoFile || pos < 0) {
        errno = EBADF;
        return -1;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const uint64_t at = static_cast<uint64_t>(pos) + done;
        OVERLAPPED where = At(at);
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min(n - done, kMaxTransfer));
        if (!::ReadFile(AsHandle(file), out + done, want, &got, &where)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            Failed();
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<int64_t>(done);
}

// Windows has no names for open handles; callers use the file's own name.
std::string NameOfOpenFile(NativeFile /*file*/) { return {}; }

std::optional<NativeFile> OpenFileNamed(std::string_view /*path*/) { return std::nullopt; }

bool NameHeldByNonFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0;
}

bool DeleteFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0 || Failed();
}

bool RenameFileNoReplace(const std::string& from, const std::string& to) {
    return ::MoveFileExA(from.c_str(), to.c_str(), 0) != 0 || Failed();
}

int64_t CopyRange(const File& source, int64_t offset, int64_t size, File& out) {
    return CopyRange(source.Handle(), offset, size, out.Handle());
}

int64_t CopyRange(NativeFile source, int64_t offset, int64_t size, NativeFile out) {
    if (size <= 0 || source == kNoFile || out == kNoFile || offset < 0) return 0;
    int64_t copied = 0;
    std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(size, kCopyChunk)));
    while (copied < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size - copied, kCopyChunk));
        const std::size_t got = ReadAtHandle(source, offset + copied, chunk.data(), want);
        if (got == 0 || !WriteAllHandle(out, chunk.data(), got)) break;
        copied += static_cast<int64_t>(got);
        if (got < want) break;
    }
    return copied;
}

std::size_t ReadAt(NativeFile file, int64_t pos, void* buffer, std::size_t n) {
    return ReadAtHandle(file, pos, buffer, n);
}

bool WriteAll(NativeFile file, const void* data, std::size_t n) { return WriteAllHandle(file, data, n); }

int64_t CopyRangeAt(NativeFile source, int64_t offset, int64_t size, NativeFile out, int64_t outOffset) {
    if (size <= 0 || source == kNoFile || out == kNoFile || offset < 0 || outOffset < 0) return 0;
    std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<int64_t>(size, kCopyChunk)));
    int64_t copied = 0;
    while (copied < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size - copied, kCopyChunk));
        const std::size_t got = ReadAtHandle(source, offset + copied, chunk.data(), want);
        std::size_t put = 0;
        while (put < got) {
            const uint64_t at = static_cast<uint64_t>(outOffset + copied);
            OVERLAPPED where = At(at);
            DWORD wrote = 0;
            if (!::WriteFile(AsHandle(out), chunk.data() + put, static_cast<DWORD>(got - put), &wrote, &where) ||
                wrote == 0) {
                return copied;
            }
            put += wrote;
            copied += wrote;
        }
        if (got < want) break;
    }
    return copied;
}

}  // namespace qrx
