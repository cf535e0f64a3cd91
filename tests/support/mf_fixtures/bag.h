// Builds BAG archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

struct BagMember {
    std::string name;
    int32_t type = 0;
    std::string data;
};

// BAG: 16-byte header, 64-byte records, then the data.
inline std::vector<uint8_t> BuildBag(const std::vector<BagMember>& members) {
    ByteWriter w;
    w.str("GABA");                 // magic
    w.u32(0);                      // unread
    w.u32(Count(members.size()));  // entry count
    w.u32(64);                     // record size
    uint32_t position = Count(16 + 64 * members.size());
    for (const auto& m : members) {
        w.fixed(m.name, 32);    // name
        w.u32(position);        // data position
        w.u32(Length(m.data));  // data size
        w.u32(0);               // unread
        w.i32(m.type);          // sound type code
        w.zeros(16);            // unread
        position += Length(m.data);
    }
    for (const auto& m : members) w.str(m.data);
    return w.bytes();
}

}  // namespace qrx::test
