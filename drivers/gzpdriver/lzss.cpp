#include "lzss.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qrx::gzp {

namespace {
constexpr std::size_t kWindowSize = 4096;
constexpr std::size_t kWindowMask = kWindowSize - 1;
constexpr std::size_t kWindowStart = kWindowSize - 18;  // 4078
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 18;
// One flag byte followed by eight two-byte references: the most input one group can need.
constexpr std::size_t kGroupInput = 17;
constexpr std::size_t kGroupOutput = 8 * kMaxMatch;
constexpr std::size_t kInputChunk = 256 * 1024;
}  // namespace

int64_t MaxExpandedSize(int64_t storedSize) {
    if (storedSize <= 0) return 0;
    return (storedSize / 2 + 1) * 18;
}

LzssOutcome ExpandLzss(const LzssSource& source, uint64_t size, const LzssSink& sink, std::size_t outputBlock) {
    outputBlock = std::max<std::size_t>(outputBlock, 1);
    // The window's last bytes, then the block being filled, then room for one
    // more group and for a whole-length copy that runs past its match.
    const auto output = std::make_unique_for_overwrite<uint8_t[]>(kWindowSize + outputBlock + kGroupOutput + kMaxMatch);
    uint8_t* const out = output.get();
    std::fill_n(out, kWindowSize, uint8_t{' '});
    std::size_t o = kWindowSize;  // where the next expanded byte goes
    // The window position of out[o] is (o + phase) & kWindowMask.
    std::size_t phase = kWindowStart;

    const auto input = std::make_unique_for_overwrite<uint8_t[]>(kInputChunk);
    const uint8_t* const in = input.get();
    std::size_t inLength = 0;
    std::size_t s = 0;
    bool ended = false;
    bool overran = false;

    // Keeps the unread tail and adds to it, so that a whole group lies in
    // the buffer whenever the source still has one.
    auto refill = [&] {
        std::memmove(input.get(), in + s, inLength - s);
        inLength -= s;
        s = 0;
        while (!ended && inLength < kGroupInput) {
            const std::size_t got = source(input.get() + inLength, kInputChunk - inLength);
            if (got == 0) ended = true;
            inLength += std::min(got, kInputChunk - inLength);
        }
    };
    // Hands over the block and moves the window's bytes in front of the next one.
    auto flush = [&] {
        if (!sink({out + kWindowSize, o - kWindowSize})) return false;
        std::memmove(out, out + o - kWindowSize, kWindowSize);
        phase += o - kWindowSize;
        o = kWindowSize;
        return true;
    };
    auto distanceOf = [&](std::size_t b0, std::size_t b1) {
        const std::size_t position = b0 | ((b1 & 0xF0) << 4);
        return ((o + phase - position - 1) & kWindowMask) + 1;
    };

    uint64_t left = size;
    while (left > 0) {
        if (!ended && inLength - s < kGroupInput) refill();
        if (o - kWindowSize >= outputBlock && !flush()) return LzssOutcome::kSinkRefused;

        // Fast path: a whole flag group fits in the input and the output, so no byte needs a check.
        if (inLength - s >= kGroupInput && left >= kGroupOutput) {
            const std::size_t start = o;
            const unsigned flags = in[s++];
            for (int k = 0; k < 8; ++k) {
                if (flags & (1u << k)) {
                    out[o++] = in[s++];
                    continue;
                }
                const std::size_t distance = distanceOf(in[s], in[s + 1]);
                const std::size_t length = (in[s + 1] & 0x0F) + kMinMatch;
                s += 2;
                uint8_t* to = out + o;
                const uint8_t* from = to - distance;
                if (distance >= kMaxMatch) {
                    std::memcpy(to, from, kMaxMatch);
                } else {
                    // A near match repeats bytes it has itself just written.
                    for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
                }
                o += length;
            }
            left -= o - start;
            continue;
        }

        auto next = [&]() -> uint8_t {
            if (s < inLength) return in[s++];
            overran = true;
            return 0;
        };
        const unsigned flags = next();
        for (int k = 0; k < 8 && left > 0; ++k) {
            if (flags & (1u << k)) {
                out[o++] = next();
                --left;
                continue;
            }
            const uint8_t b0 = next();
            const uint8_t b1 = next();
            const std::size_t distance = distanceOf(b0, b1);
            const std::size_t length = std::min<uint64_t>((b1 & 0x0F) + kMinMatch, left);
            uint8_t* to = out + o;
            const uint8_t* from = to - distance;
            for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
            o += length;
            left -= length;
        }
    }
    if (o > kWindowSize && !flush()) return LzssOutcome::kSinkRefused;
    return overran ? LzssOutcome::kInputShort : LzssOutcome::kWhole;
}

Expansion ExpandLzss(std::span<const uint8_t> input, std::size_t size) {
    Expansion result;
    result.bytes.reserve(size);
    std::size_t used = 0;
    const LzssOutcome outcome = ExpandLzss(
        [&](uint8_t* to, std::size_t room) {
            const std::size_t n = std::min(room, input.size() - used);
            if (n > 0) std::memcpy(to, input.data() + used, n);
            used += n;
            return n;
        },
        size,
        [&](std::span<const uint8_t> bytes) {
            result.bytes.insert(result.bytes.end(), bytes.begin(), bytes.end());
            return true;
        });
    result.complete = outcome == LzssOutcome::kWhole;
    return result;
}

}  // namespace qrx::gzp
