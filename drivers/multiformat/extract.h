// ExtractFile of the default driver: a plain byte range of the open archive,
// or a compressed entry expanded as the open archive's format says.
#pragma once

#include <cstdint>
#include <string>

#include "qrx_file.h"

namespace mf {

// Writes the entry to outFile (created or emptied); true only when every byte
// of it was produced and written.
bool ExtractEntry(const std::string& outFile, int64_t offset, int64_t size, int32_t dataX, int32_t dataY);

// Inflates the zlib stream of streamLength bytes at streamStart of source and
// writes its first size bytes to out; true when size bytes were written.
bool InflateEntry(const qrx::File& source, int64_t streamStart, int64_t streamLength, int64_t size, qrx::File& out);

}  // namespace mf
