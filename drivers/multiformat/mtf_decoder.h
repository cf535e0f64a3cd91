// The LZ scheme of Darkstone MTF archives: groups of one flag byte and eight
// items, each a literal byte (bit set) or a two-byte back reference into the
// last 1024 bytes of output (bit clear), least significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qrx_file.h"

namespace qrx::multiformat {

// An entry is compressed when its first two bytes say so; the stream then
// begins after a 12-byte head.
inline constexpr std::size_t kMtfHeadSize = 12;
bool IsMtfCompressed(std::span<const uint8_t> head);

struct MtfExpansion {
    std::vector<uint8_t> bytes;  // what could be decoded, at most the size asked for
    bool complete = false;       // false: the stream ended early or is damaged
};

// Decodes a stream held in memory into size bytes.
MtfExpansion ExpandMtf(std::span<const uint8_t> stream, std::size_t size);

// Decodes the stream at streamStart of source into size bytes written to out,
// reading and writing in blocks. True only when all size bytes were decoded
// and written.
bool ExpandMtfFile(const qrx::File& source, int64_t streamStart, int64_t size, qrx::File& out);

}  // namespace qrx::multiformat
