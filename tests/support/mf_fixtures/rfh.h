// Builds RFH/RFD archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace qrx::test {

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
