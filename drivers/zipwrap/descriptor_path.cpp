#include "descriptor_path.h"

#include "qrx_file.h"

namespace qrx::zip {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Should the proc file system go, the library finds no file under the name
// and the call fails; it never reaches another file.
std::string DescriptorPath(int fd) { return qrx::NameOfOpenFile(fd); }

}  // namespace qrx::zip
