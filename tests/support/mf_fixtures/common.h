// What the default driver's fixture builders share: a member of an archive and
// the data written back to back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace qrx::test {

struct Member {
    std::string name;
    std::string data;
};

inline uint32_t Length(const std::string& text) { return static_cast<uint32_t>(text.size()); }
inline uint32_t Count(std::size_t n) { return static_cast<uint32_t>(n); }

inline void WriteData(ByteWriter& w, const std::vector<Member>& members) {
    for (const auto& m : members) w.str(m.data);
}

// Directory records of a nameWidth-byte name, the data position and the data
// size, for data that follow back to back from firstData.
inline void WriteNamePositionSize(ByteWriter& w, const std::vector<Member>& members, std::size_t nameWidth,
                                  uint32_t firstData) {
    uint32_t position = firstData;
    for (const auto& m : members) {
        w.fixed(m.name, nameWidth);  // name
        w.u32(position);             // data position
        w.u32(Length(m.data));       // data size
        position += Length(m.data);
    }
}

}  // namespace qrx::test
