// Stands in for a host program in the tests of where the ZIP driver looks for
// its library: copied into a temporary folder, it is the executable whose
// folder the driver searches first. Loads the driver named on the command
// line and prints its name, its version and the library file it loaded.
// Given archives after the driver, it then lists each in turn and prints,
// per archive, the result and whether libzip and zlib are mapped by then
// (yes/no each).
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qrx5drv_data.h"

namespace {

constexpr const char* kLibraryFile = "/unzip32.so";

int FindLibrary(dl_phdr_info* info, std::size_t, void* data) {
    const std::string name = info->dlpi_name ? info->dlpi_name : "";
    const std::size_t n = std::strlen(kLibraryFile);
    if (name.size() >= n && name.compare(name.size() - n, n, kLibraryFile) == 0) {
        *static_cast<std::string*>(data) = name;
        return 1;
    }
    return 0;
}

int FindMapped(dl_phdr_info* info, std::size_t, void* fileName) {
    return info->dlpi_name && std::strstr(info->dlpi_name, static_cast<const char*>(fileName)) ? 1 : 0;
}

// fileName: "/" and the start of the library's file name, up to ".so".
const char* Mapped(const char* fileName) {
    return ::dl_iterate_phdr(FindMapped, const_cast<char*>(fileName)) ? "yes" : "no";
}

std::string Text(const CountedString& s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DRIVER.so [ARCHIVE...]\n", argv[0]);
        return 2;
    }
    void* driver = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    auto getDriverInfo = reinterpret_cast<GetDriverInfoFn>(::dlsym(driver, "GetDriverInfo"));
    if (!getDriverInfo) return 1;
    auto info = std::make_unique<DriverInfo>();
    getDriverInfo(info.get());
    std::string library;
    ::dl_iterate_phdr(FindLibrary, &library);
    std::printf("%s\n%s\n%s\n", Text(info->Name).c_str(), Text(info->Version).c_str(), library.c_str());
    auto readFormat = reinterpret_cast<ReadFormatFn>(::dlsym(driver, "ReadFormat"));
    for (int i = 2; i < argc && readFormat; ++i) {
        CountedString name{};
        name.length = static_cast<uint8_t>(std::min<std::size_t>(std::strlen(argv[i]), sizeof name.text));
        std::memcpy(name.text, argv[i], name.length);
        const int32_t result = readFormat(&name.length, nullptr, 1);
        std::printf("%d %s %s\n", result, Mapped("/libzip.so"), Mapped("/libz.so"));
    }
    ::dlclose(driver);
    return 0;
}
