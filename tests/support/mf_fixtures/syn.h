// Builds SYN archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// SYN: 16-byte header, 32-byte records, then the data.
inline std::vector<uint8_t> BuildSyn(const std::vector<Member>& members) {
    ByteWriter w;
    w.str("FNYS");                 // magic
    w.u32(Count(members.size()));  // entry count
    w.zeros(8);                    // unread
    WriteNamePositionSize(w, members, 24, Count(16 + 32 * members.size()));
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
