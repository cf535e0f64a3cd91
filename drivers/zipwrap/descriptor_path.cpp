#include "descriptor_path.h"

namespace zipwrap {

namespace {
constexpr const char* kOwnDescriptors = "/proc/self/fd/";
}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string DescriptorPath(int fd) {
    if (fd < 0) return {};
    std::string path = kOwnDescriptors + std::to_string(fd);
    struct stat own;
    struct stat named;
    if (::fstat(fd, &own) != 0 || ::stat(path.c_str(), &named) != 0 || !SameFile(own, named)) return {};
    return path;
}

}  // namespace zipwrap
