// Builds BKF archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// BKF: count, 44-byte records, then the data.
inline std::vector<uint8_t> BuildBkf(const std::vector<Member>& members) {
    ByteWriter w;
    w.u32(Count(members.size()));  // entry count
    WriteNamePositionSize(w, members, 36, Count(4 + 44 * members.size()));
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
