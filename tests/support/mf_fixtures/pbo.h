// Builds PBO archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

// PBO: the nameless "sreV" header record with one key and value (optional),
// the records, the empty terminating record, then the data.
inline std::vector<uint8_t> BuildPbo(const std::vector<Member>& members, bool versionHeader = true) {
    ByteWriter w;
    if (versionHeader) {
        w.u8(0);           // empty name
        w.u32(0x56657273);  // "sreV"
        w.zeros(16);       // rest of the header record
        w.cstr("prefix");  // key
        w.cstr("ca\\x");   // value
        w.u8(0);           // empty key ends the texts
    }
    for (const auto& m : members) {
        w.cstr(m.name);           // name
        w.u32(0);                 // packing method
        w.u32(Length(m.data));    // original size
        w.u32(0);                 // reserved
        w.u32(0);                 // time stamp
        w.u32(Length(m.data));    // data size
    }
    w.u8(0);      // empty name ends the directory
    w.zeros(20);  // the terminating record's fields
    WriteData(w, members);
    return w.bytes();
}

}  // namespace qrx::test
