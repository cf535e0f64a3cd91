// Listing and extraction as calls into the UnZip library: the option and
// callback records, the listing callback that queues entries, and the rename
// of the extracted member onto the host's output file.
#pragma once

#include <cstdint>
#include <string>

namespace zipwrap {

// Lists the archive into the entry queue: the member count, or -3 with
// ErrorInfo when the library reports an error.
int32_t ListMembers(const std::string& fileName);

// Writes the member named entryName of the last listed archive to outFile;
// false when the library reports an error or the file could not be placed.
bool ExtractMember(const std::string& outFile, const std::string& entryName);

// Removes the private extraction folder (the archive is closed or another
// listing begins).
void EndExtractions();

// The refusal of a file that is no readable ZIP archive.
int32_t RefuseArchive();

}  // namespace zipwrap
