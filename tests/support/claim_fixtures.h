// Small archives, one per reader of every driver, whose entry count (or the
// number that sizes their directory) can be set to any claim. With the
// honest value each file holds exactly one entry; with a huge claim the
// header still looks valid but promises far more records than the file's few
// hundred bytes can hold. The hostile-header tests and benchmarks share them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "gzp_fixture.h"
#include "multiformat_fixtures.h"
#include "unreal_fixtures.h"

namespace qrx::test::claims {

struct File {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The file ReadFormat is given comes first; companions it needs follow.
using Files = std::vector<File>;
using Build = Files (*)(uint64_t claim);

struct Case {
    const char* driver;
    const char* reader;       // names the row in messages
    int64_t smallestRecord;   // the fewest directory bytes one listed entry takes
    uint64_t honest;          // the value the file really holds (one entry)
    std::vector<uint64_t> claims;
    Build build;
};

// Test listings name the row, not the record's bytes.
inline void PrintTo(const Case& row, std::ostream* out) { *out << row.driver << " " << row.reader; }

// 2^31 - 1, and all bits set (-1 where the field is signed).
inline const std::vector<uint64_t> k32 = {0x7FFFFFFF, 0xFFFFFFFF};
inline const std::vector<uint64_t> k16 = {0xFFFF};
inline const std::vector<uint64_t> k64 = {0x7FFFFFFF, 0xFFFFFFFF, ~uint64_t{0}};

inline std::vector<uint8_t> Patch32(std::vector<uint8_t> bytes, std::size_t at, uint64_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

inline std::vector<uint8_t> PatchBigEndian32(std::vector<uint8_t> bytes, std::size_t at, uint64_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * (3 - i)));
    return bytes;
}

inline std::vector<uint8_t> Patch16(std::vector<uint8_t> bytes, std::size_t at, uint64_t value) {
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
    return bytes;
}

inline Files One(const char* name, std::vector<uint8_t> bytes) { return {{name, std::move(bytes)}}; }

inline uint32_t At(const ByteWriter& w) { return static_cast<uint32_t>(w.size()); }

// A PAK directory length of claim records, the largest the 32-bit field can hold.
inline uint64_t PakLength(uint64_t claim, uint64_t recordSize) {
    return std::min<uint64_t>(claim, 0xFFFFFFFF / recordSize) * recordSize;
}

inline std::string RezSignature() {
    auto line = [](std::string text) { return text.append(60 - text.size(), ' '); };
    return "\r\n" + line("RezMgr Version 1 Copyright (C) 1995 MONOLITH INC.") + "\r\n" +
           line("LithTech Resource File") + "\r\n\x1A";
}

// REZ: a root directory "d" whose records claim `claim` bytes, holding one file.
inline Files Rez(uint64_t claim) {
    ByteWriter w;
    w.str(RezSignature()).i32(1).u32(163).zeros(28);  // signature, version, root position, unread
    w.i32(1).u32(0).u32(claim).u32(0).cstr("d");       // 163: directory d: kind, position (patched), size, time
    w.i32(2);                                          // ends the root chain
    const uint32_t sub = At(w);
    w.patch32(167, sub);
    w.i32(0).u32(0).u32(1).u32(0);                     // file: kind, data position (patched), size, time
    w.u32(0).fixed("TXT", 4).u32(0).cstr("a").u8(0);   // unread, type code, unread, name, empty text
    w.i32(2);                                          // ends d's chain
    w.patch32(sub + 4, At(w));
    w.str("x").u8(0);                                  // data, then a byte so it ends before the file does
    return One("a.rez", w.bytes());
}

// DNI: a root directory claiming `claim` children, the first a file.
inline Files Dni(uint64_t claim) {
    ByteWriter w;
    w.str("Dirt").u32(0x00010000).u32(28).u32(40).zeros(12);  // signature, version, root, threshold, unread
    w.u32(60).u32(claim).u32(40);                             // 28: name position, children, first child
    w.u32(61).u32(0).u32(1).u32(63).u32(0);                   // 40: name position, unread, size, data, unread
    w.u8(0).cstr("a").str("x");                               // 60: names "" and "a"; 63: data
    return One("a.dni", w.bytes());
}

inline Files Scanvault(uint64_t claim) {
    ByteWriter w;
    w.str("SVXi").u8(0x1A).u8(0).fixed("src.bin", 98).zeros(6);  // magic, version 0, source, unread
    w.u32(claim);                                                // count
    w.u8(0).u32(1).u32(1);                                       // type, 1-based position, size
    return {{"a.svx", w.bytes()}, {"src.bin", {'x'}}};
}

// RFH has no count: its records run to the end of the index. The claim is
// an entry's length.
inline Files Rfh(uint64_t claim) {
    const RfhPair pair = BuildRfh({{"a.txt", {'x'}, 0, 1}});
    return {{"a.rfh", Patch32(pair.rfh, 16, claim)}, {"a.rfd", pair.rfd}};
}

inline Files Dta(uint64_t claim) {
    ByteWriter cnt;
    cnt.str("COMPCNT4").u32(5).zeros(8).u32(claim);  // magic, DTA size, unread, count
    cnt.u32(4).u32(1).u16(5).str("a.txt");           // position, size, name
    return {{"a.dta", ByteWriter().str("DTA_x").bytes()}, {"a.cnt", cnt.bytes()}};
}

inline Files Art(uint64_t claim) {
    // first..last spans claim tiles; past 2^31 - 1 it starts at the lowest tile number.
    const int64_t first = claim > 0x7FFFFFFF ? INT32_MIN : 0;
    const int64_t last = first + static_cast<int64_t>(claim) - 1;
    ByteWriter w;
    w.i32(1).i32(0).i32(static_cast<int32_t>(first)).i32(static_cast<int32_t>(last));  // version, unread, tiles
    w.u16(1).u16(1).u32(0).str("x");  // width, height and attributes of the first tile, its pixel
    return One("a.art", w.bytes());
}

inline Files Sad(uint64_t claim) {
    ByteWriter w;
    w.str("LiOnHeAd");
    w.fixed("LHAudioWaveData", 32).u32(1).str("x");       // chunk name, size, data
    w.fixed("LHAudioBankSampleTable", 32).u32(claim).u32(0);  // its size sizes the table
    w.fixed("a.wav", 260).zeros(8).u32(1).u32(0).zeros(364);  // path, unread, size, position, unread
    return One("a.sad", w.bytes());
}

inline Files Slf(uint64_t claim) {
    ByteWriter w;
    w.fixed("a.slf", 256).fixed("lib\\", 256).u32(claim).u32(0);  // library, prefix, count, unread
    w.raw({0xFF, 0xFF, 0x00, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0});   // mark
    w.str("x");                                                   // data at 532
    w.fixed("a.txt", 256).u32(532).u32(1).zeros(16);              // the record at the end
    return One("a.slf", w.bytes());
}

// An Unreal package with one export, its 32-bit table field at `at` set to the claim.
template <std::size_t at, uint16_t version = 69>
Files Unreal(uint64_t claim) {
    unreal::PackageBuilder p(version);
    p.Export(p.ImportClass("Engine", "Sound"), "a", std::vector<uint8_t>{'x'});
    return One("a.uax", Patch32(p.Build(), at, claim));
}

// A ZIP of one stored member; the counts in the end record, or with zip64 in
// the ZIP64 end record (the classic one then saying 0xFFFF). With
// sizedByCount the central directory's size is claimed to fit the count too.
inline std::vector<uint8_t> Zip(uint64_t count, bool zip64, bool sizedByCount = false) {
    constexpr uint32_t kCrc = 0x8CDC1683;  // of "x"
    ByteWriter w;
    w.u32(0x04034B50).u16(10).u16(0).u16(0).u16(0).u16(0x21);   // local header, version, flags, stored, time, date
    w.u32(kCrc).u32(1).u32(1).u16(5).u16(0).str("a.txt").str("x");
    const uint32_t central = At(w);
    w.u32(0x02014B50).u16(20).u16(10).u16(0).u16(0).u16(0).u16(0x21);  // central header
    w.u32(kCrc).u32(1).u32(1).u16(5).u16(0).u16(0).u16(0).u16(0).u32(0).u32(0).str("a.txt");
    const uint64_t realSize = At(w) - central;
    const uint64_t centralSize =
        sizedByCount && count > 1 ? (count > ~uint64_t{0} / realSize ? ~uint64_t{0} : count * realSize) : realSize;
    if (zip64) {
        const uint32_t record = At(w);
        w.u32(0x06064B50).u64(44).u16(45).u16(45).u32(0).u32(0);        // ZIP64 end record
        w.u64(count).u64(count).u64(centralSize).u64(central);           // entries here, in all, size, offset
        w.u32(0x07064B50).u32(0).u64(record).u32(1);                     // its locator
    }
    const uint16_t classic = zip64 ? 0xFFFF : static_cast<uint16_t>(count);
    const uint32_t classicSize = zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(std::min<uint64_t>(centralSize, 0xFFFFFFFF));
    w.u32(0x06054B50).u16(0).u16(0).u16(classic).u16(classic).u32(classicSize).u32(zip64 ? 0xFFFFFFFF : central);
    w.u16(0);
    return w.bytes();
}

inline std::vector<Case> Cases() {
    return {
        {"multiformat", "PAK (64-byte records)", 64, 1, k32,
         [](uint64_t n) { return One("a.pak", Patch32(BuildPak({{"a.txt", "x"}}), 8, PakLength(n, 64))); }},
        {"multiformat", "PAK (72-byte records)", 72, 1, k32,
         [](uint64_t n) { return One("b.pak", Patch32(BuildPak({{"a.txt", "x"}}, 72), 8, PakLength(n, 72))); }},
        {"multiformat", "WAD2", 32, 1, k32,
         [](uint64_t n) { return One("a.wad", Patch32(BuildWad("WAD2", {{"A", 0x40, 0, "x"}}), 4, n)); }},
        {"multiformat", "WAD3", 32, 1, k32,
         [](uint64_t n) { return One("b.wad", Patch32(BuildWad("WAD3", {{"A", 0x43, 0, "x"}}), 4, n)); }},
        {"multiformat", "DWFB WAD", 40, 1, k32,
         [](uint64_t n) {
             ByteWriter w;
             w.str("DWFB").zeros(68).u32(n).zeros(12);             // magic, unread, count, unread
             w.u32(0).u32(128).u32(5).u32(133).u32(1).zeros(20);  // unread, name at, its length, data at, size
             w.str("a.txt").str("x");
             return One("c.wad", w.bytes());
         }},
        {"multiformat", "SDT", 4, 1, k32,
         [](uint64_t n) {
             ByteWriter w;
             w.u32(n).u32(8);                                          // count, the record's position
             w.i32(40).i32(1).fixed("a.wav", 16).zeros(16).str("x");  // head length, size, name, unread, data
             return One("a.sdt", w.bytes());
         }},
        {"multiformat", "GRP", 16, 1, k32,
         [](uint64_t n) {
             return One("a.grp", ByteWriter().str("KenSilverman").u32(n).fixed("A.TXT", 12).u32(1).str("x").bytes());
         }},
        {"multiformat", "ART (tile range)", 8, 1, k32, Art},
        {"multiformat", "GOB (Dark Forces)", 21, 1, k32,
         [](uint64_t n) {
             ByteWriter w;
             w.str("GOB\x0A").u32(9).str("x");            // magic, directory position, data
             w.u32(n).u32(8).u32(1).fixed("A.TXT", 13);  // count; position, size, name
             return One("a.gob", w.bytes());
         }},
        {"multiformat", "GOB (Jedi Knight)", 136, 1, k32,
         [](uint64_t n) {
             ByteWriter w;
             w.str("GOB ").i32(20).u32(0).u32(n);                 // magic, version, unread, count
             w.u32(152).u32(1).fixed("a\\b.txt", 128).str("x");  // position, size, name, data
             return One("b.gob", w.bytes());
         }},
        // The DHF chain has no count: each record's size leads to the next.
        {"multiformat", "HOG (entry size)", 17, 1, k32,
         [](uint64_t n) { return One("a.hog", ByteWriter().str("DHF").fixed("a.txt", 13).u32(n).str("x").bytes()); }},
        {"multiformat", "HOG2", 48, 1, k32,
         [](uint64_t n) {
             ByteWriter w;
             w.str("HOG2").u32(n).u32(116).zeros(56);                // magic, count, first data, unread
             w.fixed("a.txt", 36).u32(0).u32(1).u32(0).str("x");  // name, unread, size, unread, data
             return One("b.hog", w.bytes());
         }},
        {"multiformat", "VP", 44, 1, k32,
         [](uint64_t n) {
             ByteWriter w;
             w.str("VPVP").i32(2).u32(17).u32(n).str("x");    // magic, version, directory, count, data
             w.u32(16).u32(1).fixed("a.txt", 32).u32(0);     // position, size, name, unread
             return One("a.vp", w.bytes());
         }},
        {"multiformat", "VOL", 18, 1, k16,
         [](uint64_t n) {
             ByteWriter w;
             w.str("VOLN").zeros(6).u16(0);                                   // magic, unread, no name block
             w.u16(static_cast<uint16_t>(n)).u32(0);                          // count, unread
             w.fixed("a.txt", 12).u8(0).u8(0).u32(36).str("x");             // name, type, folder, position
             return One("a.vol", w.bytes());
         }},
        {"multiformat", "DRS", 12, 1, k32,
         [](uint64_t n) {
             ByteWriter w;
             w.fixed("Copyright (c) 1997 Ensemble Studios.", 68).u32(76).u32(n);  // text, table, count
             w.u32(1).u32(88).u32(1).str("x");                                   // number, position, size
             return One("a.drs", w.bytes());
         }},
        {"multiformat", "FFL (RFFL)", 12, 1, k32,
         [](uint64_t n) {
             ByteWriter w;
             w.str("RFFL").u32(0).u32(n).zeros(8);           // magic, unread, count, unread
             w.u32(32).u32(1).cstr("a.t").str("x");          // position, size, name, data
             return One("a.ffl", w.bytes());
         }},
        // COMMON.FFL is a chain too: marker, name, unread word, size, data.
        {"multiformat", "FFL (COMMON.FFL entry size)", 11, 1, k32,
         [](uint64_t n) {
             return One("COMMON.FFL",
                        ByteWriter().u16(0).cstr("A.TXT").u32(0).u32(n).str("x").u16(0xFFFF).bytes());
         }},
        {"multiformat", "RES", 22, 1, k32,
         [](uint64_t n) {
             ByteWriter w;
             w.raw({0x3C, 0xE2, 0x9C, 0x01}).u32(n).u32(17).u32(1);  // magic, count, table, name block length
             w.str("x");                                              // data at 16
             w.u32(0).u32(1).u32(16).u32(0).u16(1).u32(0);            // unread, size, position, unread, name
             w.str("a");                                              // the name block
             return One("a.res", w.bytes());
         }},
        {"multiformat", "SAD (table chunk size)", 640, 644, k32, Sad},
        {"multiformat", "SND", 48, 1, k32,
         [](uint64_t n) {
             ByteWriter w;
             w.u32(n).str("A").u8(0).str("WAV").u8(0).zeros(34).u32(52).u32(1).str("x");
             return One("a.snd", w.bytes());
         }},
        {"multiformat", "SLF", 280, 1, k32, Slf},
        {"multiformat", "BOX", 8, 1, k32, [](uint64_t n) { return One("a.box", Patch32(BuildBox({{"a.txt", "x"}}), 6, n)); }},
        {"multiformat", "ZFS", 36, 1, k32,
         [](uint64_t n) { return One("a.zfs", Patch32(BuildZfs({{"a.txt", "x"}}, 4), 16, n)); }},
        {"multiformat", "REZ (directory size)", 30, 1, k32, Rez},
        {"multiformat", "DNI (child count)", 4, 1, k32, Dni},
        // Westwood PAK has no count: start positions run until 0 or the file size.
        {"multiformat", "Westwood PAK (start position)", 5, 14, k32,
         [](uint64_t n) { return One("c.pak", Patch32(BuildWestwoodPak({{"a.txt", "x"}}), 0, n)); }},
        // PBO has no count either: records run to an empty name.
        {"multiformat", "PBO (data size)", 21, 1, k32,
         [](uint64_t n) { return One("a.pbo", Patch32(BuildPbo({{"a.txt", "x"}}), 56, n)); }},
        {"multiformat", "AWF", 264, 1, k32, [](uint64_t n) { return One("a.awf", Patch32(BuildAwf({{"a.txt", "x"}}), 0, n)); }},
        {"multiformat", "PKR (directory count)", 48, 1, k32,
         [](uint64_t n) { return One("a.pkr", Patch32(BuildPkr({{"d/", {{"a.txt", "x"}}}}), 8, n)); }},
        {"multiformat", "PKR (file count)", 48, 1, k32,
         [](uint64_t n) { return One("b.pkr", Patch32(BuildPkr({{"d/", {{"a.txt", "x"}}}}), 12, n)); }},
        {"multiformat", "XCR", 532, 1, k32, [](uint64_t n) { return One("a.xcr", Patch32(BuildXcr({{"a.txt", "x"}}), 20, n)); }},
        {"multiformat", "FAR", 16, 1, k32, [](uint64_t n) { return One("a.far", Patch32(BuildFar({{"a.txt", "x"}}), 17, n)); }},
        {"multiformat", "HAL", 32, 1, k32, [](uint64_t n) { return One("a.hal", Patch32(BuildHal({{"a.txt", "x"}}), 4, n)); }},
        {"multiformat", "SYN", 32, 1, k32, [](uint64_t n) { return One("a.syn", Patch32(BuildSyn({{"a.txt", "x"}}), 4, n)); }},
        {"multiformat", "PFF", 32, 1, k32, [](uint64_t n) { return One("a.pff", Patch32(BuildPff({{"a.txt", "x"}}), 8, n)); }},
        {"multiformat", "BAG", 64, 1, k32, [](uint64_t n) { return One("a.bag", Patch32(BuildBag({{"a", 2, "x"}}), 8, n)); }},
        {"multiformat", "BUN", 20, 1, k32,
         [](uint64_t n) { return One("a.bun", PatchBigEndian32(BuildBun({{"A", "TXT", "x"}}), 8, n)); }},
        {"multiformat", "DAT", 27, 1, k16, [](uint64_t n) { return One("a.dat", Patch16(BuildDat({{"a.txt", "x"}}), 0, n)); }},
        {"multiformat", "POD", 40, 1, k32, [](uint64_t n) { return One("a.pod", Patch32(BuildPod({{"a.txt", "x"}}), 0, n)); }},
        {"multiformat", "BKF", 44, 1, k32, [](uint64_t n) { return One("a.bkf", Patch32(BuildBkf({{"a.txt", "x"}}), 0, n)); }},
        {"multiformat", "SNI", 24, 1, k32,
         [](uint64_t n) { return One("a.sni", Patch32(BuildSni("A.SNI", {{"A", "x"}}), 20, n)); }},
        {"multiformat", "MTF", 12, 1, k32,
         [](uint64_t n) { return One("a.mtf", Patch32(BuildMtf({MtfStored("a.txt", "x")}), 0, n)); }},
        {"multiformat", "Scanvault SVX", 9, 1, k32, Scanvault},
        {"multiformat", "RFH/RFD (entry length)", 24, 1, k32, Rfh},
        {"multiformat", "DTA/CNT", 10, 1, k32, Dta},
        {"gzpdriver", "GZP", 18, 1, k32,
         [](uint64_t n) { return One("a.gzp", Patch32(BuildGzp({StoredMember("a", "x")}), 29, n)); }},
        // The package header: name, export and import counts at 12, 20 and
        // 28; from version 68 the generation count at 52, before it the
        // heritage count at 36. Every listed entry is an export row.
        {"unrealpkg", "Unreal package (names)", 12, 6, k32, Unreal<12>},
        {"unrealpkg", "Unreal package (exports)", 12, 1, k32, Unreal<20>},
        {"unrealpkg", "Unreal package (imports)", 12, 2, k32, Unreal<28>},
        {"unrealpkg", "Unreal package (generations)", 12, 1, k32, Unreal<52>},
        {"unrealpkg", "Unreal package (heritage)", 12, 1, k32, Unreal<36, 61>},
        // Every member needs a 46-byte central directory header.
        {"zipwrap", "ZIP (end record counts)", 46, 1, k16,
         [](uint64_t n) { return One("a.zip", Zip(n, false)); }},
        {"zipwrap", "ZIP (end record counts and directory size)", 46, 1, k16,
         [](uint64_t n) { return One("c.zip", Zip(n, false, true)); }},
        {"zipwrap", "ZIP (ZIP64 end record counts)", 46, 1, k64,
         [](uint64_t n) { return One("b.zip", Zip(n, true)); }},
        {"zipwrap", "ZIP (ZIP64 end record counts and directory size)", 46, 1, k64,
         [](uint64_t n) { return One("d.zip", Zip(n, true, true)); }},
    };
}

// The row of the table with this reader name (for benchmarks that pick a few).
inline Case Find(const std::string& reader) {
    for (Case& c : Cases()) {
        if (reader == c.reader) return c;
    }
    return {};
}

}  // namespace qrx::test::claims
