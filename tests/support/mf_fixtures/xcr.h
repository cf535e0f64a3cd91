// Builds XCR archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// XCR: header with the file's own size, 532-byte records, then the data.
inline std::vector<uint8_t> BuildXcr(const std::vector<Member>& members) {
    std::size_t total = 28 + 532 * members.size();
    for (const auto& m : members) total += m.data.size();
    ByteWriter w;
    w.str("xcr File 1.00");        // magic
    w.zeros(7);                    // unread
    w.u32(Count(members.size()));  // entry count
    w.u32(Count(total));           // size of the whole file
    uint32_t position = Count(28 + 532 * members.size());
    for (const auto& m : members) {
        w.fixed("unused", 256);  // unread text
        w.fixed(m.name, 256);    // path
        w.u32(position);         // data position
        w.u32(Length(m.data));   // data size
        w.zeros(12);             // unread
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
