// Finds the UnZip library once, when the driver is loaded, tests that it is
// the library it claims to be, loads it and resolves its functions.
#pragma once

#include <string>

#include "os.h"
#include "unzip32_import.h"

namespace qrx::zip {

enum class LibraryState { Missing, Bad, Loaded };

class UnZipLibrary {
public:
    UnZipLibrary();

    LibraryState State() const;
    bool Loaded() const { return State() == LibraryState::Loaded; }
    const std::string& Path() const { return path_; }
    const std::string& VersionText() const { return versionText_; }

    UnZip32::Wiz_SingleEntryUnzipFn SingleEntryUnzip() const { return singleEntryUnzip_; }

private:
    void Find();
    void Load();

    std::string path_;
    bool found_ = false;
    bool loaded_ = false;
    qrx::os::Library library_;
    UnZip32::Wiz_SingleEntryUnzipFn singleEntryUnzip_ = nullptr;
    UnZip32::Wiz_ValidateFn validate_ = nullptr;
    UnZip32::UzpVersionFn version_ = nullptr;
    std::string versionText_;
};

// The driver's one library, found and loaded when the driver module loads.
const UnZipLibrary& Library();

// A library file passes when it exists and its version resource, if it has
// one, names the expected company.
bool PassesAcceptanceTest(const std::string& path);

}  // namespace qrx::zip
