// Strings of the version resource of a PE file (a Windows DLL or EXE).
#pragma once

#include <optional>
#include <string>

namespace qrx {

// Keys of ReadVersionString, by index.
extern const char* const kVersionKeys[10];
// Reads a string of the version resource of a PE file (a Windows DLL or EXE).
std::optional<std::string> ReadVersionString(const std::string& fileName, int keyIndex);

}  // namespace qrx
