#include "private_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zipwrap {

namespace {
constexpr const char* kFolderPattern = ".zipwrap-XXXXXX";
}

PrivateFolder::PrivateFolder(const std::string& parent) {
    std::string pattern = parent + kFolderPattern;
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty()) return;
    // Normally empty by now; whatever a failed extraction left goes too.
    if (::rmdir(path_.c_str()) == 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace zipwrap
