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
    uint32_t position = Count(4 + 44 * members.size());
    for (const auto& m : members) {
        w.fixed(m.name, 36);    // name
        w.u32(position);        // data position
        w.u32(Length(m.data));  // data size
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
