#include "library_search.h"

#include <cstdio>
#include <vector>

#include "os.h"
#include "paths.h"
#include "text_readers.h"
#include "version_resource.h"

namespace qrx::zip {

namespace {

const std::string kLibraryFile = std::string("unzip32") + qrx::os::kLibrarySuffix;
constexpr const char* kHostDriverFolder = "data/drivers/";
constexpr const char* kExpectedCompany = "Info-ZIP";
constexpr int kCompanyNameKey = 0;
// The folder of the host program's executable, with its trailing separator.
std::string HostFolder() { return qrx::os::ExecutableFolder(); }

// The folder this driver was loaded from, so an installed tree works without
// any environment settings.
std::string DriverFolder() { return qrx::os::ModuleFolder(reinterpret_cast<const void*>(&HostFolder)); }

// The file the system's search path gives for the library, or "".
std::string FromSystemSearchPath() { return qrx::TrimAtNul(qrx::os::FindOnSearchPath(kLibraryFile)); }

template <typename Fn>
Fn Resolve(const qrx::os::Library& library, const char* name) {
    return reinterpret_cast<Fn>(library.Symbol(name));
}

}  // namespace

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
        library_.Close();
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
    library_ = qrx::os::Library(path_);
    if (!library_.IsOpen()) return;
    singleEntryUnzip_ = Resolve<UnZip32::Wiz_SingleEntryUnzipFn>(library_, "Wiz_SingleEntryUnzip");
    validate_ = Resolve<UnZip32::Wiz_ValidateFn>(library_, "Wiz_Validate");
    version_ = Resolve<UnZip32::UzpVersionFn>(library_, "UzpVersion");
    loaded_ = singleEntryUnzip_ && validate_;
    if (!loaded_) {
        singleEntryUnzip_ = nullptr;
        validate_ = nullptr;
        version_ = nullptr;
        library_.Close();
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
// Constructed when the driver module is loaded; freed when it is unloaded.
const UnZipLibrary theLibrary;
}  // namespace

const UnZipLibrary& Library() { return theLibrary; }

}  // namespace qrx::zip
