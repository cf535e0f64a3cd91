/*
 * Checks how the driver reads PAK and WAD archives: the names, positions and sizes it lists, the
 * progress it reports and the damage it refuses. Most tests write a built archive to a temporary
 * file and go through the loaded driver, which returns entries last first, so expectations run
 * backwards through the members. The last test calls the WAD reader directly and inspects the
 * shared state afterwards, because a file with a foreign magic would not reach that reader through
 * the driver.
 */
#include <gtest/gtest.h>

#include "byte_writer.h"
#include "driver_loader.h"
#include "mf_reader_test.h"
#include "multiformat_fixtures.h"
#include "dispatch.h"
#include "percent.h"
#include "registry.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

class QuakeArchives : public ReaderTest {
};

TEST_F(QuakeArchives, PakListsAndExtracts) {
    const auto path = Write("pak0.pak", BuildPak({{"maps/e1m1.bsp", "level"}, {"progs.dat", "code!"}}));
    const auto entries = driver.List(path, 1);
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 50, 100}));
    ASSERT_EQ(entries.size(), 2u);
    // Member data starts right after the 12-byte header, so the first member lies at 12 and the
    // second at 12 + 5 = 17. The member stored last comes out first.
    EXPECT_EQ(entries[0], (Entry{"progs.dat", 17, 5, 0, 0}));
    EXPECT_EQ(entries[1], (Entry{"maps/e1m1.bsp", 12, 5, 0, 0}));
    const CurrentDriverInfo c = driver.GetCurrentDriverInfo();
    EXPECT_EQ(Text(c.Format), "PACK");
    EXPECT_EQ(Text(c.Separator), "/");
    EXPECT_EQ(c.SlashNames, 1);
    EXPECT_EQ(c.ExtractByDriver, 0);
    // Handles 0 to 2 are normally the standard streams, so a value from 3 up indicates that the
    // archive was really opened and is still held.
    EXPECT_GE(c.FileHandle, 3);
    EXPECT_TRUE(driver.ExtractFile(dir / "out", entries[1]));
    EXPECT_EQ(ReadText(dir / "out"), "level");
}

TEST_F(QuakeArchives, PakRecordSizeFollowsDirectoryLength) {
    const auto record64 = BuildPak({{"a", "1"}, {"b", "2"}}, 64);   // length 128
    const auto record72 = BuildPak({{"a", "1"}, {"b", "2"}}, 72);   // length 144
    // The record size is deduced from the directory length alone. 128 divides only by 64 and 144
    // only by 72, but 576 is both 9 * 64 and 8 * 72. The smaller size must win there, giving nine
    // entries and not eight.
    const auto both = BuildPak(std::vector<PakMember>(9, {"n", "x"}), 64);  // 576: 64-byte records
    for (const auto& [bytes, count] : {std::pair{record64, 2}, std::pair{record72, 2}, std::pair{both, 9}}) {
        const auto entries = driver.List(Write("x.bin", bytes), 1);
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(entries.back().name, count == 2 ? "a" : "n");
        EXPECT_EQ(entries.front().size, 1);
    }
}

// The directory is read in blocks of records: a directory of more than one
// block, of either record size and with a 56-byte name that fills its field,
// lists every entry once, last first, with a share reported per entry.
TEST_F(QuakeArchives, PakDirectoryLongerThanOneRead) {
    // The count also has to keep the record size unambiguous: 2100 * 64 = 134400 is no multiple of
    // 72, and 2100 * 72 = 151200 is no multiple of 64. Check both again before changing it.
    constexpr int kCount = 2100;  // two whole blocks and part of a third
    std::vector<PakMember> members;
    for (int i = 0; i < kCount; ++i) {
        std::string name = "d";  // built by appends: GCC 12 warns falsely on "d" + ...
        name += std::to_string(i % 7);
        name += "/f";
        name += std::to_string(i);
        members.push_back({name, std::string(i % 5, 'x')});
    }
    // In a 64-byte record this leaves just the 8 bytes of position and size, so no zero byte ends
    // the name and the reader must stop at the field's width.
    members[1500].name = std::string(56, 'n');
    for (const uint32_t recordSize : {64u, 72u}) {
        const auto entries = driver.List(Write("many.pak", BuildPak(members, recordSize)), 1);
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(kCount)) << recordSize;
        // Rebuilds the expected positions as a running sum from the end of the header. Sizes cycle
        // through 0, 1, 2, 3, 4, so the first positions are 12, 12, 13, 15, 18; an empty member
        // shares its position with the next one.
        int64_t position = 12;
        std::vector<int64_t> positions;
        for (const auto& m : members) {
            positions.push_back(position);
            position += static_cast<int64_t>(m.data.size());
        }
        for (int i = 0; i < kCount; ++i) {
            const Entry& e = entries[kCount - 1 - i];
            ASSERT_EQ(e, (Entry{members[i].name, positions[i], static_cast<int64_t>(members[i].data.size()), 0, 0}))
                << recordSize << " " << i;
        }
        std::vector<int> expected{0};
        // Equal neighbouring percentages are kept: 2100 entries give 2101 reports with the opening
        // 0, so merging repeats would fail here.
        for (int i = 1; i <= kCount; ++i) expected.push_back(PercentOf(i, kCount));
        EXPECT_EQ(ProgressLog(), expected) << recordSize;
    }
}

TEST_F(QuakeArchives, PakRefusals) {
    constexpr const char* kGames = "Half-Life, Quake, Quake 2, Trickstyle, ..";
    // The reasons are compared with their numbers. 100 leaves a remainder with 64 and with 72. The
    // short file is 12 + 64 = 76 bytes, half of the directory it claims. In the last case
    // 0xFFFFFFC0 + 64 is exactly 2^32, which would wrap to 0 in 32 bits, so the offset must be
    // compared as a wider unsigned value.
    const RefusalCase cases[] = {
        {"a directory length no record size divides", "length.bin", ByteWriter().str("PACK").u32(12).u32(100).zeros(100),
         "PACK", kGames, "record size 100 is not a multiple of 64 or 72"},
        {"one record of two", "short.bin", ByteWriter().str("PACK").u32(12).u32(128).zeros(64), "PACK", kGames,
         "2 records of 64 bytes do not fit in the 64 bytes after 12"},
        {"a directory far past the end", "far.bin", ByteWriter().str("PACK").u32(0xFFFFFFC0).u32(64).zeros(64), "PACK",
         kGames, "directory at 4294967232 lies past the end of the file (76 bytes)"},
    };
    ExpectRefusals(cases);
}

TEST_F(QuakeArchives, EmptyPakListsNothing) {
    // Zero is the number of entries, not an error: a directory of length 0 is valid and the format
    // is still recognised.
    EXPECT_EQ(driver.ReadFormat(Write("x.pak", BuildPak({})), 0), 0);
    EXPECT_EQ(Text(driver.GetCurrentDriverInfo().Format), "PACK");
}

TEST_F(QuakeArchives, WadNamesLumpsByType) {
    // The lump type chooses the extension: 0x43 gives "pmm" and 0x40 gives "pal", while other
    // types here become "unk" with two upper-case hex digits. The last name is 16 characters long
    // and must come through uncut.
    const auto path = Write("x.wad", BuildWad("WAD3", {{"{WATER", 0x43, 0, "w"},
                                                       {"ODD", 0x41, 1, "o"},
                                                       {"palette", 0x40, 0, "p"},
                                                       {"SIXTEEN_CHARS_XY", 0xFF, 0, ""}}));
    const auto entries = driver.List(path, 1);
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 25, 50, 75, 100}));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3], (Entry{"{WATER.pmm", 12, 1, 0x43, 0}));
    EXPECT_EQ(entries[2], (Entry{"ODD.unk41", 13, 1, 0x41, 1}));
    EXPECT_EQ(entries[1].name, "palette.pal");
    EXPECT_EQ(entries[0].name, "SIXTEEN_CHARS_XY.unkFF");
    const CurrentDriverInfo c = driver.GetCurrentDriverInfo();
    EXPECT_EQ(Text(c.Format), "WAD3");
    EXPECT_EQ(c.Separator.length, 0);
    EXPECT_EQ(c.SlashNames, 1);
}

TEST_F(QuakeArchives, EmptyWadKeepsItsMagic) {
    EXPECT_EQ(driver.ReadFormat(Write("x.wad", BuildWad("WAD2", {})), 0), 0);
    EXPECT_EQ(Text(driver.GetCurrentDriverInfo().Format), "WAD2");
}

TEST_F(QuakeArchives, WadCountsBoundedByTheFile) {
    // The archive holds one lump, so 2 is the smallest count that is too large, -1 checks the
    // sign, and 0x7FFFFFFF would overflow 32 bits once multiplied by a record size. Only the four
    // count bytes after the magic are replaced.
    for (int32_t count : {-1, 2, 0x7FFFFFFF}) {
        auto bytes = BuildWad("WAD2", {{"ONE", 0x44, 0, "x"}});
        ByteWriter header;
        header.i32(count);
        std::copy(header.bytes().begin(), header.bytes().end(), bytes.begin() + 4);
        EXPECT_EQ(driver.ReadFormat(Write("x.bin", bytes), 1), -3) << count;
        EXPECT_EQ(Text(driver.GetErrorInfo().Format), "WAD2/WAD3");
    }
}

TEST(QuakeWadReader, RefusesOtherMagic) {
    TempDir dir;
    WriteFile(dir / "x.wad", ByteWriter().str("WAD1").i32(0).i32(12).bytes());
    // The dispatcher never hands it over; the reader checks for itself.
    const multiformat::Format* wad = multiformat::FormatNamed("Quake WAD");
    ASSERT_NE(wad, nullptr);
    const std::string name = dir / "x.wad";
    // The reader entry point takes a counted string: one length byte, then the text. The path must
    // therefore stay within 255 bytes, and this buffer must outlive the call that receives its
    // pointer.
    const std::string counted = std::string(1, static_cast<char>(name.size())) + name;
    const int32_t result = RunReadFormat(reinterpret_cast<const uint8_t*>(counted.data()), nullptr,
                                         [&](const std::string& path) { return multiformat::ListAs(*wad, path); });
    EXPECT_EQ(result, -3);
    EXPECT_EQ(FromCounted(State().error.Format), "WAD2/WAD3");
    // The file was there to be opened, so this checks that a refusal leaves no archive open in the
    // shared state.
    EXPECT_FALSE(State().archive.IsOpen());
}

}  // namespace
}  // namespace qrx::test
