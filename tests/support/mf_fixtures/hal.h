// Builds HAL archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

struct HalMember {
    std::string name;
    std::string data;
    int32_t dataX = 0;
    int32_t dataY = 0;
};

// HAL: 32-byte header, 32-byte records, then the data.
inline std::vector<uint8_t> BuildHal(const std::vector<HalMember>& members) {
    ByteWriter w;
    w.str("APUK");                 // magic
    w.u32(Count(members.size()));  // entry count
    w.zeros(24);                   // unread
    uint32_t position = Count(32 + 32 * members.size());
    for (const auto& m : members) {
        w.u32(Length(m.data));  // data size
        w.u32(position);        // data position
        w.i32(m.dataX);         // passed on as DataX
        w.i32(m.dataY);         // passed on as DataY
        w.fixed(m.name, 16);    // name
        position += Length(m.data);
    }
    for (const auto& m : members) w.str(m.data);
    return w.bytes();
}

}  // namespace qrx::test
