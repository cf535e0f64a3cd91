// "-" as FILE: standard input copied into a private temporary file, since
// drivers open archives by name (and may read them more than once).
#pragma once

#include <memory>
#include <string>

#include "staging.h"

namespace qrx::host {

class StdinSpool {
public:
    // Copies all of standard input; false (and why) when it cannot.
    bool Fill(std::string* error);
    const std::string& path() const { return path_; }
    // Renames the copy to "standard-input.<extension>" (none when empty), for
    // drivers that know their files by extension alone.
    bool SetExtension(const std::string& extension);

private:
    Fd root_;
    std::unique_ptr<PrivateFolder> folder_;  // removed with the copy when the spool goes
    std::string folderPath_;
    std::string name_;
    std::string path_;
};

}  // namespace qrx::host
