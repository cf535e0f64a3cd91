// Builds archives of the default driver's formats for tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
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

struct WadLump {
    std::string name;
    uint8_t type = 0;
    uint8_t compression = 0;
    std::string data;
};

// WAD2/WAD3: header, the lumps' data, then 32-byte directory records.
inline std::vector<uint8_t> BuildWad(const std::string& magic, const std::vector<WadLump>& lumps) {
    ByteWriter w;
    w.str(magic);                                  // "WAD2" or "WAD3"
    w.i32(static_cast<int32_t>(lumps.size()));     // entry count
    w.i32(0);                                      // directory position, patched below
    std::vector<uint32_t> positions;
    for (const auto& l : lumps) {
        positions.push_back(static_cast<uint32_t>(w.size()));
        w.str(l.data);
    }
    w.patch32(8, static_cast<uint32_t>(w.size()));
    for (std::size_t i = 0; i < lumps.size(); ++i) {
        w.u32(positions[i]);                                   // data position
        w.u32(static_cast<uint32_t>(lumps[i].data.size()));    // stored length
        w.u32(static_cast<uint32_t>(lumps[i].data.size()));    // length
        w.u8(lumps[i].type);                                   // lump type
        w.u8(lumps[i].compression);                            // compression byte
        w.u16(0);                                              // padding
        w.fixed(lumps[i].name, 16);                            // lump name
    }
    return w.bytes();
}

}  // namespace qrx::test

namespace qrx::test {

struct RfhMember {
    std::string name;
    std::vector<uint8_t> stored;  // the bytes after the 4-byte prefix (zlib data, or plain)
    int32_t method = 0;           // 2: zlib
    int32_t size = 0;             // length once extracted
};

struct RfhPair {
    std::vector<uint8_t> rfh;
    std::vector<uint8_t> rfd;
};

// RFD: each member as a 4-byte prefix then its bytes; RFH: one record each.
inline RfhPair BuildRfh(const std::vector<RfhMember>& members) {
    ByteWriter rfd, rfh;
    for (const auto& m : members) {
        const auto position = static_cast<uint32_t>(rfd.size());
        rfd.u32(static_cast<uint32_t>(m.size));  // prefix
        rfd.raw(m.stored);
        rfh.u32(0);                                            // unused
        rfh.u32(0);                                            // unused
        rfh.i32(m.method);                                     // method word
        rfh.u32(static_cast<uint32_t>(m.stored.size() + 4));  // stored length with the prefix
        rfh.i32(m.size);                                       // length once extracted
        rfh.u32(position);                                     // position in the RFD file
        rfh.cstr(m.name);                                      // name
    }
    return {rfh.bytes(), rfd.bytes()};
}

}  // namespace qrx::test
