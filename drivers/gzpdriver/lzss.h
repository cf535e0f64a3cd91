// LZSS expansion of compressed GZP entries: 4096-byte window that starts
// filled with spaces, write position 4078, flag bits least significant first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qrx::gzp {

// Upper bound on the bytes that `storedSize` input bytes can expand to.
int64_t MaxExpandedSize(int64_t storedSize);

// Fills up to `room` bytes at `to` with the next stored bytes; returns how
// many it gave, 0 once the stored bytes are used up.
using LzssSource = std::function<std::size_t(uint8_t* to, std::size_t room)>;
// Takes the next expanded bytes; false stops the expansion (a failed write).
using LzssSink = std::function<bool(std::span<const uint8_t> bytes)>;

enum class LzssOutcome {
    kWhole,        // every byte came from the stored bytes
    kInputShort,   // the stored bytes ended early; the rest was expanded from zeros
    kSinkRefused,  // the sink refused a block, so the expansion stopped there
};

// The expanded bytes are handed to the sink in blocks of about this size.
inline constexpr std::size_t kLzssOutputBlock = 1 << 20;

// Expands the source into exactly `size` bytes handed to the sink, keeping
// only the window, one output block and one input chunk in memory. Stored
// bytes past the end read as zero, so a short input still gives a full,
// deterministic output.
LzssOutcome ExpandLzss(const LzssSource& source, uint64_t size, const LzssSink& sink,
                       std::size_t outputBlock = kLzssOutputBlock);

struct Expansion {
    std::vector<uint8_t> bytes;  // exactly the requested size
    bool complete = false;       // false when the input ended before the output was full
};

// The same for input and output held in memory.
Expansion ExpandLzss(std::span<const uint8_t> input, std::size_t size);

}  // namespace qrx::gzp
