// Picture lumps and WAD files shaped as the games store them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace qrx::test {

// Pixel (x, y) of mip level `level` of the fixtures' textures.
inline uint8_t MipPixel(int level, uint32_t x, uint32_t y) { return static_cast<uint8_t>(level * 64 + y * 8 + x); }

// A mip texture: name, size, four offsets, the four levels; with
// palette (WAD3) a 16-bit colour count and the colours (i -> (i, 255-i, i/2)).
inline std::vector<uint8_t> MipLump(const std::string& name, uint32_t w, uint32_t h, bool palette) {
    ByteWriter b;
    b.fixed(name, 16).u32(w).u32(h);                      // name, width, height
    uint32_t at = 40;
    for (int level = 0; level < 4; ++level) {              // offsets of the levels from the lump's start
        b.u32(at);
        at += (w >> level) * (h >> level);
    }
    for (int level = 0; level < 4; ++level) {              // the levels, row by row
        for (uint32_t y = 0; y < (h >> level); ++y) {
            for (uint32_t x = 0; x < (w >> level); ++x) b.u8(MipPixel(level, x, y));
        }
    }
    if (palette) {
        b.u16(256);                                        // colour count
        for (int i = 0; i < 256; ++i) b.u8(uint8_t(i)).u8(uint8_t(255 - i)).u8(uint8_t(i / 2));
        b.u16(0);                                          // padding
    }
    return b.bytes();
}

// A picture: width, height, rows; with palette as above.
inline std::vector<uint8_t> PicLump(uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels, bool palette) {
    ByteWriter b;
    b.u32(w).u32(h);
    for (uint8_t p : pixels) b.u8(p);
    if (palette) {
        b.u16(256);
        for (int i = 0; i < 256; ++i) b.u8(uint8_t(i)).u8(uint8_t(255 - i)).u8(uint8_t(i / 2));
    }
    return b.bytes();
}

struct Lump {
    std::string name;
    uint8_t type;
    std::vector<uint8_t> data;
};

// A WAD2/WAD3 file: header, the lumps, the directory at the end.
inline std::vector<uint8_t> WadFile(const std::string& magic, const std::vector<Lump>& lumps) {
    ByteWriter b;
    std::vector<uint32_t> positions;
    uint32_t at = 12;
    for (const Lump& l : lumps) {
        positions.push_back(at);
        at += static_cast<uint32_t>(l.data.size());
    }
    b.str(magic).u32(static_cast<uint32_t>(lumps.size())).u32(at);  // magic, count, directory
    for (const Lump& l : lumps) b.str(std::string(l.data.begin(), l.data.end()));
    for (std::size_t i = 0; i < lumps.size(); ++i) {
        const auto size = static_cast<uint32_t>(lumps[i].data.size());
        b.u32(positions[i]).u32(size).u32(size)                      // position, stored and full size
            .u8(lumps[i].type).u8(0).u16(0)                          // type, compression, padding
            .fixed(lumps[i].name, 16);                               // name
    }
    return b.bytes();
}

}  // namespace qrx::test
