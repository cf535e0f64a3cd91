// Builds GZP archives for tests, samples and benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace qrx::test {

struct GzpMember {
    std::string nameField;        // the stored name bytes (may hold a NUL)
    std::vector<uint8_t> stored;  // bytes as stored in the archive
    int32_t expandedSize = 0;
    uint8_t flag = 0;             // 1: LZSS
};

// The 16-byte record that precedes each entry's data in real archives.
inline constexpr std::size_t kGzpDataRecordSize = 16;

// Header, then the members' data, then the directory. With dataRecords each
// member's data follow a 16-byte record, as in the game's archives, and its
// stored size counts that record; without, the data lie back to back.
inline std::vector<uint8_t> BuildGzp(const std::vector<GzpMember>& members, bool dataRecords = false) {
    const std::size_t recordSize = dataRecords ? kGzpDataRecordSize : 0;
    ByteWriter w;
    w.u32(0x6608F101);  // magic
    w.u32(0);           // directory position, patched below
    w.zeros(16);        // unused header bytes
    std::vector<uint32_t> positions;
    for (const auto& m : members) {
        w.fill(recordSize, 0xEE);  // the data's record, not read by the driver
        positions.push_back(static_cast<uint32_t>(w.size() - 16));  // data begins at P + 16
        w.raw(m.stored);
    }
    w.patch32(4, static_cast<uint32_t>(w.size()));
    w.u32(0);  // unread word at D
    w.u32(static_cast<uint32_t>(members.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& m = members[i];
        w.u32(static_cast<uint32_t>(recordSize + m.stored.size()));  // stored size
        w.i32(m.expandedSize);                          // expanded size
        w.u32(0);                                       // unused
        w.u32(positions[i]);                            // data position P
        w.u8(m.flag);                                   // compression flag
        w.u8(static_cast<uint8_t>(m.nameField.size())); // name length
        w.str(m.nameField);
    }
    return w.bytes();
}

inline GzpMember StoredMember(const std::string& name, const std::string& data) {
    return {name, std::vector<uint8_t>(data.begin(), data.end()), static_cast<int32_t>(data.size()), 0};
}

// LZSS stream made of literals only: one flag byte 0xFF before every eight bytes.
inline std::vector<uint8_t> LzssLiterals(const std::string& data) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 8 == 0) out.push_back(0xFF);
        out.push_back(static_cast<uint8_t>(data[i]));
    }
    return out;
}

// An LZSS stream of mixed items (about 40% literals, references of every
// length anywhere in the window) that expands to exactly `expanded` bytes.
inline std::vector<uint8_t> LzssMixed(std::size_t expanded, unsigned seed) {
    std::vector<uint8_t> s;
    std::mt19937 random(seed);
    std::size_t produced = 0;
    while (produced < expanded) {
        const std::size_t flagAt = s.size();
        s.push_back(0);
        uint8_t flags = 0;
        for (int k = 0; k < 8 && produced < expanded; ++k) {
            if (random() % 10 < 4) {
                flags |= static_cast<uint8_t>(1u << k);
                s.push_back(static_cast<uint8_t>('a' + random() % 26));
                ++produced;
            } else {
                const unsigned position = random() % 4096;
                const unsigned length = std::min<unsigned>(3 + random() % 16, static_cast<unsigned>(expanded - produced));
                s.push_back(static_cast<uint8_t>(position & 0xFF));
                s.push_back(static_cast<uint8_t>(((position >> 4) & 0xF0) | (std::max(length, 3u) - 3)));
                produced += length;
            }
        }
        s[flagAt] = flags;
    }
    return s;
}

// The scheme as it is usually written down, with its own space-filled
// window; it stops where the input stops.
inline std::vector<uint8_t> TextbookLzss(const std::vector<uint8_t>& in, std::size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    uint8_t window[4096];
    std::fill(std::begin(window), std::end(window), 0x20);
    unsigned r = 4078, flags = 0;
    std::size_t s = 0;
    while (out.size() < size && s < in.size()) {
        if (((flags >>= 1) & 256) == 0) flags = in[s++] | 0xFF00;
        if (flags & 1) {
            if (s >= in.size()) break;
            const uint8_t c = in[s++];
            out.push_back(c);
            window[r++] = c;
            r &= 4095;
        } else {
            if (s + 1 >= in.size()) break;
            unsigned i = in[s++], j = in[s++];
            i |= (j & 0xF0) << 4;
            j = (j & 0x0F) + 2;
            for (unsigned k = 0; k <= j && out.size() < size; ++k) {
                const uint8_t c = window[(i + k) & 4095];
                out.push_back(c);
                window[r++] = c;
                r &= 4095;
            }
        }
    }
    return out;
}

}  // namespace qrx::test
