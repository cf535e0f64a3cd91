#include "private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zipwrap {

namespace {

constexpr const char* kFolderPattern = ".zipwrap-XXXXXX";

std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return {};
    return (cwd / path).string();
}

}  // namespace

std::string ExtractionFolder::In(const std::string& parent) {
    struct stat st;
    if (::stat(parent.empty() ? "." : parent.c_str(), &st) != 0) return {};
    if (!path_.empty() && st.st_dev == parentDevice_ && st.st_ino == parentInode_) {
        // Still ours: a folder, not a link someone put in its place.
        struct stat own;
        if (::lstat(path_.c_str(), &own) == 0 && S_ISDIR(own.st_mode)) return path_ + "/";
    }
    Remove();
    std::string pattern = Absolute(parent + kFolderPattern);
    if (pattern.empty() || !::mkdtemp(pattern.data())) return {};
    parentDevice_ = st.st_dev;
    parentInode_ = st.st_ino;
    path_ = pattern;
    return path_ + "/";
}

void ExtractionFolder::Remove() {
    if (path_.empty()) return;
    if (::rmdir(path_.c_str()) != 0) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    path_.clear();
}

ExtractionFolder& Extraction() {
    static ExtractionFolder folder;
    return folder;
}

}  // namespace zipwrap
