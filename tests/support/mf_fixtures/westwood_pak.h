// Builds Westwood PAK archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// Westwood PAK: position and NUL-terminated name per entry, then the end
// marker (0, or the file size), then the data.
inline std::vector<uint8_t> BuildWestwoodPak(const std::vector<Member>& members, bool endWithFileSize = false) {
    std::size_t directory = 4;
    std::size_t data = 0;
    for (const auto& m : members) {
        directory += 4 + m.name.size() + 1;
        data += m.data.size();
    }
    ByteWriter w;
    uint32_t position = Count(directory);
    for (const auto& m : members) {
        w.u32(position);  // start position
        w.cstr(m.name);   // name
        position += Length(m.data);
    }
    w.u32(endWithFileSize ? Count(directory + data) : 0);  // end marker
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
