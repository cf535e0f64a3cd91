// Builds PFF archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// PFF: header, the data, then records of recordSize bytes at the end.
inline std::vector<uint8_t> BuildPff(const std::vector<Member>& members, uint32_t recordSize = 32) {
    ByteWriter w;
    w.u32(0);                      // unread
    w.str("PFF3");                 // magic
    w.u32(Count(members.size()));  // entry count
    w.u32(recordSize);             // record size
    w.u32(0);                      // directory position, patched below
    std::vector<uint32_t> positions;
    for (const auto& m : members) {
        positions.push_back(Count(w.size()));
        w.str(m.data);
    }
    w.patch32(16, Count(w.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        w.u32(0);                        // unread
        w.u32(positions[i]);             // data position
        w.u32(Length(members[i].data));  // data size
        w.u32(0);                        // unread
        w.fixed(members[i].name, 16);    // name
        w.fill(recordSize - 32, 0xEE);   // the record's bytes the reader skips
    }
    return w.bytes();
}

}  // namespace qrx::test
