// Builds archives of the default driver's BOX, ZFS, Westwood PAK, PBO, AWF,
// PKR, XCR, FAR, HAL, SYN, PFF, BAG, BUN, DAT, POD, BKF, SNI and MTF formats
// for tests and samples. Each builder lays out a well-formed archive: the
// directory as the format keeps it, then the members' data back to back.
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

// BOX: magic, count, unread word, the names, then the data positions.
inline std::vector<uint8_t> BuildBox(const std::vector<Member>& members) {
    ByteWriter w;
    w.str("LEMBOX");              // magic
    w.u32(Count(members.size()));  // entry count
    w.u32(0);                      // unread
    for (const auto& m : members) {
        w.u32(Length(m.name));  // name length
        w.str(m.name);          // name
    }
    uint32_t position = Count(w.size() + 4 * members.size());
    for (const auto& m : members) {
        w.u32(position);  // data position
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

// ZFS: header, then blocks of perBlock records, each block after the one
// before and linked to it, then the data.
inline std::vector<uint8_t> BuildZfs(const std::vector<Member>& members, uint32_t perBlock) {
    constexpr std::size_t kFirstBlock = 28;
    constexpr std::size_t kRecordSize = 36;
    const std::size_t blocks = members.empty() ? 1 : (members.size() + perBlock - 1) / perBlock;
    const std::size_t blockSize = 4 + kRecordSize * perBlock;
    ByteWriter w;
    w.str("ZFSF");                 // magic
    w.zeros(8);                    // unread
    w.u32(perBlock);               // records per block
    w.u32(Count(members.size()));  // entry count
    w.zeros(8);                    // unread
    uint32_t position = Count(kFirstBlock + blocks * blockSize);
    for (std::size_t b = 0; b < blocks; ++b) {
        w.u32(b + 1 < blocks ? Count(kFirstBlock + (b + 1) * blockSize) : 0);  // next block
        for (std::size_t k = 0; k < perBlock; ++k) {
            const std::size_t i = b * perBlock + k;
            if (i >= members.size()) {
                w.zeros(kRecordSize);  // unused record of the last block
                continue;
            }
            w.fixed(members[i].name, 16);        // name
            w.u32(position);                     // data position
            w.u32(0);                            // unread
            w.u32(Length(members[i].data));      // size
            w.zeros(8);                          // unread
            position += Length(members[i].data);
        }
    }
    WriteData(w, members);
    return w.bytes();
}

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

// AWF: count, then records of start position and 260-byte name, then the data.
inline std::vector<uint8_t> BuildAwf(const std::vector<Member>& members) {
    ByteWriter w;
    w.u32(Count(members.size()));  // entry count
    uint32_t position = Count(4 + 264 * members.size());
    for (const auto& m : members) {
        w.u32(position);      // start position
        w.fixed(m.name, 260);  // name
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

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

// XCR: header with the file's own size, 532-byte records, then the data.
inline std::vector<uint8_t> BuildXcr(const std::vector<Member>& members) {
    std::size_t total = 28 + 532 * members.size();
    for (const auto& m : members) total += m.data.size();
    ByteWriter w;
    w.str("xcr File 1.00");        // magic
    w.zeros(7);                    // unread
    w.u32(Count(members.size()));  // entry count
    w.u32(Count(total));           // size of the whole file
    uint32_t position = Count(28 + 532 * members.size());
    for (const auto& m : members) {
        w.fixed("unused", 256);  // unread text
        w.fixed(m.name, 256);    // path
        w.u32(position);         // data position
        w.u32(Length(m.data));   // data size
        w.zeros(12);             // unread
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

// FAR: header, the data, then the directory at the end.
inline std::vector<uint8_t> BuildFar(const std::vector<Member>& members) {
    ByteWriter w;
    w.str("FAR!byAZ");  // magic
    w.u32(1);           // version, unread
    w.u32(0);           // directory position, patched below
    std::vector<uint32_t> positions;
    for (const auto& m : members) {
        positions.push_back(Count(w.size()));
        w.str(m.data);
    }
    w.patch32(12, Count(w.size()));
    w.u32(Count(members.size()));  // entry count
    for (std::size_t i = 0; i < members.size(); ++i) {
        w.u32(Length(members[i].data));  // data size
        w.u32(Length(members[i].data));  // unread (a second size)
        w.u32(positions[i]);             // data position
        w.u32(Length(members[i].name));  // name length
        w.str(members[i].name);          // name
    }
    return w.bytes();
}

struct HalMember {
    std::string name;
    std::string data;
    int32_t dataX = 0;
    int32_t dataY = 0;
};

// HAL: 32-byte header, 32-byte records, then the data.
inline std::vector<uint8_t> BuildHal(const std::vector<HalMember>& members) {
    ByteWriter w;
    w.str("APUK");                 // magic
    w.u32(Count(members.size()));  // entry count
    w.zeros(24);                   // unread
    uint32_t position = Count(32 + 32 * members.size());
    for (const auto& m : members) {
        w.u32(Length(m.data));  // data size
        w.u32(position);        // data position
        w.i32(m.dataX);         // passed on as DataX
        w.i32(m.dataY);         // passed on as DataY
        w.fixed(m.name, 16);    // name
        position += Length(m.data);
    }
    for (const auto& m : members) w.str(m.data);
    return w.bytes();
}

// SYN: 16-byte header, 32-byte records, then the data.
inline std::vector<uint8_t> BuildSyn(const std::vector<Member>& members) {
    ByteWriter w;
    w.str("FNYS");                 // magic
    w.u32(Count(members.size()));  // entry count
    w.zeros(8);                    // unread
    uint32_t position = Count(16 + 32 * members.size());
    for (const auto& m : members) {
        w.fixed(m.name, 24);    // name
        w.u32(position);        // data position
        w.u32(Length(m.data));  // data size
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

// PFF: header, the data, then records of recordSize bytes at the end.
inline std::vector<uint8_t> BuildPff(const std::vector<Member>& members, uint32_t recordSize = 32) {
    ByteWriter w;
    w.u32(0);                      // unread
    w.str("PFF3");                 // magic
    w.u32(Count(members.size()));  // entry count
    w.u32(recordSize);             // record size
    w.u32(0);                      // directory position, patched below
    std::vector<uint32_t> positions;
    for (const auto& m : members) {
        positions.push_back(Count(w.size()));
        w.str(m.data);
    }
    w.patch32(16, Count(w.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        w.u32(0);                        // unread
        w.u32(positions[i]);             // data position
        w.u32(Length(members[i].data));  // data size
        w.u32(0);                        // unread
        w.fixed(members[i].name, 16);    // name
        w.fill(recordSize - 32, 0xEE);   // the record's bytes the reader skips
    }
    return w.bytes();
}

struct BagMember {
    std::string name;
    int32_t type = 0;
    std::string data;
};

// BAG: 16-byte header, 64-byte records, then the data.
inline std::vector<uint8_t> BuildBag(const std::vector<BagMember>& members) {
    ByteWriter w;
    w.str("GABA");                 // magic
    w.u32(0);                      // unread
    w.u32(Count(members.size()));  // entry count
    w.u32(64);                     // record size
    uint32_t position = Count(16 + 64 * members.size());
    for (const auto& m : members) {
        w.fixed(m.name, 32);    // name
        w.u32(position);        // data position
        w.u32(Length(m.data));  // data size
        w.u32(0);               // unread
        w.i32(m.type);          // sound type code
        w.zeros(16);            // unread
        position += Length(m.data);
    }
    for (const auto& m : members) w.str(m.data);
    return w.bytes();
}

struct BunMember {
    std::string name;
    std::string extension;
    std::string data;
};

// BUN: header with big-endian numbers, the data, then 20-byte records.
inline std::vector<uint8_t> BuildBun(const std::vector<BunMember>& members) {
    std::size_t directory = 16;
    for (const auto& m : members) directory += m.data.size();
    ByteWriter w;
    w.str("LB83");                  // magic
    w.be32(Count(directory));       // directory position
    w.be32(Count(members.size()));  // entry count
    w.be32(0);                      // unread
    uint32_t position = 16;
    for (const auto& m : members) w.str(m.data);
    for (const auto& m : members) {
        w.fixed(m.name, 8);       // name
        w.fixed(m.extension, 4);  // extension
        w.be32(position);         // data position
        w.be32(Length(m.data));   // data size
        position += Length(m.data);
    }
    return w.bytes();
}

// DAT: 16-bit count, 27-byte records, then the data.
inline std::vector<uint8_t> BuildDat(const std::vector<Member>& members) {
    ByteWriter w;
    w.u16(static_cast<uint16_t>(members.size()));  // entry count
    uint32_t position = Count(2 + 27 * members.size());
    for (const auto& m : members) {
        w.u16(0);               // unread
        w.u32(Length(m.data));  // data size
        w.u32(0);               // unread
        w.fixed(m.name, 13);    // name
        w.u32(position);        // data position
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

// POD: count and 80 unread bytes, 40-byte records, then the data.
inline std::vector<uint8_t> BuildPod(const std::vector<Member>& members) {
    ByteWriter w;
    w.u32(Count(members.size()));  // entry count
    w.fixed("a pod archive", 80);  // description, unread
    uint32_t position = Count(84 + 40 * members.size());
    for (const auto& m : members) {
        w.fixed(m.name, 32);    // name
        w.u32(Length(m.data));  // data size
        w.u32(position);        // data position
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

// BKF: count, 44-byte records, then the data.
inline std::vector<uint8_t> BuildBkf(const std::vector<Member>& members) {
    ByteWriter w;
    w.u32(Count(members.size()));  // entry count
    uint32_t position = Count(4 + 44 * members.size());
    for (const auto& m : members) {
        w.fixed(m.name, 36);    // name
        w.u32(position);        // data position
        w.u32(Length(m.data));  // data size
        position += Length(m.data);
    }
    WriteData(w, members);
    return w.bytes();
}

// SNI: header naming the archive, 24-byte records, then per entry a 4-byte
// length word followed by the data (the records point at the word).
inline std::vector<uint8_t> BuildSni(const std::string& ownName, const std::vector<Member>& members) {
    std::size_t total = 24 + 24 * members.size();
    for (const auto& m : members) total += 4 + m.data.size();
    ByteWriter w;
    w.u32(Count(total - 4));       // length of the file minus 4
    w.fixed(ownName, 12);          // the archive's own name
    w.u32(0);                      // unread
    w.u32(Count(members.size()));  // entry count
    uint32_t position = Count(24 + 24 * members.size());
    for (const auto& m : members) {
        w.fixed(m.name, 12);    // name
        w.u32(0);               // unread
        w.u32(position);        // position P of the length word
        w.u32(Length(m.data));  // data size
        position += 4 + Length(m.data);
    }
    for (const auto& m : members) {
        w.u32(Length(m.data));  // length word
        w.str(m.data);
    }
    return w.bytes();
}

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
