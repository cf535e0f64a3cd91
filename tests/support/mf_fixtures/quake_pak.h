// Builds Quake PAK archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "byte_writer.h"

namespace qrx::test {

struct PakMember {
    std::string name;
    std::string data;
};

// Quake PAK: header, the members' data, then the directory of recordSize-byte
// records (64, or 72 with 8 trailing bytes).
inline std::vector<uint8_t> BuildPak(const std::vector<PakMember>& members, uint32_t recordSize = 64) {
    ByteWriter w;
    w.str("PACK");  // magic
    w.u32(0);       // directory position, patched below
    w.u32(static_cast<uint32_t>(members.size() * recordSize));  // directory length
    std::vector<uint32_t> positions;
    for (const auto& m : members) {
        positions.push_back(static_cast<uint32_t>(w.size()));
        w.str(m.data);
    }
    w.patch32(4, static_cast<uint32_t>(w.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        w.fixed(members[i].name, 56);                              // name
        w.u32(positions[i]);                                       // data position
        w.u32(static_cast<uint32_t>(members[i].data.size()));      // data length
        w.zeros(recordSize - 64);                                  // the longer record's tail
    }
    return w.bytes();
}

// The same from names and byte contents (pictures, palettes, nested archives).
inline std::vector<uint8_t> BuildPakOfBytes(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    std::vector<PakMember> members;
    for (const auto& [name, bytes] : files) members.push_back({name, std::string(bytes.begin(), bytes.end())});
    return BuildPak(members);
}

}  // namespace qrx::test
