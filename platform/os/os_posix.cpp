// The platform layer on Linux and other POSIX systems.
#include "os.h"

#include <dirent.h>
#include <dlfcn.h>
#include <langinfo.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

namespace qrx::os {

namespace {

constexpr std::size_t kMaxPath = 4096;

}  // namespace

std::string FolderOfPath(const std::string& path) {
    // Keeps the slash: "/usr/lib/a.so" gives "/usr/lib/", and "a.so" gives "".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* const kLibrarySuffix = ".so";

// RTLD_NOW makes an unresolved function fail the load here instead of at its first call;
// RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
Library::Library(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

// A null handle must not reach dlsym: glibc takes it as RTLD_DEFAULT and would search the whole
// program.
void* Library::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void Library::Close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

std::string FindOnSearchPath(const std::string& fileName) {
    // Really loads the library, running its initializers, to learn which file the loader picks.
    // The path is copied into the result before probe closes the handle, since l_name belongs to
    // the loader.
    std::unique_ptr<void, int (*)(void*)> probe(::dlopen(fileName.c_str(), RTLD_LAZY | RTLD_LOCAL), ::dlclose);
    if (!probe) return {};
    link_map* map = nullptr;
    if (::dlinfo(probe.get(), RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return map->l_name;
}

std::string ExecutableFolder() {
    std::array<char, kMaxPath> buffer{};
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return FolderOfPath(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

std::string ModuleFolder(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname) return {};
    return FolderOfPath(info.dli_fname);
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!handle) return names;
    while (const dirent* item = ::readdir(handle.get())) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

bool MakePrivateFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::tm LocalTime(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

// The pattern follows the locale set by setlocale; without that call it is the "C" locale's.
std::string LocaleDatePattern() { return nl_langinfo(D_FMT); }

std::string LocaleTimePattern() { return nl_langinfo(T_FMT); }

int WriteStandardOutput(const char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(STDOUT_FILENO, data + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        // A write that takes nothing becomes EIO, so the loop cannot spin and 0 still means
        // success. A short write just advances: 4 of 10 bytes taken leaves 6 for the next round.
        if (put <= 0) return put < 0 ? errno : EIO;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

int CloseStandardOutput() {
    // EBADF means there was no open output to lose. After EINTR, Linux has already released the
    // descriptor, so closing again could hit one opened since.
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR) return errno;
    return 0;
}

}  // namespace qrx::os
