// Where an entry's bytes are read from while they are sent: a range of the
// archive itself when the archive stores entries as they are, else a private
// temporary file on disk that the driver's output was copied to. Either way
// the server reads it through a fixed buffer, whatever the entry's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive.h"
#include "staging.h"

namespace qrx::host::serve {

struct EntrySource {
    std::shared_ptr<Fd> fd;  // our own descriptor: it outlives the driver's hold on the archive
    int64_t offset = 0;
    int64_t size = 0;
};

// With the archive open in its driver (under its lock): where to read the entry.
bool OpenEntrySource(const OpenArchive& archive, const FormatEntry& entry, EntrySource* source, std::string* error);

// A regular file with no name, read and written by us alone; it goes away with its descriptor.
Fd UnnamedTemporaryFile(std::string* error);

// Up to length bytes of the source from position at (0 is its first byte);
// the count read, 0 at its end, -1 on a read error.
int64_t ReadSource(const EntrySource& source, int64_t at, void* buffer, std::size_t length);

// The first bytes of the source, at most limit; false when it ends before its size or cannot be read.
bool ReadSourceStart(const EntrySource& source, std::size_t limit, std::string* out, std::string* error);

}  // namespace qrx::host::serve
