// Test helpers around Info-ZIP's zip and unzip commands, which make the
// fixture archives and tell what the archives hold.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qrx::test {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output
};

CommandResult Run(const std::string& command);
std::string Quote(const std::string& text);

// Writes each name (with "/" folders) and content below folder.
void MakeTree(const std::string& folder, const std::map<std::string, std::string>& files);
// Zips the contents of folder (recursively, folders as members) into archive.
void ZipFolder(const std::string& folder, const std::string& archive, const std::string& options = "");

// Member names in archive order, as `unzip -Z1` gives them.
std::vector<std::string> UnzipNames(const std::string& archive);
// A member's bytes, as `unzip -p` gives them.
std::string UnzipContent(const std::string& archive, const std::string& member);

uint32_t Crc32(const std::string& bytes);

// The names of everything below folder, relative to it, sorted.
std::vector<std::string> TreeOf(const std::string& folder);

}  // namespace qrx::test
