// Compiled look files (QXLK version 1): a 16-byte header, the four header
// texts, then each bitmap's key, size and bytes.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "look_source.h"

namespace lookcompiler {

// Where the compiled file goes. A look source may come from anywhere, so its
// OUTFILE only names a file inside the source's own folder; the user can
// send the file anywhere with a path of their own.
struct OutputTarget {
    std::string sourceFolder;  // OUTFILE is taken inside this folder
    std::string chosenPath;    // when not empty: this path instead of OUTFILE
};

// Writes the compiled look, reporting each section on the console. started
// is when the compilation began, for the closing timing line. False when the
// file could not be created or completed; an incomplete file is removed.
bool WriteCompiledLook(const LookSource& look, const OutputTarget& target,
                       std::chrono::steady_clock::time_point started, std::ostream& console);

// Elapsed milliseconds as seconds with three decimals.
std::string FormatSeconds(int64_t milliseconds);

}  // namespace lookcompiler
