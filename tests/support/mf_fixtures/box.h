// Builds BOX archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// BOX: magic, count, unread word, the names, then the data positions.
inline std::vector<uint8_t> BuildBox(const std::vector<Member>& members) {
    ByteWriter w;
    w.str("LEMBOX");              // magic
    w.u32(Count(members.size()));  // entry count
    w.u32(0);                      // unread
    for (const auto& m : members) {
        w.u32(Length(m.name));  // name length
        w.str(m.name);          // name
    }
    uint32_t position = Count(w.size() + 4 * members.size());
    for (const auto& m : members) {
        w.u32(position);  // data position
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
