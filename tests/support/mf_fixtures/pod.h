// Builds POD archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// POD: count and 80 unread bytes, 40-byte records, then the data.
inline std::vector<uint8_t> BuildPod(const std::vector<Member>& members) {
    ByteWriter w;
    w.u32(Count(members.size()));  // entry count
    w.fixed("a pod archive", 80);  // description, unread
    uint32_t position = Count(84 + 40 * members.size());
    for (const auto& m : members) {
        w.fixed(m.name, 32);    // name
        w.u32(Length(m.data));  // data size
        w.u32(position);        // data position
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
