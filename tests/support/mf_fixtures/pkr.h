// Builds PKR archives of the default driver for tests and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/common.h"

namespace qrx::test {

struct PkrDirectory {
    std::string name;
    std::vector<Member> files;
};

// PKR: header, directory records with their file counts, file records in
// directory order, then the data.
inline std::vector<uint8_t> BuildPkr(const std::vector<PkrDirectory>& directories) {
    std::vector<Member> files;
    for (const auto& d : directories) files.insert(files.end(), d.files.begin(), d.files.end());
    ByteWriter w;
    w.str("PKR2");                     // magic
    w.u32(0);                          // unread
    w.u32(Count(directories.size()));  // directory count
    w.u32(Count(files.size()));        // file count
    for (const auto& d : directories) {
        w.fixed(d.name, 32);          // name
        w.u32(0);                     // unread
        w.u32(Count(d.files.size()));  // files in this directory
    }
    uint32_t position = Count(16 + 40 * directories.size() + 48 * files.size());
    for (const auto& f : files) {
        w.fixed(f.name, 32);      // name
        w.u32(0);                 // unread
        w.u32(position);          // data position
        w.u32(Length(f.data));    // data size
        w.u32(0);                 // unread
        position += Length(f.data);
    }
    WriteData(w, files);
    return w.bytes();
}

}  // namespace qrx::test
