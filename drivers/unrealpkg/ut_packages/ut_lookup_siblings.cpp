/*
 * Finds and opens the package file in the same folder as a given package. SiblingPackageFile
 * checks the name, searches the folder ignoring case and, only if that finds nothing, asks
 * OnLocateFile. OpenSiblingPackage loads the result with the same game variant and turns a missing
 * file or a TUTError into null.
 */
#include <string_view>

#include "paths.h"
#include "qrx_file.h"
#include "ut_errors.h"
#include "ut_lookup.h"
#include "ut_packages.h"

namespace qrx::unreal {

namespace {

constexpr std::string_view kPackageFileExtension = ".u";

// Names come from the package being read, so they must not lead anywhere but
// into the package's own folder.
bool IsPlainFileName(const std::string& name) {
    // The length 4 makes the NUL a forbidden character too; without it the view would end before
    // the NUL.
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) return false;
    return qrx::IsContainedRelativeName(name);
}

}  // namespace

// "A.B.C" gives "A" and "B.C"; a path without a dot comes back whole, with an empty second part.
std::pair<std::string, std::string> SplitAtFirstDot(const std::string& path) {
    const std::size_t dot = path.find('.');
    if (dot == std::string::npos) return {path, {}};
    return {path.substr(0, dot), path.substr(dot + 1)};
}

std::string SiblingPackageFile(const TUTPackage& package, const std::string& packageName) {
    const std::string fileName = packageName + std::string(kPackageFileExtension);
    if (packageName.empty() || !IsPlainFileName(fileName)) return {};
    const std::string folder = qrx::FolderOf(package.FileName());
    std::string found = qrx::FindFileCaseInsensitive(folder, fileName);
    if (found.empty() && package.OnLocateFile) {
        std::string located = folder + fileName;
        package.OnLocateFile(located);
        if (qrx::FileExists(located)) found = located;
    }
    return found;
}

std::unique_ptr<TUTPackage> OpenSiblingPackage(const TUTPackage& package, const std::string& packageName) {
    const std::string file = SiblingPackageFile(package, packageName);
    if (file.empty()) return nullptr;
    try {
        return std::make_unique<TUTPackage>(file, package.GameVariant());
    } catch (const TUTError&) {
        return nullptr;
    }
}

}  // namespace qrx::unreal
