// Look source files: a {LOOK} block with a {HEADER} section of author data
// and a {BODY} section naming the look's bitmaps, checked line by line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lookcompiler {

inline constexpr std::size_t kKeySize = 4;

struct LookEntry {
    std::string Key;   // kKeySize bytes, padded with spaces
    int32_t Size = 0;  // the bitmap file's size when it was measured
    std::string Path;
};

struct LookSource {
    std::string Name;
    std::string Author;
    std::string Email;
    std::string Comment;
    std::string OutFile;
    std::vector<LookEntry> Bitmaps;  // in source order
    int32_t LargestSize = 0;
    int Lines = 0;      // every line read
    int UsedLines = 0;  // lines that are neither empty nor comments
};

// Reads and checks the source, writing " - Reading file..... " and its
// outcome. Empty when the file is missing or after a structural error
// (reported with its line and the parser's state).
std::optional<LookSource> ParseLookSource(const std::string& path, std::ostream& console);

}  // namespace lookcompiler
