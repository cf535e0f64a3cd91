// Builds SNI archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// SNI: header naming the archive, 24-byte records, then per entry a 4-byte
// length word followed by the data (the records point at the word).
inline std::vector<uint8_t> BuildSni(const std::string& ownName, const std::vector<Member>& members) {
    std::size_t total = 24 + 24 * members.size();
    for (const auto& m : members) total += 4 + m.data.size();
    ByteWriter w;
    w.u32(Count(total - 4));       // length of the file minus 4
    w.fixed(ownName, 12);          // the archive's own name
    w.u32(0);                      // unread
    w.u32(Count(members.size()));  // entry count
    uint32_t position = Count(24 + 24 * members.size());
    for (const auto& m : members) {
        w.fixed(m.name, 12);    // name
        w.u32(0);               // unread
        w.u32(position);        // position P of the length word
        w.u32(Length(m.data));  // data size
        position += 4 + Length(m.data);
    }
    for (const auto& m : members) {
        w.u32(Length(m.data));  // length word
        w.str(m.data);
    }
    return w.bytes();
}

}  // namespace qrx::test
