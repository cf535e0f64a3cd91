// Builds BUN archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

struct BunMember {
    std::string name;
    std::string extension;
    std::string data;
};

// BUN: header with big-endian numbers, the data, then 20-byte records.
inline std::vector<uint8_t> BuildBun(const std::vector<BunMember>& members) {
    std::size_t directory = 16;
    for (const auto& m : members) directory += m.data.size();
    ByteWriter w;
    w.str("LB83");                  // magic
    w.be32(Count(directory));       // directory position
    w.be32(Count(members.size()));  // entry count
    w.be32(0);                      // unread
    uint32_t position = 16;
    for (const auto& m : members) w.str(m.data);
    for (const auto& m : members) {
        w.fixed(m.name, 8);       // name
        w.fixed(m.extension, 4);  // extension
        w.be32(position);         // data position
        w.be32(Length(m.data));   // data size
        position += Length(m.data);
    }
    return w.bytes();
}

}  // namespace qrx::test
