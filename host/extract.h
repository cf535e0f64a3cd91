// Writing entries of an open archive under an output folder, safely.
#pragma once

#include <string>
#include <vector>

#include "archive.h"
#include "names.h"

namespace qrx::host {

struct ExtractOptions {
    std::string outDir = ".";
    bool overwrite = false;
    std::vector<std::string> patterns;  // shell globs, case-insensitive, on "/"-separated names
};

struct ExtractSummary {
    std::size_t written = 0;
    std::size_t skipped = 0;  // empty names
    std::size_t failed = 0;
    std::size_t matched = 0;
    uint64_t bytes = 0;
};

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& slashName);

// progress, when given, shows how far the run is.
ExtractSummary ExtractEntries(const OpenArchive& archive, const NameDecoder& decoder, const ExtractOptions& options,
                              Progress* progress = nullptr);

// Writes one entry to an already open output descriptor (for `qrx cat`).
bool WriteEntryTo(const OpenArchive& archive, const FormatEntry& entry, int outFd, std::string* error);

}  // namespace qrx::host
