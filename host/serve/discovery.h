// Finding the archives a server offers: every file below the folders it was
// given that some driver takes, and the files it was given as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"

namespace qrx::host::serve {

struct FoundArchive {
    std::string path;   // as the drivers are given it
    std::string shown;  // relative to the folder it was found under; a file as given
    uint64_t size = 0;
    std::vector<std::size_t> claimants;  // the drivers whose IsFormat takes it, in driver order
};

struct Discovery {
    std::vector<FoundArchive> archives;
    std::vector<std::string> problems;  // paths given that are neither a file nor a folder
};

// Folders are walked without following links (a link could lead out of the
// tree), skipping what cannot be read; files below them are kept only when a
// driver claims them. Each folder's files come in name order.
Discovery FindArchives(const DriverList& drivers, const std::vector<std::string>& paths, bool deep);

}  // namespace qrx::host::serve
