// Builds FAR archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// FAR: header, the data, then the directory at the end.
inline std::vector<uint8_t> BuildFar(const std::vector<Member>& members) {
    ByteWriter w;
    w.str("FAR!byAZ");  // magic
    w.u32(1);           // version, unread
    w.u32(0);           // directory position, patched below
    std::vector<uint32_t> positions;
    for (const auto& m : members) {
        positions.push_back(Count(w.size()));
        w.str(m.data);
    }
    w.patch32(12, Count(w.size()));
    w.u32(Count(members.size()));  // entry count
    for (std::size_t i = 0; i < members.size(); ++i) {
        w.u32(Length(members[i].data));  // data size
        w.u32(Length(members[i].data));  // unread (a second size)
        w.u32(positions[i]);             // data position
        w.u32(Length(members[i].name));  // name length
        w.str(members[i].name);          // name
    }
    return w.bytes();
}

}  // namespace qrx::test
