// Listing and extraction as calls into the UnZip library: the option and
// callback records, the listing callback that queues entries, and the move
// of the extracted member onto the host's output file.
#pragma once

#include <cstdint>
#include <string>

#include "qrx_file.h"

namespace qrx::zip {

// Lists the archive open as archive (named fileName) into the entry queue:
// the member count, or -3 with ErrorInfo when the library reports an error.
// The descriptor stays open for the extractions: they read that file only.
int32_t ListMembers(qrx::File archive, const std::string& fileName);

// Writes the member named entryName of the listed archive to outFile; false
// when the library reports an error, the output is no regular file, or the
// member could not be placed.
bool ExtractMember(const std::string& outFile, const std::string& entryName);

// Closes the listed archive and removes the private extraction folder (the
// archive is closed or another listing begins).
void EndListing();

// The refusal of a file that is no readable ZIP archive, and why.
int32_t RefuseArchive(std::string reason);

}  // namespace qrx::zip
