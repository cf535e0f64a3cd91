// Writing an extracted object's file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qrx::unreal {

// Creates or replaces the file and writes data in one piece. Throws
// TUTWriteError when the file cannot be created or fully written; a regular
// file it could not finish is removed again (anything else is left alone).
void SaveBytes(const std::string& fileName, std::span<const uint8_t> data);

}  // namespace qrx::unreal
