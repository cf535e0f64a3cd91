// Copies of a few bytes whose count is known only at run time, such as a
// name of at most 255 bytes.
#pragma once

#include <cstddef>
#include <cstring>

namespace qrx {

// Copies n bytes in overlapping pieces of fixed size, each a plain load and
// store. Given a short copy of unknown length, the compiler would use the
// string-move instruction, whose start-up costs more than a name's copy.
inline void CopyShort(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, s + i, 16);
        std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n > 0) {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

}  // namespace qrx
