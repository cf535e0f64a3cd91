#include "ut_output.h"

#include "qrx_file.h"
#include "ut_errors.h"

namespace qrx::unreal {

void SaveBytes(const std::string& fileName, std::span<const uint8_t> data) {
    qrx::File out = qrx::File::Create(fileName);
    if (!out.IsOpen()) throw TUTWriteError(fileName);  // File::Create opens regular files only
    const bool written = out.WriteAll(data);
    out.Close();
    if (!written) {
        qrx::DeleteFile(fileName);  // an unfinished file is no output
        throw TUTWriteError(fileName);
    }
}

}  // namespace qrx::unreal
