// Builds compiled language files (QLNG versions 3 and 1) for tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace qrx::test {

struct QlngEntry {
    std::string id;  // up to six bytes, stored NUL-padded
    std::string value;
};

struct QlngV3 {
    std::string programId = "QR";
    uint8_t programVersion = 5;
    std::array<std::string, 4> texts{"English", "Author", "mail@example.org", "Comment"};
    std::vector<QlngEntry> entries;
    int64_t countOverride = -1;  // header entry count, when not the real one
};

inline std::vector<uint8_t> BuildQlngV3(const QlngV3& f) {
    ByteWriter w;
    w.str("QLNG").u8(0x1A);  // signature
    w.u8(3);                 // format version
    w.fixed(f.programId, 2);
    w.u8(f.programVersion);
    w.zeros(3);              // unused
    w.u32(0);                // entry table position, patched below
    w.u32(f.countOverride >= 0 ? static_cast<uint32_t>(f.countOverride)
                               : static_cast<uint32_t>(f.entries.size()));
    w.u16(0x1234);           // kept, unused
    w.zeros(2);
    w.u32(0xCAFEF00D);       // kept, unused
    w.zeros(16);             // header ends at 44
    for (const auto& text : f.texts) w.u8(static_cast<uint8_t>(text.size())).str(text);
    w.patch32(12, static_cast<uint32_t>(w.size()));
    for (const auto& e : f.entries) {
        w.fixed(e.id, 6);
        w.u16(static_cast<uint16_t>(e.value.size()));
        w.str(e.value);
    }
    return w.bytes();
}

struct QlngV1 {
    std::string programId = "QR";
    uint8_t programVersion = 4;
    uint8_t compressed = 0;
    uint32_t scramble = 0;
    uint8_t compilerByte = 20;
    uint8_t footerByte = 14;
    std::vector<QlngEntry> entries;
};

// Header, then the values, then the index, then the footer; positions count from 1.
inline std::vector<uint8_t> BuildQlngV1(const QlngV1& f) {
    ByteWriter w;
    w.str("QLNG").u8(0x1A);  // signature
    w.u8(1);                 // format version
    w.fixed(f.programId, 2);
    w.u8(f.programVersion);
    w.u8(f.compressed);
    w.u32(f.scramble);
    w.zeros(3);              // unused
    w.u32(0);                // index position, patched below
    w.u32(static_cast<uint32_t>(f.entries.size()));
    std::vector<uint32_t> valuePositions;
    for (const auto& e : f.entries) {
        valuePositions.push_back(static_cast<uint32_t>(w.size() + 1));
        w.str(e.value);
    }
    w.patch32(17, static_cast<uint32_t>(w.size() + 1));
    for (std::size_t i = 0; i < f.entries.size(); ++i) {
        w.fixed(f.entries[i].id, 6);
        w.u32(valuePositions[i]);
        w.u16(static_cast<uint16_t>(f.entries[i].value.size()));
    }
    w.zeros(4);              // footer: unused
    w.u8(f.compilerByte);
    w.u8(f.footerByte);
    return w.bytes();
}

}  // namespace qrx::test
