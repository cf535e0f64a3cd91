#include "descriptor_path.h"

namespace qrx::zip {

namespace {

constexpr const char* kOwnDescriptors = "/proc/self/fd/";

std::string NameOf(int fd) { return kOwnDescriptors + std::to_string(fd); }

// Whether the names lead to the descriptors' files is tried once, on the
// first descriptor asked about: the file system is mounted for the process's
// life or not at all. Should it go, the library finds no file under the
// name and the call fails; it never reaches another file.
bool NamesWork(int fd) {
    struct stat own;
    struct stat named;
    return ::fstat(fd, &own) == 0 && ::stat(NameOf(fd).c_str(), &named) == 0 && SameFile(own, named);
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string DescriptorPath(int fd) {
    if (fd < 0) return {};
    static const bool namesWork = NamesWork(fd);
    return namesWork ? NameOf(fd) : std::string();
}

}  // namespace qrx::zip
