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
    uint32_t position = Count(16 + 32 * members.size());
    for (const auto& m : members) {
        w.fixed(m.name, 24);    // name
        w.u32(position);        // data position
        w.u32(Length(m.data));  // data size
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
