// The platform layer on Windows. Texts are 8-bit in the process's code page,
// as hosts and the command line hand them over, so the ANSI entry points
// take them unchanged.
#include "os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX  // the C++ runtime may have set it already
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace qrx::os {

namespace {

constexpr DWORD kMaxPath = 32768;

std::string PathOfModule(HMODULE module) {
    std::string buffer(kMaxPath, '\0');
    const DWORD n = ::GetModuleFileNameA(module, buffer.data(), kMaxPath);
    if (n == 0 || n >= kMaxPath) return {};
    buffer.resize(n);
    return buffer;
}

HMODULE AsModule(void* handle) { return static_cast<HMODULE>(handle); }

std::string LocaleText(LCTYPE what) {
    char text[128] = {};
    return ::GetLocaleInfoA(LOCALE_USER_DEFAULT, what, text, sizeof text) > 0 ? std::string(text) : std::string();
}

// The first character of a Windows date or time picture ("dd.MM.yyyy",
// "HH:mm:ss") that is not part of a field or a quoted text, or 0.
char PictureSeparator(const std::string& picture) {
    for (char c : picture) {
        const bool field = std::string_view("dMyghHmst").find(c) != std::string_view::npos;
        if (!field && c != '\'') return c;
    }
    return 0;
}

// A two-field strftime pattern with the picture's separator between the
// fields, or one field alone when the picture has none.
std::string PatternOf(const char* first, const char* second, LCTYPE picture) {
    const char separator = PictureSeparator(LocaleText(picture));
    std::string pattern = first;
    if (separator != 0) {
        pattern += separator;
        pattern += second;
    }
    return pattern;
}

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_INVALID_HANDLE: return EBADF;
        default: return EIO;
    }
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

const char* const kLibrarySuffix = ".dll";

Library::Library(const std::string& path) : handle_(::LoadLibraryA(path.c_str())) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void* Library::Symbol(const char* name) const {
    return handle_ ? reinterpret_cast<void*>(::GetProcAddress(AsModule(handle_), name)) : nullptr;
}

void Library::Close() {
    if (handle_) ::FreeLibrary(AsModule(handle_));
    handle_ = nullptr;
}

std::string FindOnSearchPath(const std::string& fileName) {
    // The loader's own search order, which no path search reproduces exactly.
    HMODULE probe = ::LoadLibraryA(fileName.c_str());
    if (!probe) return {};
    std::string path = PathOfModule(probe);
    ::FreeLibrary(probe);
    return path;
}

std::string ExecutableFolder() { return FolderOfPath(PathOfModule(nullptr)); }

std::string ModuleFolder(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(address), &module)) {
        return {};
    }
    return FolderOfPath(PathOfModule(module));
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::string pattern = folder.empty() ? std::string(".") : folder;
    if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA item{};
    HANDLE search = ::FindFirstFileA(pattern.c_str(), &item);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = item.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileA(search, &item));
    ::FindClose(search);
    return names;
}

// The folder inherits its parent's rights, as a user's own folders do.
bool MakePrivateFolder(const std::string& path) {
    if (::CreateDirectoryA(path.c_str(), nullptr)) return true;
    errno = ::GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : ErrnoOf(::GetLastError());
    return false;
}

bool RemoveFolder(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != 0; }

std::tm LocalTime(std::time_t moment) {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

std::string LocaleDatePattern() { return PatternOf("%d", "%m", LOCALE_SSHORTDATE); }

std::string LocaleTimePattern() { return PatternOf("%H", "%M", LOCALE_STIMEFORMAT); }

int WriteStandardOutput(const char* data, std::size_t n) {
    // Straight to the handle: the same bytes as on the other systems, with no
    // line-end translation of the C runtime's text mode.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return EBADF;
    std::size_t done = 0;
    while (done < n) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        if (!::WriteFile(out, data + done, want, &put, nullptr)) return ErrnoOf(::GetLastError());
        if (put == 0) return EIO;
        done += put;
    }
    return 0;
}

int CloseStandardOutput() {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return 0;
    // Console handles need no flush; a file or pipe reports a late failure here.
    ::FlushFileBuffers(out);
    return 0;
}

}  // namespace qrx::os
