// Builds MTF archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

struct MtfMember {
    std::string name;
    std::string stored;  // bytes as stored, a compression head included
    uint32_t size = 0;   // length once extracted
};

// An MTF entry compressed as literals only: the 12-byte head AF BE ..., then
// one flag byte 0xFF before every eight bytes.
inline std::string MtfLiterals(const std::string& data) {
    std::string out = {'\xAF', '\xBE'};
    out.append(10, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 8 == 0) out.push_back('\xFF');
        out.push_back(data[i]);
    }
    return out;
}

inline MtfMember MtfStored(const std::string& name, const std::string& data) {
    return {name, data, Length(data)};
}

inline MtfMember MtfCompressed(const std::string& name, const std::string& data) {
    return {name, MtfLiterals(data), Length(data)};
}

// MTF: count, records of length-prefixed name, position and size, then the data.
inline std::vector<uint8_t> BuildMtf(const std::vector<MtfMember>& members) {
    std::size_t directory = 4;
    for (const auto& m : members) directory += 4 + m.name.size() + 8;
    ByteWriter w;
    w.u32(Count(members.size()));  // entry count (low 16 bits)
    uint32_t position = Count(directory);
    for (const auto& m : members) {
        w.u32(Length(m.name));  // name length
        w.str(m.name);          // name
        w.u32(position);        // data position
        w.u32(m.size);          // size once extracted
        position += Length(m.stored);
    }
    for (const auto& m : members) w.str(m.stored);
    return w.bytes();
}

}  // namespace qrx::test
