// Builds Quake WAD2/WAD3 archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace qrx::test {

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
