// Tests of eight bytes at once, for the scans of names and text that run
// for every entry of a listing.
#pragma once

#include <cstdint>
#include <cstring>

namespace qrx::host::words {

inline constexpr uint64_t kEachByte = 0x0101010101010101;
inline constexpr uint64_t kTopBits = 0x8080808080808080;

inline uint64_t Load(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A top bit set where a byte of v is zero. Whether any is set is exact; which
// ones may not be above the first zero byte.
inline uint64_t ZeroBytes(uint64_t v) { return (v - kEachByte) & ~v & kTopBits; }

// A top bit set where a byte of v is c (any set: exact, as above).
inline uint64_t BytesEqual(uint64_t v, uint8_t c) { return ZeroBytes(v ^ (c * kEachByte)); }

// A top bit set where a byte of v is below n (n at most 0x80; any set: exact).
inline uint64_t BytesBelow(uint64_t v, uint8_t n) { return (v - n * kEachByte) & ~v & kTopBits; }

}  // namespace qrx::host::words
