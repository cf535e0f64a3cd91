// Damaged archives are refused, never listed as empty. A file cut short reads
// as zeros past its end, which look like a count of 0: a directory that
// begins beyond the end of the file, one too close to the end for its first
// record, and a header cut short must all give -3 with the reader's texts.
// Genuinely empty archives (a whole header with a count of 0) list nothing.
//
// The damaged files start from the one-entry archives of claim_fixtures.h,
// each built with its honest count.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "claim_fixtures.h"
#include "driver_loader.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

struct Row {
    std::string driver;
    std::string what;
    claims::Files files;  // the file ReadFormat is given first
};

// Test listings name the row, not its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.driver << ": " << row.what; }

// The reader's archive with this count (its honest one by default).
claims::Files Built(const char* reader, bool emptyCount = false) {
    const claims::Case row = claims::Find(reader);
    EXPECT_NE(row.build, nullptr) << reader;
    if (!row.build) return {{"missing", {}}};
    return row.build(emptyCount ? 0 : row.honest);
}

// The reader's one-entry archive cut to length bytes (file `which` of the set).
Row Cut(const char* driver, const char* reader, std::size_t length, std::size_t which = 0) {
    claims::Files files = Built(reader);
    files.at(which).bytes.resize(length);
    return {driver, std::string(reader) + " cut to " + std::to_string(length) + " bytes", std::move(files)};
}

// The archive with the 32-bit directory position at `at` pointing at the end
// of the file, so not even its first record (or its count) can be read.
Row DirectoryAtEnd(const char* driver, const char* reader, std::size_t at, bool bigEndian = false) {
    claims::Files files = Built(reader);
    std::vector<uint8_t>& bytes = files.front().bytes;
    bytes = bigEndian ? claims::PatchBigEndian32(bytes, at, bytes.size()) : claims::Patch32(bytes, at, bytes.size());
    return {driver, std::string(reader) + " with its directory at the end of the file", std::move(files)};
}

// The archive built with a count of 0 and its directory one byte beyond the end.
Row EmptyDirectoryBeyondEnd(const char* reader, std::size_t at, bool bigEndian = false) {
    claims::Files files = Built(reader, true);
    std::vector<uint8_t>& bytes = files.front().bytes;
    const uint64_t beyond = bytes.size() + 1;
    bytes = bigEndian ? claims::PatchBigEndian32(bytes, at, beyond) : claims::Patch32(bytes, at, beyond);
    return {"multiformat", std::string(reader) + " with an empty directory beyond the end", std::move(files)};
}

std::vector<Row> DamagedRows() {
    const char* mf = "multiformat";
    return {
        // Directories found by a position in the header.
        DirectoryAtEnd(mf, "PAK (64-byte records)", 4),
        DirectoryAtEnd(mf, "PAK (72-byte records)", 4),
        DirectoryAtEnd(mf, "WAD2", 8),
        DirectoryAtEnd(mf, "WAD3", 8),
        DirectoryAtEnd(mf, "GOB (Dark Forces)", 4),
        DirectoryAtEnd(mf, "VP", 8),
        DirectoryAtEnd(mf, "DRS", 68),
        DirectoryAtEnd(mf, "RES", 8),
        DirectoryAtEnd(mf, "FAR", 12),
        DirectoryAtEnd(mf, "PFF", 16),
        DirectoryAtEnd(mf, "BUN", 4, true),
        DirectoryAtEnd(mf, "SDT", 4),  // the position of the first record
        DirectoryAtEnd(mf, "REZ (directory size)", 131),
        DirectoryAtEnd(mf, "DNI (child count)", 8),
        DirectoryAtEnd("gzpdriver", "GZP", 4),
        EmptyDirectoryBeyondEnd("PAK (64-byte records)", 4),
        EmptyDirectoryBeyondEnd("WAD2", 8),
        EmptyDirectoryBeyondEnd("VP", 8),
        EmptyDirectoryBeyondEnd("DRS", 68),
        EmptyDirectoryBeyondEnd("PFF", 16),
        EmptyDirectoryBeyondEnd("BUN", 4, true),
        // Files cut inside their header (or their first record where the
        // directory opens the file).
        Cut(mf, "PAK (64-byte records)", 10),
        Cut(mf, "WAD2", 10),
        Cut(mf, "DWFB WAD", 80),
        Cut(mf, "SDT", 2),
        Cut(mf, "GRP", 14),
        Cut(mf, "ART (tile range)", 14),
        Cut(mf, "GOB (Dark Forces)", 6),
        Cut(mf, "GOB (Jedi Knight)", 14),
        Cut(mf, "HOG (entry size)", 10),
        Cut(mf, "HOG2", 60),
        Cut(mf, "VP", 14),
        Cut(mf, "VOL", 10),
        Cut(mf, "DRS", 60),
        Cut(mf, "DRS", 70),  // inside the first table record
        Cut(mf, "FFL (RFFL)", 18),
        Cut(mf, "FFL (COMMON.FFL entry size)", 10),
        Cut(mf, "RES", 12),
        Cut(mf, "SAD (table chunk size)", 6),
        Cut(mf, "SAD (table chunk size)", 60),  // inside the head of the table's chunk
        Cut(mf, "SAD (table chunk size)", 44),  // inside the wave data before it
        Cut(mf, "SND", 2),
        Cut(mf, "SLF", 520),
        Cut(mf, "BOX", 12),
        Cut(mf, "ZFS", 20),
        Cut(mf, "REZ (directory size)", 150),
        Cut(mf, "DNI (child count)", 20),
        Cut(mf, "PBO (data size)", 10),
        Cut(mf, "AWF", 2),
        Cut(mf, "AWF", 100),
        Cut(mf, "PKR (directory count)", 12),
        Cut(mf, "XCR", 20),
        Cut(mf, "FAR", 14),
        Cut(mf, "HAL", 20),
        Cut(mf, "SYN", 12),
        Cut(mf, "PFF", 18),
        Cut(mf, "BAG", 12),
        Cut(mf, "BUN", 12),
        Cut(mf, "DAT", 1),
        Cut(mf, "POD", 60),
        Cut(mf, "BKF", 2),
        Cut(mf, "BKF", 30),
        Cut(mf, "SNI", 20),
        Cut(mf, "MTF", 2),
        Cut(mf, "Scanvault SVX", 110),
        Cut(mf, "RFH/RFD (entry length)", 10),
        Cut(mf, "DTA/CNT", 20, 1),  // the CNT index
        Cut("gzpdriver", "GZP", 12),
    };
}

class Damaged : public ::testing::TestWithParam<Row> {
protected:
    TempDir dir;

    std::string WriteFiles(const claims::Files& files) {
        for (const claims::File& file : files) WriteFile(dir / file.name, file.bytes);
        return dir / files.front().name;
    }
};

TEST_P(Damaged, IsRefusedWithTheReadersTexts) {
    const Row& row = GetParam();
    const Driver driver(row.driver);
    const std::string path = WriteFiles(row.files);
    for (uint8_t deep : {0, 1}) {
        SCOPED_TRACE(deep ? "deep" : "shallow");
        EXPECT_EQ(driver.ReadFormat(path, deep), -3);
        const ErrorInfo error = driver.GetErrorInfo();
        EXPECT_NE(Text(error.Format), "");
        EXPECT_NE(Text(error.Games), "");
        EXPECT_EQ(driver.GetEntry(), Entry{});  // nothing left queued
    }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.what;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryReader, Damaged, ::testing::ValuesIn(DamagedRows()), RowName);

// Whole headers that say the archive holds nothing still list 0 entries.
TEST(GenuinelyEmpty, ListsNoEntries) {
    TempDir dir;
    ByteWriter drs;
    drs.fixed("Copyright (c) 1997 Ensemble Studios.", 56);  // the Ensemble text, padded
    drs.i32(1);                                            // 56: one table
    drs.i32(76);                                           // 60: first data position
    drs.str("anib").i32(76).i32(0);                        // 64: a table of no entries at the end
    ByteWriter darkForces;
    darkForces.str("GOB\x0A").i32(8).i32(0);  // magic, directory position, a count of 0 there
    ByteWriter rffl;
    rffl.str("RFFL").u32(0).i32(0).zeros(8);  // magic, unread, count, unread
    ByteWriter rez;
    rez.str(claims::RezSignature()).i32(1).u32(163).zeros(28);  // signature, version, root, unread
    rez.i32(2);                                                 // 163: the root chain's end mark
    const struct {
        const char* driver;
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"multiformat", "empty.pak", BuildPak({})},
        {"multiformat", "empty.wad", BuildWad("WAD2", {})},
        {"multiformat", "empty.drs", drs.bytes()},
        {"multiformat", "empty.gob", darkForces.bytes()},
        {"multiformat", "empty.ffl", rffl.bytes()},
        {"multiformat", "empty.rez", rez.bytes()},
        {"multiformat", "empty.pff", BuildPff({})},
        {"multiformat", "empty.bun", BuildBun({})},
        {"multiformat", "empty.far", BuildFar({})},
        {"multiformat", "empty.hal", BuildHal({})},
        {"multiformat", "empty.zfs", BuildZfs({}, 4)},
        {"multiformat", "empty.awf", BuildAwf({})},
        {"multiformat", "empty.bkf", BuildBkf({})},
        {"multiformat", "empty.pbo", BuildPbo({})},
        {"gzpdriver", "empty.gzp", BuildGzp({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Driver driver(c.driver);
        WriteFile(dir / c.name, c.bytes);
        EXPECT_EQ(driver.ReadFormat(dir / c.name), 0);
        driver.CloseFormat();
    }
}

}  // namespace
}  // namespace qrx::test
