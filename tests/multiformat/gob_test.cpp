/*
 * Checks how GOB archives in two layouts are listed, extracted and refused. One layout starts with
 * GOB and byte 0x0A and is reported as DGOB; the other starts with GOB and a space and is reported
 * as GOB. Two builders write small archives with known offsets, and the tests pass them through
 * the listing and refusal helpers of the fixture. The builders' parameters can also make a header
 * that contradicts its directory, which supplies most of the refusal cases.
 */
#include "mf_reader_test.h"

namespace qrx::test {
namespace {

constexpr const char* kGobGames = "Dark Forces, Indiana Jones 3D, ..";

class GobArchives : public ReaderTest {};

// Two records are written whatever count says, so 1000 or -1 contradicts the file, while 0 leaves
// the records present but unlisted.
ByteWriter DarkForces(int32_t count) {
    ByteWriter w;
    w.fixed("GOB\x0A", 4);                  // magic
    w.i32(16);                               // directory position
    w.str("hello");                          // data at 8
    w.str("abc");                            // data at 13
    w.i32(count);                            // entry count at the directory
    w.i32(8).i32(5).fixed("HELLO.TXT", 13);  // record: data position, size, name
    w.i32(13).i32(3).fixed("THIRTEENCHARS", 13);  // a name without a byte 0
    return w;
}

// count only fills the header field, while records (0 to 2) sets how many 136-byte records are
// written. With count 2 and one record the file is 16 + 136 + 6 = 158 bytes long, but the second
// record would end at 288.
ByteWriter JediKnight(int32_t version, int32_t count, int records) {
    ByteWriter w;
    w.fixed("GOB ", 4);  // magic
    w.i32(version);     // version
    w.i32(0);           // not read
    w.i32(count);       // entry count
    // Data follows the last record: two records give 16 + 136 * 2 = 288, and the second entry
    // starts 4 bytes later at 292.
    const int32_t data = 16 + 136 * records;
    if (records > 0) w.i32(data).i32(4).fixed("3do\\mat\\dflt.mat", 128);  // position, size, name
    if (records > 1) w.i32(data + 4).i32(2).fixed("jkl\\01.jkl", 128);
    w.str("MAT!").str("ok");  // the two entries' data
    return w;
}

TEST_F(GobArchives, DarkForcesListsItsDirectoryBySignatureAndThroughTheDispatcher) {
    const ByteWriter gob = DarkForces(2);
    for (uint8_t deep : {0, 1}) {
        const auto entries = ListInOrder(Write("dark.gob", gob), deep);
        EXPECT_EQ(entries, (std::vector<Entry>{{"HELLO.TXT", 8, 5, 0, 0}, {"THIRTEENCHARS", 13, 3, 0, 0}}));
        EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 50, 100}));
        EXPECT_EQ(Format(), "DGOB");
        EXPECT_EQ(Separator(), "");
        ExpectPlainExtraction(entries, gob);
        // The next pass writes and lists the same file name again, so this listing is closed
        // first.
        driver.CloseFormat();
    }
}

TEST_F(GobArchives, DarkForcesWithAnEmptyDirectoryListsNothing) {
    EXPECT_EQ(driver.ReadFormat(Write("empty.gob", DarkForces(0))), 0);
    EXPECT_EQ(Format(), "DGOB");
}

TEST_F(GobArchives, JediKnightKeepsBackslashFolders) {
    const ByteWriter gob = JediKnight(20, 2, 2);
    for (uint8_t deep : {0, 1}) {
        const auto entries = ListInOrder(Write("jk.gob", gob), deep);
        EXPECT_EQ(entries, (std::vector<Entry>{{"3do\\mat\\dflt.mat", 288, 4, 0, 0}, {"jkl\\01.jkl", 292, 2, 0, 0}}));
        EXPECT_EQ(Format(), "GOB");
        EXPECT_EQ(Separator(), "\\");
        EXPECT_EQ(driver.GetCurrentDriverInfo().SlashNames, 0);
        ExpectPlainExtraction(entries, gob);
        driver.CloseFormat();
    }
}

TEST_F(GobArchives, Refusals) {
    const std::pair<const char*, ByteWriter> cases[] = {
        {"neither magic", ByteWriter().fixed("ABCD", 4).zeros(12)},
        {"jedi knight version 21", JediKnight(21, 2, 2)},
        {"jedi knight cut inside its directory", JediKnight(20, 2, 1)},
        {"dark forces count beyond the file", DarkForces(1000)},
        {"dark forces negative count", DarkForces(-1)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const std::string path = Write("x.gob", bytes);
        ExpectRefused(path, "GOB", kGobGames, 0);
        ExpectRefused(path, "GOB", kGobGames, 1);
    }
}

TEST_F(GobArchives, VersionRefusalFoundBySignatureDescribesItself) {
    // Leave other texts in ErrorInfo first; no dispatcher runs for x.bin.
    ExpectRefused(Write("a.grp", ByteWriter().fixed("not a group!", 12).i32(0)), "GRP", "Duke Nukem 3D & Shadow Warrior");
    ExpectRefused(Write("x.bin", JediKnight(21, 0, 0)), "GOB", kGobGames);
}

}  // namespace
}  // namespace qrx::test
