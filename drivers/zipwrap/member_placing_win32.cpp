// Placing an extracted member on Windows, by names: the library writes the
// member into a private folder beside the output, and the finished file is
// moved onto the output's name.
#include <cerrno>

#include "member_placing.h"
#include "private_folder.h"
#include "qrx5drv_driver.h"
#include "qrx_file.h"

namespace qrx::zip {

bool PlaceMember(const std::string& outFile, const std::string& folderName, const std::string& name,
                 const std::string& base, const std::string& entryName, bool listed) {
    // Only a plain file, or nothing yet, may be an output.
    const bool exists = qrx::FileExists(outFile);
    const int64_t size = qrx::RegularFileSize(outFile);
    if (exists && (size < 0 || qrx::NameHeldByNonFile(outFile))) return Fail("the output is no regular file");

    // An output that has the member's name and holds nothing yet is the
    // library's to write in place.
    if (name == base && listed && size <= 0) return Succeeded(RunExtraction(folderName, entryName));

    errno = 0;
    const std::string extractDir = Extraction().In(-1, folderName);
    if (extractDir.empty()) return FailWithSystem("cannot make a private folder beside the output");
    if (Succeeded(RunExtraction(extractDir, entryName))) {
        // A name that was free must still be: whatever took it meanwhile stays.
        const std::string written = extractDir + base;
        if (exists ? qrx::RenameFile(written, outFile) : qrx::RenameFileNoReplace(written, outFile)) return true;
        qrx::SetSystemFailure("cannot move the member into place");
    }
    Extraction().Remove();
    return false;
}

}  // namespace qrx::zip
