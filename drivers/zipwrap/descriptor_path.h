// The library takes file and folder names, not descriptors. A name under
// /proc/self/fd names the very file a descriptor has open, whatever is
// renamed over its old name later, so the library reads and writes what the
// driver opened and checked.
#pragma once

#include <sys/stat.h>

#include <string>

namespace qrx::zip {

// "/proc/self/fd/N" when such names lead to the descriptors' own files; ""
// when they do not (no proc file system mounted).
std::string DescriptorPath(int fd);

bool SameFile(const struct stat& a, const struct stat& b);

}  // namespace qrx::zip
