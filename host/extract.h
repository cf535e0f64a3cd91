// Writing entries of an open archive under an output folder, safely.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive.h"
#include "convert_entry.h"
#include "names.h"
#include "rows.h"

namespace qrx::host {

struct ExtractOptions {
    std::string outDir = ".";
    bool overwrite = false;
    bool skipExisting = false;  // a file that exists is kept and counted, not a failure
    bool verbose = false;                       // extract -v: each path as it is written
    std::function<void(const Row&)> onWritten;  // called after each entry written
    Selection selection;
    const ConvertSettings* convert = nullptr;  // --convert: rows marked convert are written as PNG
};

struct ExtractSummary {
    std::size_t written = 0;
    std::size_t skipped = 0;  // empty names
    std::size_t failed = 0;
    std::size_t existing = 0;  // not written: the file exists
    std::size_t kept = 0;      // the file exists and --skip-existing keeps it
    std::size_t empty = 0;     // written empty though the listing gives a size
    std::size_t matched = 0;
    uint64_t bytes = 0;
};

// Writes the selected rows, in their order, under options.outDir; progress,
// when given, shows how far the run is.
ExtractSummary ExtractEntries(const OpenArchive& archive, const std::vector<Row>& rows, const ExtractOptions& options,
                              Progress* progress = nullptr);

// Writes one entry to an already open output descriptor (for `qrx cat`).
bool WriteEntryTo(const OpenArchive& archive, const ListedEntry& entry, int outFd, std::string* error);

}  // namespace qrx::host
