// Builds AWF archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// AWF: count, then records of start position and 260-byte name, then the data.
inline std::vector<uint8_t> BuildAwf(const std::vector<Member>& members) {
    ByteWriter w;
    w.u32(Count(members.size()));  // entry count
    uint32_t position = Count(4 + 264 * members.size());
    for (const auto& m : members) {
        w.u32(position);      // start position
        w.fixed(m.name, 260);  // name
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
