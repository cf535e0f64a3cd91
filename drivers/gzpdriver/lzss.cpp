#include "lzss.h"

namespace qrx::gzp {

namespace {
constexpr int64_t kWindowSize = 4096;
constexpr int64_t kWindowStart = kWindowSize - 18;  // 4078
constexpr int kMinMatch = 3;
// One flag byte followed by eight two-byte references: the most input one group can need.
constexpr std::size_t kGroupInput = 17;
constexpr int64_t kGroupOutput = 8 * 18;
}  // namespace

int64_t MaxExpandedSize(int64_t storedSize) {
    if (storedSize <= 0) return 0;
    return (storedSize / 2 + 1) * 18;
}

Expansion ExpandLzss(std::span<const uint8_t> input, std::size_t size) {
    Expansion result;
    result.bytes.resize(size);
    uint8_t* out = result.bytes.data();
    const uint8_t* in = input.data();
    const std::size_t inSize = input.size();
    std::size_t s = 0;
    std::size_t n = 0;
    bool overran = false;

    auto at = [&](std::size_t i) -> uint8_t {
        if (i < inSize) return in[i];
        overran = true;
        return 0;
    };

    auto copyMatch = [&](uint8_t b0, uint8_t b1) {
        const int64_t pos = b0 + (b1 & 0xF0) * 16;
        std::size_t length = static_cast<std::size_t>((b1 & 0x0F) + kMinMatch);
        if (length > size - n) length = size - n;
        int64_t src = static_cast<int64_t>(n) +
                      ((pos - kWindowStart - static_cast<int64_t>(n)) & (kWindowSize - 1)) - kWindowSize;
        std::size_t i = 0;
        for (; i < length && src < 0; ++i, ++src) out[n++] = 0x20;
        for (; i < length; ++i) out[n++] = out[src++];
    };

    while (n < size) {
        // Fast path: a whole flag group fits in the input, so no byte needs a check.
        if (s + kGroupInput <= inSize && size - n >= static_cast<std::size_t>(kGroupOutput)) {
            const uint8_t flags = in[s++];
            for (int k = 0; k < 8; ++k) {
                if (flags & (1u << k)) {
                    out[n++] = in[s++];
                } else {
                    copyMatch(in[s], in[s + 1]);
                    s += 2;
                }
            }
            continue;
        }
        const uint8_t flags = at(s++);
        for (int k = 0; k < 8 && n < size; ++k) {
            if (flags & (1u << k)) {
                out[n++] = at(s++);
            } else {
                const uint8_t b0 = at(s);
                const uint8_t b1 = at(s + 1);
                s += 2;
                copyMatch(b0, b1);
            }
        }
    }
    result.complete = !overran;
    return result;
}

}  // namespace qrx::gzp
