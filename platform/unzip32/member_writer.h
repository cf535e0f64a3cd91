// Writes one archive member into a folder, every step relative to the
// folder's descriptor (or, for a call about one member, to the folder's
// name, which cannot change meaning within it). The member's name never chooses a place outside that
// folder, no output open follows a link or waits on a pipe, and a member that
// cannot be decoded leaves no file behind.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "unzip32.h"

namespace unzip32 {

struct ExtractOptions {
    // The folder members are written into: open as folderFd, or (folderFd
    // AT_FDCWD, and always on Windows) the name prefix, empty or ending with
    // a separator, that leads there.
    int folderFd = -1;
    std::string prefix;
    bool overwrite = false;
    bool spaceToUnderscore = false;
    DLLPASSWORD* password = nullptr;
};

// The file name a member is written under: the part of its name after the
// last "/" (archives made on Windows also separate with "\"). Empty for a
// directory member and for "." and "..".
std::string OutputName(std::string_view memberName);

// Returns kOk, or the code of the first failure; nothing is left on failure.
int ExtractMember(zip_t* zip, uint64_t index, const ExtractOptions& options);

}  // namespace unzip32
