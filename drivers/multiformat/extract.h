// ExtractFile of the default driver: a plain byte range of the open archive,
// or what the listed format's extractor makes of it.
#pragma once

#include <cstdint>
#include <string>

#include "qrx_file.h"

namespace qrx::multiformat {

// Writes the entry to outFile (created or emptied); true only when every byte
// of it was produced and written.
bool ExtractEntry(const std::string& outFile, int64_t offset, int64_t size, int32_t dataX, int32_t dataY);

// Copies size bytes from offset. Bytes past the end of the archive come out as
// zeros, yet the entry counts as not produced.
bool CopyPlain(const qrx::File& archive, int64_t offset, int64_t size, qrx::File& out);

// Inflates the zlib stream of streamLength bytes at streamStart of source and
// writes its first size bytes to out; true when size bytes were written.
bool InflateEntry(const qrx::File& source, int64_t streamStart, int64_t streamLength, int64_t size, qrx::File& out);

}  // namespace qrx::multiformat
