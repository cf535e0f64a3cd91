#include <gtest/gtest.h>

#include "driver_loader.h"
#include "gzp_fixture.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

class GzpDriver : public ::testing::Test {
protected:
    Driver driver{"gzpdriver"};
    TempDir dir;
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }
};

TEST_F(GzpDriver, Identity) {
    EXPECT_EQ(driver.QRDIVersion(), 1);
    EXPECT_EQ(driver.GetNumVersion(), 1);
    const auto info = driver.GetDriverInfo();
    EXPECT_EQ(Text(info->Name), "Giants GZP Driver");
    EXPECT_EQ(Text(info->Version), "1.0.1");
    EXPECT_EQ(Text(info->Comment).rfind("Read/Extract from Giants: Citizen Kabuto GZP files. ", 0), 0u);
    ASSERT_EQ(info->NumFormats, 1);
    EXPECT_EQ(Text(info->Formats[0].Extensions), "*.gzp");
    EXPECT_EQ(Text(info->Formats[0].Games), "Giants: Citizen Kabuto (*.GZP)");
    // Nothing past the one slot is written.
    const auto* raw = reinterpret_cast<const uint8_t*>(info.get());
    EXPECT_EQ(raw[1025 + 512], 0xCC);
}

TEST_F(GzpDriver, IsFormatByExtensionOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"DATA.GZP", true}, {"data.gzp", true}, {"Data.GzP", true}, {"x/y.z\\d.gzp", true},
        {"data.gzp.bak", false}, {"gzp", false}, {"dir.gzp/file", false}, {"", false}};
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(driver.IsFormat(name, 0), expected) << name;
        EXPECT_EQ(driver.IsFormat(name, 1), expected) << name;
    }
}

TEST_F(GzpDriver, ListsInReverseDirectoryOrderWithProgress) {
    const auto path = Write("a.gzp", BuildGzp({StoredMember("one.txt", "first"),
                                               {"two\0junk", LzssLiterals("abc"), 3, 1},
                                               StoredMember("three", "")}));
    const auto entries = driver.List(path);
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 33, 67, 100}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "three");
    EXPECT_EQ(entries[1].name, "two");  // cut at the NUL
    EXPECT_EQ(entries[1].size, 3);
    EXPECT_EQ(entries[1].dataX, 4);  // stored size
    EXPECT_EQ(entries[1].dataY, 1);
    EXPECT_EQ(entries[2].name, "one.txt");
    EXPECT_EQ(entries[2].offset, 24);
    EXPECT_EQ(entries[2].size, 5);
    EXPECT_EQ(driver.GetEntry(), Entry{});  // end mark after the last entry

    const CurrentDriverInfo c = driver.GetCurrentDriverInfo();
    EXPECT_EQ(Text(c.Format), "GZP");
    EXPECT_EQ(c.Separator.length, 0);
    EXPECT_EQ(c.SlashNames, 0);
    EXPECT_EQ(c.ExtractByDriver, 1);
    EXPECT_GE(c.FileHandle, 3);

    EXPECT_TRUE(driver.ExtractFile(dir / "one.out", entries[2]));
    EXPECT_EQ(ReadText(dir / "one.out"), "first");
    EXPECT_TRUE(driver.ExtractFile(dir / "two.out", entries[1]));
    EXPECT_EQ(ReadText(dir / "two.out"), "abc");
    EXPECT_TRUE(driver.ExtractFile(dir / "three.out", entries[0]));
    EXPECT_EQ(ReadText(dir / "three.out"), "");
    driver.CloseFormat();
}

// In the game's archives the stored size also counts the 16-byte record that
// precedes the data, so it is 16 bytes more than the entry.
TEST_F(GzpDriver, StoredEntryIsItsExpandedSizeLong) {
    auto other = StoredMember("b.txt", "plain");
    other.flag = 7;  // any flag but 1 means stored
    const auto entries = driver.List(Write("real.gzp", BuildGzp({StoredMember("a.tga", "picture"), other,
                                                                 {"c.lvl", LzssLiterals("abc"), 3, 1}},
                                                                true)));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].name, "a.tga");
    EXPECT_EQ(entries[2].size, 7);
    EXPECT_EQ(entries[2].dataX, 7 + 16);
    const std::pair<const Entry&, const char*> expected[] = {
        {entries[2], "picture"}, {entries[1], "plain"}, {entries[0], "abc"}};
    for (const auto& [entry, data] : expected) {
        EXPECT_TRUE(driver.ExtractFile(dir / "x.out", entry)) << entry.name;
        EXPECT_EQ(ReadText(dir / "x.out"), data) << entry.name;
    }
}

TEST_F(GzpDriver, StoredEntryLongerThanItsStoredBytesIsShort) {
    auto member = StoredMember("x", "12345");
    member.expandedSize = 99;
    member.flag = 7;
    const auto entries = driver.List(Write("s.gzp", BuildGzp({member})));
    ASSERT_EQ(entries.size(), 1u);
    // What there is is written, and the entry counts as not produced.
    EXPECT_FALSE(driver.ExtractFile(dir / "x.out", entries[0]));
    EXPECT_EQ(ReadText(dir / "x.out"), "12345");
}

TEST_F(GzpDriver, NameFieldWithoutNulKeepsAllBytes) {
    const auto entries = driver.List(Write("n.gzp", BuildGzp({StoredMember("abcdef", "z")})));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "abcdef");
}

TEST_F(GzpDriver, EmptyDirectoryReportsOnlyZero) {
    EXPECT_EQ(driver.ReadFormat(Write("e.gzp", BuildGzp({}))), 0);
    EXPECT_EQ(ProgressLog(), std::vector<int>{0});
}

TEST_F(GzpDriver, Refusals) {
    EXPECT_EQ(driver.ReadFormat(dir / "missing.gzp"), kCannotOpen);
    EXPECT_EQ(driver.ReadFormat(Write("a.zip", BuildGzp({}))), kNotThisDriver);
    const ErrorInfo untouched = driver.GetErrorInfo();
    EXPECT_EQ(untouched.Format.length, 0);

    auto bad = BuildGzp({StoredMember("a", "b")});
    bad[0] = 0;
    EXPECT_EQ(driver.ReadFormat(Write("bad.gzp", bad)), kWrongContent);
    const ErrorInfo error = driver.GetErrorInfo();
    EXPECT_EQ(Text(error.Format), "GZP");
    EXPECT_EQ(Text(error.Games), "Giants: Citizen Kabuto");
    EXPECT_EQ(driver.GetErrorDetail(), "the file does not start with the GZP signature");
    EXPECT_EQ(driver.GetFormatTitle(), "");
    // The next listing starts without the earlier reason, and is named.
    EXPECT_EQ(driver.ReadFormat(Write("good.gzp", BuildGzp({}))), 0);
    EXPECT_EQ(driver.GetErrorDetail(), "");
    EXPECT_EQ(driver.GetFormatTitle(), "GZP archive");
    // A refusal after a listing leaves no title behind.
    EXPECT_EQ(driver.ReadFormat(dir / "bad.gzp"), kWrongContent);
    EXPECT_EQ(driver.GetFormatTitle(), "");
}

TEST_F(GzpDriver, DamagedDirectoriesAreRefused) {
    // A 100-byte file claiming 2^31 - 1 entries.
    ByteWriter huge;
    huge.u32(0x6608F101).u32(24).zeros(16).u32(0).i32(0x7FFFFFFF).zeros(100 - 32);
    // Directory position past the end of a file that is only its header.
    ByteWriter past;
    past.u32(0x6608F101).u32(5000).zeros(16);
    // Two records counted, but the first one's 18-byte name uses the room of the second.
    ByteWriter shortRecords;
    shortRecords.u32(0x6608F101).u32(24).zeros(16)  // header, directory at 24
        .u32(0)                                    // unread word
        .i32(2)                                    // count: 36 bytes follow, room for two fixed parts
        .i32(0).i32(0).u32(0).i32(0)               // stored size, expanded size, unread, position
        .u8(0).u8(18).zeros(18);                   // flag, name length, name
    // A directory cut inside its last name.
    auto cut = BuildGzp({StoredMember("a", "1"), StoredMember("longer-name", "2")});
    cut.resize(cut.size() - 3);
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {huge.bytes(), "directory count 2147483647 exceeds what the 68 bytes after it can hold"},
        {past.bytes(), "directory at 5000 lies past the end of the file (24 bytes)"},
        {shortRecords.bytes(), "directory record 2 is cut short by the end of the file"},
        {cut, "name of directory record 2 runs past the end of the file"},
    };
    for (const auto& [bytes, reason] : cases) {
        EXPECT_EQ(driver.ReadFormat(Write("damaged.gzp", bytes)), kWrongContent) << reason;
        EXPECT_EQ(driver.GetErrorDetail(), reason);
        EXPECT_EQ(driver.GetEntry(), Entry{});  // nothing left queued by the refusal
    }
}

// A failed extraction says why; a good one after it leaves no reason behind.
TEST_F(GzpDriver, ExtractionFailuresSayWhy) {
    GzpMember stored = StoredMember("s", "12345");
    stored.expandedSize = 9;  // four bytes more than the archive holds
    const auto entries = driver.List(Write("w.gzp", BuildGzp({{"c", {0x01, 0x41}, 19, 1}, stored, StoredMember("ok", "fine")})));
    ASSERT_EQ(entries.size(), 3u);
    auto named = [&](const std::string& name) {
        for (const Entry& e : entries) {
            if (e.name == name) return e;
        }
        return Entry{};
    };
    Entry beyond = named("ok");
    beyond.offset = 1 << 20;
    Entry cut = named("c");
    cut.dataX = 1000;  // the stream would run far past the end of the archive
    struct Case {
        const char* what;
        Entry entry;
        std::string out;
        std::string reason;  // its beginning
    };
    const Case cases[] = {
        {"LZSS short of the size", named("c"), dir / "a", "LZSS data ends before the expanded size of 19 bytes"},
        {"stored entry short", named("s"), dir / "b", "stored entry of 9 bytes has only 5 stored bytes"},
        {"data past the end", beyond, dir / "c", "entry data runs past the end of the archive (4 bytes at 1048576"},
        {"compressed entry cut", cut, dir / "d", "compressed entry is cut: "},
        {"output not creatable", named("ok"), dir / "no/such/x", "cannot create the output file: No such file"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(driver.ExtractFile(c.out, c.entry)) << c.what;
        EXPECT_EQ(driver.GetErrorDetail().rfind(c.reason, 0), 0u) << c.what << ": " << driver.GetErrorDetail();
    }
    EXPECT_TRUE(driver.ExtractFile(dir / "ok", named("ok")));
    EXPECT_EQ(driver.GetErrorDetail(), "");
}

TEST_F(GzpDriver, ExtractionFailuresReturnZero) {
    // Compressed data promised for 19 bytes but cut after the literal.
    GzpMember m{"c", {0x01, 0x41}, 19, 1};
    auto entries = driver.List(Write("c.gzp", BuildGzp({m})));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(driver.ExtractFile(dir / "c.out", entries[0]));
    EXPECT_EQ(ReadFile(dir / "c.out").size(), 19u);  // filled to the promised size

    // Stored data that lies past the end of the archive.
    Entry beyond = entries[0];
    beyond.dataY = 0;
    beyond.offset = 1 << 20;
    EXPECT_FALSE(driver.ExtractFile(dir / "beyond.out", beyond));
    // An output that cannot be created.
    EXPECT_FALSE(driver.ExtractFile(dir / "no/such/folder/x", entries[0]));
    // An expanded size the stored bytes can never reach.
    Entry bomb = entries[0];
    bomb.size = int64_t{1} << 40;
    EXPECT_FALSE(driver.ExtractFile(dir / "bomb.out", bomb));
    // A stored size far beyond the archive cannot justify a large expansion either.
    bomb.dataX = 0x7FFFFFFF;
    bomb.size = 0x7FFFFFFF;
    EXPECT_FALSE(driver.ExtractFile(dir / "bomb.out", bomb));
    // Nor can a position before the start of the archive (a negative stored position).
    bomb.offset = -16;
    bomb.size = 19;
    EXPECT_FALSE(driver.ExtractFile(dir / "bomb.out", bomb));

    // An output that cannot be fully written (a full disk), stored and compressed.
    const GzpMember literals{"k", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 8, 1};
    const auto full = driver.List(Write("s.gzp", BuildGzp({StoredMember("s", std::string(70000, 's')), literals})));
    ASSERT_EQ(full.size(), 2u);
    for (const Entry& e : full) {
        EXPECT_TRUE(driver.ExtractFile(dir / "ok.out", e)) << e.name;
        EXPECT_FALSE(driver.ExtractFile("/dev/full", e)) << e.name;
    }
}

// A 64 MiB entry goes through many input chunks and output blocks; cut in
// the middle of its stream, it is still written to its full size.
TEST_F(GzpDriver, LargeCompressedEntryStreamsWholeOrCut) {
    const std::size_t size = 64u << 20;
    const std::vector<uint8_t> stream = LzssMixed(size, 21);
    const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2 + 1));
    std::vector<uint8_t> cutThenZeros = cut;
    cutThenZeros.resize(cut.size() + size, 0);
    const auto entries = driver.List(Write("big.gzp", BuildGzp({{"whole", stream, static_cast<int32_t>(size), 1},
                                                                {"cut", cut, static_cast<int32_t>(size), 1}})));
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[1].name, "whole");
    EXPECT_TRUE(driver.ExtractFile(dir / "whole.out", entries[1]));
    EXPECT_TRUE(ReadFile(dir / "whole.out") == TextbookLzss(stream, size));
    EXPECT_FALSE(driver.ExtractFile(dir / "cut.out", entries[0]));
    EXPECT_EQ(driver.GetErrorDetail(), "LZSS data ends before the expanded size of 67108864 bytes");
    EXPECT_TRUE(ReadFile(dir / "cut.out") == TextbookLzss(cutThenZeros, size));
}

TEST_F(GzpDriver, NewListingReleasesLeftovers) {
    const auto path = Write("l.gzp", BuildGzp({StoredMember("a", "1"), StoredMember("b", "2")}));
    ASSERT_EQ(driver.ReadFormat(path), 2);
    driver.GetEntry();  // one entry never taken
    ASSERT_EQ(driver.ReadFormat(path), 2);
    EXPECT_EQ(driver.GetEntry().name, "b");
    EXPECT_EQ(driver.GetEntry().name, "a");
    EXPECT_EQ(driver.GetEntry(), Entry{});

    // A refused listing closes the earlier archive: the record stops naming it.
    ASSERT_NE(driver.GetCurrentDriverInfo().FileHandle, 0);
    EXPECT_EQ(driver.ReadFormat(dir / "missing.gzp"), kCannotOpen);
    EXPECT_EQ(driver.GetCurrentDriverInfo().FileHandle, 0);
    EXPECT_EQ(driver.GetCurrentDriverInfo().Format.length, 0);
}

}  // namespace
}  // namespace qrx::test
