/*
 * Exercises two archive formats that split index and data over a pair of files: RFH/RFD is opened
 * through its index, DTA/CNT through its data file. The builders make byte images, Write puts them
 * in the test's temporary directory, and the driver looks for the partner under the same base
 * name. Listings come back last record first, so entries[0] is the record added last. ReadFormat
 * gives the number of entries, -4 when the partner cannot be used and -3 when the contents do not
 * fit the format. Extraction tests pass listed or altered entries back to the driver.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <zlib.h>

#include <filesystem>

#include "byte_writer.h"
#include "driver_loader.h"
#include "mf_reader_test.h"
#include "multiformat_fixtures.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

// The buffer starts at zlib's worst-case size. compress takes that capacity in length and writes
// back the bytes used, so the resize drops the tail, which would otherwise become part of the
// record.
std::vector<uint8_t> Compress(const std::string& text) {
    uLongf length = compressBound(text.size());
    std::vector<uint8_t> out(length);
    compress(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(length);
    return out;
}

class CompanionArchives : public ReaderTest {
protected:
    // After -4 the second text is the path of the wanted partner file; after -3 it is the game
    // title.
    std::pair<std::string, std::string> Error() {
        const ErrorInfo e = driver.GetErrorInfo();
        return {Text(e.Format), Text(e.Games)};
    }
    // Reads the output file back even when failure is expected, so that a caller can check how
    // much was written before the error.
    std::string Extract(const Entry& entry, bool expected = true) {
        EXPECT_EQ(driver.ExtractFile(dir / "out", entry), expected) << entry.name;
        return ReadText(dir / "out");
    }
};

TEST_F(CompanionArchives, RfhListsAndInflates) {
    const std::string text = "Emperor: Battle for Dune, zlib inside";
    // Mode 2 marks a zlib entry and 0 a stored one. The last number is the Size to be listed:
    // b.bin holds 5 bytes but claims 4, which keeps the two lengths apart in the checks below.
    const auto pair = BuildRfh({{"data\\a.txt", Compress(text), 2, static_cast<int32_t>(text.size())},
                                {"b.bin", {'r', 'a', 'w', '!', '?'}, 0, 4}});
    const auto rfh = Write("x.rfh", pair.rfh);
    Write("x.rfd", pair.rfd);
    const auto entries = driver.List(rfh);
    ASSERT_EQ(entries.size(), 2u);
    // The second record comes first; its progress is taken at its position in the RFH.
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 2, 55}));  // (0 + 1) and (35 + 1) of 65 bytes
    // The packed length in dataY includes a 4-byte prefix before the data, so b.bin gives 5 + 4 =
    // 9 and begins where the first entry's packed length ends.
    const int32_t compressedLength = static_cast<int32_t>(Compress(text).size()) + 4;
    EXPECT_EQ(entries[1], (Entry{"data\\a.txt", 0, static_cast<int64_t>(text.size()), 2, compressedLength}));
    EXPECT_EQ(entries[0], (Entry{"b.bin", compressedLength, 4, 0, 9}));
    const CurrentDriverInfo c = driver.GetCurrentDriverInfo();
    EXPECT_EQ(Text(c.Format), "RFH/RFD");
    EXPECT_EQ(Text(c.Separator), "\\");
    EXPECT_EQ(c.SlashNames, 0);
    EXPECT_EQ(c.ExtractByDriver, 1);

    EXPECT_EQ(Extract(entries[1]), text);
    // A stored entry copies its Size bytes, which here skip the 4-byte prefix only by Offset.
    EXPECT_EQ(Extract({"b", compressedLength + 4, 4, 0, 9}), "raw!");
    // Inflated data longer than Size is cut at Size.
    EXPECT_EQ(Extract({"a", 0, 8, 2, compressedLength}), text.substr(0, 8));
    // A Size of 0 succeeds with an empty file, although a dataY of 0 leaves no stream to inflate.
    EXPECT_EQ(Extract({"a", 0, 0, 2, 0}), "");
}

TEST_F(CompanionArchives, DamagedZlibEntriesAreNotProduced) {
    const std::string text(5000, 'z');
    auto packed = Compress(text);
    auto damaged = packed;
    damaged[1] ^= 0xFF;  // the header check fails
    const auto pair = BuildRfh({{"good", packed, 2, 5000}, {"bad", damaged, 2, 5000}});
    const auto rfh = Write("x.rfh", pair.rfh);
    Write("x.rfd", pair.rfd);
    const auto entries = driver.List(rfh);
    ASSERT_EQ(entries.size(), 2u);
    Extract(entries[0], false);                                                    // damaged stream
    Entry longer = entries[1];
    longer.size = 5001;
    EXPECT_EQ(Extract(longer, false).size(), 5000u);                               // inflates short of Size
    Entry cut = entries[1];
    // These 8 bytes include the 4-byte prefix, leaving only 4 bytes of the zlib stream.
    cut.dataY = 8;
    Extract(cut, false);                                                           // stream cut off

    // Each failure says why, next to the check that failed.
    Entry beyond = entries[1];
    // 1 << 20 is 1048576, far beyond this small archive. The zlib message below names 1048580
    // because the stream starts after the 4-byte prefix; the stored message names the offset
    // itself.
    beyond.offset = 1 << 20;
    Entry plainBeyond = beyond;
    plainBeyond.dataX = 0;  // a stored entry
    struct Case {
        const char* what;
        Entry entry;
        std::string out;
        std::string reason;  // its beginning
    };
    const Case cases[] = {
        {"damaged stream", entries[0], dir / "out", "zlib stream is damaged at byte "},
        {"short of Size", longer, dir / "out", "zlib stream ends after 5000 of 5001 bytes"},
        {"stream cut off", cut, dir / "out", "zlib stream is cut after "},
        {"stream past the end", beyond, dir / "out", "zlib stream at 1048580 lies past the end of the archive"},
        {"stored data past the end", plainBeyond, dir / "out",
         "entry data runs past the end of the archive (5000 bytes at 1048576, archive of "},
        {"output not creatable", entries[1], dir / "no/such/out", "cannot create the output file: No such file"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(driver.ExtractFile(c.out, c.entry)) << c.what;
        // rfind from position 0 matches only at the start, so the byte numbers that end some
        // messages are not fixed here.
        EXPECT_EQ(driver.GetErrorDetail().rfind(c.reason, 0), 0u) << c.what << ": " << driver.GetErrorDetail();
    }
    Extract(entries[1]);
    EXPECT_EQ(driver.GetErrorDetail(), "");  // a success leaves no earlier reason
}

TEST_F(CompanionArchives, RfhCompanionRefusals) {
    const auto rfh = Write("x.rfh", BuildRfh({{"a", {}, 0, 0}}).rfh);
    EXPECT_EQ(driver.ReadFormat(rfh), -4);
    EXPECT_EQ(Error(), std::make_pair(std::string("RFH/RFD"), dir / "x.rfd"));
    // Present but unreadable: also missing.
    std::filesystem::create_directory(dir / "x.rfd");
    EXPECT_EQ(driver.ReadFormat(rfh), -4);
    std::filesystem::remove(dir / "x.rfd");
    // A pipe of that name neither blocks the listing nor counts as the data file.
    ASSERT_EQ(::mkfifo((dir / "x.rfd").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain
    // blocking open would hang the test.
    EXPECT_EQ(driver.ReadFormat(rfh), -4);
    std::filesystem::remove(dir / "x.rfd");
    // Found without regard to case.
    Write("X.RFD", {});
    EXPECT_EQ(driver.ReadFormat(rfh), 1);
}

TEST_F(CompanionArchives, RfhEdges) {
    Write("e.rfd", {});
    EXPECT_EQ(driver.ReadFormat(Write("e.rfh", {})), 0);
    // A tail shorter than a record head lists nothing more.
    auto bytes = BuildRfh({{"one", {}, 0, 0}}).rfh;
    // A record head takes 24 bytes, so 23 is the longest tail that cannot hold one.
    bytes.insert(bytes.end(), 23, 0x41);
    EXPECT_EQ(driver.ReadFormat(Write("e.rfh", bytes)), 1);
    EXPECT_EQ(driver.GetEntry().name, "one");
}

// DTA data file and its CNT index.
std::vector<uint8_t> Dta() { return ByteWriter().str("DTA_").str("0123456789").bytes(); }

// Lays out a 24-byte header and then the records. Positions start at 4, behind "DTA_", and grow by
// each size: sizes 3, 0 and 2 get positions 4, 7 and 7. dataSize and count are written as given,
// so a test can make them disagree with the real files.
std::vector<uint8_t> Cnt(uint32_t dataSize, int32_t count, const std::vector<std::pair<std::string, int32_t>>& records) {
    ByteWriter w;
    w.str("COMPCNT4");  // magic
    w.u32(dataSize);    // size of the DTA file
    w.u32(0);           // unused
    w.u32(0);           // unused
    w.i32(count);       // record count
    int32_t position = 4;
    for (const auto& [name, size] : records) {
        w.i32(position);                              // data position
        w.i32(size);                                  // size
        w.u16(static_cast<uint16_t>(name.size()));    // name length
        w.str(name);                                  // name
        position += std::max(size, 0);
    }
    return w.bytes();
}

TEST_F(CompanionArchives, DtaSkipsEmptyRecords) {
    const auto dta = Write("x.dta", Dta());
    // 14 is the true DTA length, 4 + 10. The third name is 6 bytes with a NUL after "two", and the
    // listing must stop at that NUL.
    Write("x.cnt", Cnt(14, 3, {{"maps\\one", 3}, {"gone", 0}, {std::string("two\0xx", 6), 2}}));
    const auto entries = driver.List(dta);
    // The empty record still counts as a step, so three records report thirds although only two
    // entries are listed.
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 33, 67, 100}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (Entry{"two", 7, 2, 0, 0}));
    EXPECT_EQ(entries[1], (Entry{"maps\\one", 4, 3, 0, 0}));
    EXPECT_EQ(Text(driver.GetCurrentDriverInfo().Format), "DTA/CNT");
    EXPECT_EQ(driver.GetCurrentDriverInfo().ExtractByDriver, 1);
    EXPECT_EQ(Extract(entries[1]), "012");
}

TEST_F(CompanionArchives, DtaRefusals) {
    const std::pair<std::string, std::string> wrong = {"DTA/CNT", "Hidden & Dangerous"};
    const auto dta = Write("x.dta", Dta());
    EXPECT_EQ(driver.ReadFormat(dta), -4);
    EXPECT_EQ(Error(), std::make_pair(std::string("DTA/CNT"), dir / "x.cnt"));
    // The index must state the exact DTA length. The COMPCNT3 row keeps the right size and a full
    // 24-byte header, so only its magic can cause the refusal.
    const struct {
        const char* what;
        std::vector<uint8_t> cnt;
    } cases[] = {
        {"size one byte off", Cnt(15, 0, {})},
        {"wrong magic", ByteWriter().str("COMPCNT3").u32(14).zeros(12).bytes()},
        {"negative count", Cnt(14, -1, {})},
        {"count beyond the file", Cnt(14, 2, {{"a", 1}})},
    };
    for (const auto& c : cases) {
        Write("x.cnt", c.cnt);
        EXPECT_EQ(driver.ReadFormat(dta), -3) << c.what;
        EXPECT_EQ(Error(), wrong) << c.what;
    }
    // There is no y.cnt either, yet the result is -3 and not -4: a data file too short for its own
    // magic is refused before a missing index is reported.
    EXPECT_EQ(driver.ReadFormat(Write("y.dta", ByteWriter().str("DTA").bytes())), -3);
    EXPECT_EQ(Error(), wrong);
}

}  // namespace
}  // namespace qrx::test
