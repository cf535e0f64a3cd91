#include "ut_output.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "qrx_file.h"
#include "ut_errors.h"

namespace qrx::unreal {

namespace {

// A write that fails without an error code (a short write) adds none.
std::string SystemReason(const char* what, int cause) {
    return cause != 0 ? std::string(what) + ": " + std::strerror(cause) : std::string(what);
}

}  // namespace

void SaveBytes(const std::string& fileName, std::span<const uint8_t> data) {
    qrx::File out = qrx::File::Create(fileName);
    // File::Create opens regular files only
    if (!out.IsOpen()) throw TUTWriteError(fileName, SystemReason("cannot create the output file", errno));
    errno = 0;
    const bool written = out.WriteAll(data);
    const int cause = errno;
    out.Close();
    if (!written) {
        qrx::DeleteFile(fileName);  // an unfinished file is no output
        throw TUTWriteError(fileName, SystemReason("cannot write the output file", cause));
    }
}

}  // namespace qrx::unreal
