// Listing a file with the default driver's code linked into the test, to ask
// which of its formats read it.
#pragma once

#include <string>

#include "dispatch.h"
#include "qrx5drv_driver.h"

namespace qrx::test {

// The format that lists the file, as ReadFormat would; "" when the file is
// refused or lists nothing.
inline std::string ListedBy(const std::string& path) {
    BeginReadFormat(nullptr);
    const int32_t result = FinishReadFormat(multiformat::ListFile(path, true));
    const multiformat::Format* format = result > 0 ? multiformat::ListedFormat() : nullptr;
    CloseArchive();
    return format ? std::string(format->name) : std::string();
}

}  // namespace qrx::test
