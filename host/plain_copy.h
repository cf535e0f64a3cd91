// Copying plain entries (byte ranges of the archive file) out of the one
// archive descriptor, bounded by the size the archive had when the run began.
#pragma once

#include <cstdint>
#include <string>

#include "archive.h"

namespace qrx::host {

struct PlainSource {
    int fd = -1;
    int64_t size = 0;  // taken once: every entry is checked against it, none costs a stat
};

// The archive as a plain source, when its entries are plain byte ranges;
// fd is -1 otherwise.
PlainSource PlainSourceOf(const OpenArchive& archive);

// Fails with the reason when [offset, offset + size) is not in the archive.
bool CheckRange(const PlainSource& source, int64_t offset, int64_t size, std::string* error);

// Why a copy of the range starting at offset stopped after copied bytes:
// the archive shrank, or cause (errno) says what failed.
std::string ShortCopyReason(const PlainSource& source, int64_t offset, int64_t copied, int cause, const char* doing);

// Copies the range to outFd at its position.
bool CopyPlainRange(const PlainSource& source, int64_t offset, int64_t size, int outFd, std::string* error);

// Smaller parts gain less than their threads cost.
constexpr int64_t kMinCopyPart = 64 << 20;

// The same into a new, empty file, on up to `threads` threads for a big
// range: one thread copying an unaligned range of a large entry is far
// slower than a few copying parts of it side by side.
bool CopyPlainRangeInParts(const PlainSource& source, int64_t offset, int64_t size, int outFd, unsigned threads,
                           std::string* error, int64_t minPart = kMinCopyPart);

}  // namespace qrx::host
