// The private extraction folder on Windows, where folders are not held open:
// it is named by its path, made inside the output's folder and kept while
// extractions go to that folder.
#include <cerrno>
#include <string>

#include "os.h"
#include "private_folder.h"

namespace qrx::zip {

namespace {

constexpr const char* kFolderStem = ".zipwrap-";
constexpr int kNameAttempts = 100;

}  // namespace

std::string ExtractionFolder::In(int /*parentFd*/, const std::string& parentName) {
    const std::string stem = parentName + kFolderStem;
    const bool same = !name_.empty() && name_.compare(0, stem.size(), stem) == 0 &&
                      name_.find_first_of("\\/", stem.size()) == std::string::npos;
    if (!same) {
        Remove();
        static unsigned counter = 0;
        for (int attempt = 0; attempt < kNameAttempts && name_.empty(); ++attempt) {
            const std::string candidate = stem + std::to_string(counter++);
            if (qrx::os::MakePrivateFolder(candidate)) name_ = candidate;
            else if (errno != EEXIST) break;
        }
        if (name_.empty()) return {};
    }
    return name_ + "\\";
}

void ExtractionFolder::Remove() {
    if (name_.empty()) return;
    // The library writes only files here: member files and its temporary files.
    for (const std::string& item : qrx::os::FolderNames(name_)) qrx::DeleteFile(name_ + "\\" + item);
    qrx::os::RemoveFolder(name_);
    name_.clear();
}

ExtractionFolder& Extraction() {
    static ExtractionFolder folder;
    return folder;
}

}  // namespace qrx::zip
