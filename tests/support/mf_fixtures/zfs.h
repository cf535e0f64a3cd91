// Builds ZFS archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// ZFS: header, then blocks of perBlock records, each block after the one
// before and linked to it, then the data.
inline std::vector<uint8_t> BuildZfs(const std::vector<Member>& members, uint32_t perBlock) {
    constexpr std::size_t kFirstBlock = 28;
    constexpr std::size_t kRecordSize = 36;
    const std::size_t blocks = members.empty() ? 1 : (members.size() + perBlock - 1) / perBlock;
    const std::size_t blockSize = 4 + kRecordSize * perBlock;
    ByteWriter w;
    w.str("ZFSF");                 // magic
    w.zeros(8);                    // unread
    w.u32(perBlock);               // records per block
    w.u32(Count(members.size()));  // entry count
    w.zeros(8);                    // unread
    uint32_t position = Count(kFirstBlock + blocks * blockSize);
    for (std::size_t b = 0; b < blocks; ++b) {
        w.u32(b + 1 < blocks ? Count(kFirstBlock + (b + 1) * blockSize) : 0);  // next block
        for (std::size_t k = 0; k < perBlock; ++k) {
            const std::size_t i = b * perBlock + k;
            if (i >= members.size()) {
                w.zeros(kRecordSize);  // unused record of the last block
                continue;
            }
            w.fixed(members[i].name, 16);        // name
            w.u32(position);                     // data position
            w.u32(0);                            // unread
            w.u32(Length(members[i].data));      // size
            w.zeros(8);                          // unread
            position += Length(members[i].data);
        }
    }
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
