// Builds DAT archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// DAT: 16-bit count, 27-byte records, then the data.
inline std::vector<uint8_t> BuildDat(const std::vector<Member>& members) {
    ByteWriter w;
    w.u16(static_cast<uint16_t>(members.size()));  // entry count
    uint32_t position = Count(2 + 27 * members.size());
    for (const auto& m : members) {
        w.u16(0);               // unread
        w.u32(Length(m.data));  // data size
        w.u32(0);               // unread
        w.fixed(m.name, 13);    // name
        w.u32(position);        // data position
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
