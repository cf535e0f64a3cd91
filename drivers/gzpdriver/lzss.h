// LZSS expansion of compressed GZP entries: 4096-byte window that starts
// filled with spaces, write position 4078, flag bits least significant first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qrx::gzp {

struct Expansion {
    std::vector<uint8_t> bytes;  // exactly the requested size
    bool complete = false;       // false when the input ended before the output was full
};

// Upper bound on the bytes that `storedSize` input bytes can expand to.
int64_t MaxExpandedSize(int64_t storedSize);

// Expands input into exactly `size` bytes. Input bytes past the end read as
// zero, so a short input still gives a full, deterministic output.
Expansion ExpandLzss(std::span<const uint8_t> input, std::size_t size);

}  // namespace qrx::gzp
