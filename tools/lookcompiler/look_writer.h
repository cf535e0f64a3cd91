// Compiled look files (QXLK version 1): a 16-byte header, the four header
// texts, then each bitmap's key, size and bytes.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "look_source.h"

namespace lookcompiler {

// Writes look.OutFile, reporting each section on the console. started is
// when the compilation began, for the closing timing line. False when the
// file could not be created or completed; an incomplete file is removed.
bool WriteCompiledLook(const LookSource& look, std::chrono::steady_clock::time_point started,
                       std::ostream& console);

// Elapsed milliseconds as seconds with three decimals.
std::string FormatSeconds(int64_t milliseconds);

}  // namespace lookcompiler
