/*
 * Makes, reuses and removes one folder inside the output's folder on POSIX systems, working
 * through held descriptors. In compares the requested parent with the kept one and, when they
 * differ, calls Remove before making a new folder. Remove resets all three fields, so the next In
 * starts afresh. The parent stays open until the folder is unlinked, because the folder's name is
 * resolved against it.
 */
#include "private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "descriptor_path.h"

namespace qrx::zip {

namespace {

constexpr const char* kFolderPattern = ".zipwrap-XXXXXX";
constexpr mode_t kOthersBits = 077;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The library writes only files here: member files, its temporary files and
// the link to a reserved output.
void RemoveFilesIn(int folderFd) {
    // closedir also closes the descriptor behind the listing, so a duplicate is used and folderFd
    // stays open for the caller.
    const int listFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        ::unlinkat(folderFd, item->d_name, 0);
    }
    ::closedir(dir);
}

}  // namespace

std::string ExtractionFolder::In(int parentFd, const std::string& parentName) {
    struct stat parent;
    if (::fstat(parentFd, &parent) != 0) return {};
    struct stat kept;
    // Compares the open folders rather than their names, so another spelling of the same parent
    // still reuses the folder.
    const bool same = folder_.IsOpen() && parent_.IsOpen() && ::fstat(parent_.Handle(), &kept) == 0 &&
                      SameFile(parent, kept);
    if (!same) {
        Remove();
        parent_ = qrx::File(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
        if (!parent_.IsOpen()) return {};
        const std::string parentPath = DescriptorPath(parentFd);
        // mkdtemp takes a path, not a descriptor; parentName serves only when the descriptor
        // yields no path.
        std::string pattern = (parentPath.empty() ? parentName : parentPath + "/") + kFolderPattern;
        if (!::mkdtemp(pattern.data())) {
            parent_.Close();
            return {};
        }
        // mkdtemp has replaced the X's in place, so the last 15 characters are the folder's own
        // name.
        name_ = pattern.substr(pattern.size() - std::strlen(kFolderPattern));
        folder_ = qrx::File(::openat(parent_.Handle(), name_.c_str(), kFolderFlags));
        // Ours only if it is the folder mkdtemp made: no link, nobody else's.
        struct stat own;
        if (!folder_.IsOpen() || ::fstat(folder_.Handle(), &own) != 0 || own.st_uid != ::geteuid() ||
            (own.st_mode & kOthersBits) != 0) {
            ::unlinkat(parent_.Handle(), name_.c_str(), AT_REMOVEDIR);
            parent_.Close();
            folder_.Close();
            name_.clear();
            return {};
        }
    }
    const std::string folderPath = DescriptorPath(folder_.Handle());
    return (folderPath.empty() ? parentName + name_ : folderPath) + "/";
}

void ExtractionFolder::Remove() {
    if (folder_.IsOpen()) {
        // The files go first, since AT_REMOVEDIR removes only an empty folder.
        RemoveFilesIn(folder_.Handle());
        struct stat own;
        struct stat named;
        // Only the folder we made, should its name have been taken meanwhile.
        if (parent_.IsOpen() && ::fstat(folder_.Handle(), &own) == 0 &&
            ::fstatat(parent_.Handle(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(own, named)) {
            ::unlinkat(parent_.Handle(), name_.c_str(), AT_REMOVEDIR);
        }
    }
    folder_.Close();
    parent_.Close();
    name_.clear();
}

ExtractionFolder& Extraction() {
    static ExtractionFolder folder;
    return folder;
}

}  // namespace qrx::zip
