#include "library_search.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>

#include "paths.h"
#include "text_readers.h"
#include "version_resource.h"

namespace qrx::zip {

namespace {

constexpr const char* kLibraryFile = "unzip32.so";
constexpr const char* kHostDriverFolder = "data/drivers/";
constexpr const char* kExpectedCompany = "Info-ZIP";
constexpr int kCompanyNameKey = 0;
constexpr std::size_t kMaxPath = 4096;

// The folder of the host program's executable, with its trailing "/".
std::string HostFolder() {
    std::array<char, kMaxPath> buffer{};
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return qrx::FolderOf(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
}

// The folder this driver was loaded from, so an installed tree works without
// any environment settings.
std::string DriverFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&HostFolder), &info) == 0 || !info.dli_fname) return {};
    return qrx::FolderOf(info.dli_fname);
}

// The file the system's search path gives for the library, or "".
std::string FromSystemSearchPath() {
    DlHandle probe(::dlopen(kLibraryFile, RTLD_LAZY | RTLD_LOCAL));
    if (!probe) return {};
    link_map* map = nullptr;
    if (::dlinfo(probe.get(), RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return qrx::TrimAtNul(map->l_name);
}

template <typename Fn>
Fn Resolve(void* handle, const char* name) {
    return reinterpret_cast<Fn>(::dlsym(handle, name));
}

}  // namespace

void DlClose::operator()(void* handle) const {
    if (handle) ::dlclose(handle);
}

bool PassesAcceptanceTest(const std::string& path) {
    if (path.empty() || !qrx::FileExists(path)) return false;
    const auto company = qrx::ReadVersionString(path, kCompanyNameKey);
    return !company || *company == kExpectedCompany;
}

UnZipLibrary::UnZipLibrary() {
    try {
        Find();
        if (found_) Load();
    } catch (...) {
        loaded_ = false;
        handle_.reset();
    }
}

LibraryState UnZipLibrary::State() const {
    if (loaded_) return LibraryState::Loaded;
    return found_ ? LibraryState::Bad : LibraryState::Missing;
}

void UnZipLibrary::Find() {
    const std::string host = HostFolder();
    std::vector<std::string> places;
    if (!host.empty()) {
        places.push_back(host + kHostDriverFolder + kLibraryFile);
        places.push_back(host + kLibraryFile);
    }
    const std::string own = DriverFolder();
    if (!own.empty()) places.push_back(own + kLibraryFile);
    for (const std::string& place : places) {
        if (PassesAcceptanceTest(place)) {
            path_ = place;
            found_ = true;
            return;
        }
    }
    const std::string system = FromSystemSearchPath();
    if (PassesAcceptanceTest(system)) {
        path_ = system;
        found_ = true;
    }
}

void UnZipLibrary::Load() {
    handle_.reset(::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle_) return;
    singleEntryUnzip_ = Resolve<UnZip32::Wiz_SingleEntryUnzipFn>(handle_.get(), "Wiz_SingleEntryUnzip");
    validate_ = Resolve<UnZip32::Wiz_ValidateFn>(handle_.get(), "Wiz_Validate");
    version_ = Resolve<UnZip32::UzpVersionFn>(handle_.get(), "UzpVersion");
    loaded_ = singleEntryUnzip_ && validate_;
    if (!loaded_) {
        singleEntryUnzip_ = nullptr;
        validate_ = nullptr;
        version_ = nullptr;
        handle_.reset();
        return;
    }
    if (version_) {
        if (const auto* record = reinterpret_cast<const uint8_t*>(version_())) {
            // snprintf rather than std::to_string, whose digit table would be
            // exported from the plug-in as a unique symbol.
            char text[16];
            std::snprintf(text, sizeof text, "%u.%u.%u", record[UnZip32::kVersionMajorAt],
                          record[UnZip32::kVersionMinorAt], record[UnZip32::kVersionPatchAt]);
            versionText_ = text;
        }
    }
}

namespace {
// Made when the driver module is loaded and never freed: the library stays
// loaded until the process ends, so neither an exit nor an unloading of the
// driver pays for closing it and the archive it may hold open.
const UnZipLibrary& theLibrary = *new UnZipLibrary;
}  // namespace

const UnZipLibrary& Library() { return theLibrary; }

}  // namespace qrx::zip
