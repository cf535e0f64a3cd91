// qrx test: each selected entry read where it lies (plain entries) or made
// by its driver in a private temporary folder, and checked against what the
// listing says of it.
#pragma once

#include <string>
#include <vector>

#include "archive.h"
#include "progress.h"
#include "rows.h"

namespace qrx::host {

struct TestSummary {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t empty = 0;    // made empty though the listing gives a size (also passed)
    std::size_t skipped = 0;  // names extract would not write (empty or refused): no data to check
};

// Reports every failure on standard error, naming the entry and the reason.
TestSummary TestEntries(const OpenArchive& archive, const std::vector<const Row*>& rows, Progress* progress);

// The CRC-32 of ZIP members (reflected polynomial 0xEDB88320).
uint32_t Crc32(uint32_t crc, const unsigned char* data, std::size_t size);

}  // namespace qrx::host
