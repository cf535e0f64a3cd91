#include "ut_output.h"

#include <sys/stat.h>

#include "qrx_file.h"
#include "ut_errors.h"

namespace ut {

void SaveBytes(const std::string& fileName, std::span<const uint8_t> data) {
    qrx::File out = qrx::File::Create(fileName);
    if (!out.IsOpen()) throw TUTWriteError(fileName);
    // Only an unfinished regular file is removed: the name may be a device
    // (or anything else the caller chose) that must survive a failed write.
    struct stat st;
    const bool regular = ::fstat(out.Handle(), &st) == 0 && S_ISREG(st.st_mode);
    const bool written = out.WriteAll(data);
    out.Close();
    if (!written) {
        if (regular) qrx::DeleteFile(fileName);
        throw TUTWriteError(fileName);
    }
}

}  // namespace ut
