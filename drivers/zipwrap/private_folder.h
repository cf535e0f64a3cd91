// A folder of our own inside the output file's folder: the library writes the
// member there, so no unrelated file of the member's name is ever touched.
// mkdtemp makes it with mode 0700, so only we can enter it, and beside the
// output, so the move onto the output name stays on one file system. Making
// and removing a folder per member costs more than writing a small member,
// so the folder is kept while extractions go to the same folder and removed
// when they move elsewhere, when the archive is closed and when the driver is
// unloaded. Between extractions it is empty.
#pragma once

#include <string>

#include "qrx_file.h"

namespace qrx::zip {

class ExtractionFolder {
public:
    ExtractionFolder() = default;
    ~ExtractionFolder() { Remove(); }
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;

    // The private folder inside the folder open as parentFd and named
    // parentName ("" for the current folder, else ending with "/"), as the
    // name the library is to write into, ending with "/"; "" when it cannot
    // be made.
    std::string In(int parentFd, const std::string& parentName);
    // The folder's descriptor while it exists (POSIX systems).
    qrx::NativeFile Fd() const { return folder_.Handle(); }
    // Removes the folder and anything a failed extraction left in it.
    void Remove();

private:
    // Hosts may change the current folder between calls, so the folders are
    // held open and every step works relative to them.
    qrx::File parent_;
    qrx::File folder_;
    std::string name_;  // inside the parent
};

// The driver's one extraction folder.
ExtractionFolder& Extraction();

}  // namespace qrx::zip
