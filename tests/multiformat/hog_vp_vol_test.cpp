#include "mf_reader_test.h"

namespace qrx::test {
namespace {

constexpr const char* kHogGames = "Descent, Descent 2, Descent 3";
constexpr const char* kVpGames = "Conflict Freespace, Freespace 2";
constexpr const char* kVolGames = "Earth Siege 2";

class HogVpVol : public ReaderTest {};

ByteWriter DescentHog(int32_t secondSize) {
    ByteWriter w;
    w.fixed("DHF", 3);                           // magic
    w.fixed("A.TXT", 13).i32(5).str("hello");    // record at 3: name, size, data at 20
    w.fixed("B.BIN", 13).i32(secondSize).str("xy");  // record at 25, data at 42
    return w;
}

TEST_F(HogVpVol, DescentHogWalksItsChainOfRecords) {
    const ByteWriter hog = DescentHog(2);
    for (uint8_t deep : {0, 1}) {
        const auto entries = ListInOrder(Write("descent.hog", hog), deep);
        EXPECT_EQ(entries, (std::vector<Entry>{{"A.TXT", 20, 5, 0, 0}, {"B.BIN", 42, 2, 0, 0}}));
        // One value per record, from its position in the file.
        EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 7, 57}));
        EXPECT_EQ(Format(), "HOG");
        EXPECT_EQ(Separator(), "");
        ExpectPlainExtraction(entries, hog);
        driver.CloseFormat();
    }
    // The magic alone holds no record.
    EXPECT_EQ(driver.ReadFormat(Write("empty.hog", ByteWriter().fixed("DHF", 3))), 0);

    // Cut inside the last entry's data: still listed, but it cannot be produced whole.
    std::vector<uint8_t> cut = hog.bytes();
    cut.pop_back();
    const auto entries = ListInOrder(Write("cut.hog", ByteWriter().raw(cut)));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Extract(entries[0]), "hello");
    EXPECT_FALSE(driver.ExtractFile(dir / "b.out", entries[1]));
}

ByteWriter Descent3Hog(int32_t count) {
    ByteWriter w;
    w.fixed("HOG2", 4);  // magic
    w.i32(count);        // entry count
    w.i32(164);          // where the first entry's data begins
    w.zeros(56);         // not read; records from 68
    w.fixed("level.d3l", 36).i32(0).i32(6).i32(0);  // name, unread word, size, unread word
    w.fixed("tex.ogf", 36).i32(0).i32(3).i32(0);
    w.str("LEVEL!").str("tex");  // the data at 164 and 170
    return w;
}

TEST_F(HogVpVol, Descent3HogPlacesEntriesFromTheHeadersDataPosition) {
    const ByteWriter hog = Descent3Hog(2);
    for (uint8_t deep : {0, 1}) {
        const auto entries = ListInOrder(Write("level.mn3", hog), deep);
        EXPECT_EQ(entries, (std::vector<Entry>{{"level.d3l", 164, 6, 0, 0}, {"tex.ogf", 170, 3, 0, 0}}));
        EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 50, 100}));
        EXPECT_EQ(Format(), "HOG2");
        ExpectPlainExtraction(entries, hog);
        driver.CloseFormat();
    }
}

void VpRecord(ByteWriter& w, int32_t position, int32_t size, const std::string& name) {
    w.i32(position).i32(size).fixed(name, 32).i32(0);  // data position, size, name, unread word
}

ByteWriter Vp(int32_t version, int32_t count) {
    ByteWriter w;
    w.fixed("VPVP", 4);  // magic
    w.i32(version);      // version
    w.i32(30);           // directory position
    w.i32(count);        // record count
    w.str("AAAA").str("BBBBBBB").str("C").str("DD");  // data at 16, 20, 27, 28
    VpRecord(w, 0, 0, "data");     // opens data\ .
    VpRecord(w, 0, 0, "maps");     // opens data\maps\ .
    VpRecord(w, 16, 4, "a.txt");
    VpRecord(w, 0, 0, "..");       // back to data\ .
    VpRecord(w, 20, 7, "b.txt");
    VpRecord(w, 0, 0, "..");       // back to the top
    VpRecord(w, 27, 1, "c.txt");
    VpRecord(w, 0, 0, "..");       // nothing left to close
    VpRecord(w, 28, 2, "d.txt");
    return w;
}

TEST_F(HogVpVol, VpDirectoryRecordsOpenAndCloseSubDirectories) {
    const ByteWriter vp = Vp(2, 9);
    const auto entries = ListInOrder(Write("root.vp", vp));
    EXPECT_EQ(entries, (std::vector<Entry>{{"data\\maps\\a.txt", 16, 4, 0, 0},
                                           {"data\\b.txt", 20, 7, 0, 0},
                                           {"c.txt", 27, 1, 0, 0},
                                           {"d.txt", 28, 2, 0, 0}}));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 11, 22, 33, 44, 56, 67, 78, 89, 100}));
    EXPECT_EQ(Format(), "VP");
    EXPECT_EQ(Separator(), "\\");
    ExpectPlainExtraction(entries, vp);
}

TEST_F(HogVpVol, VolNamesJoinTheirDirectoryAndRunToTheNextEntry) {
    ByteWriter vol;
    vol.fixed("VOLN", 4);                  // magic
    vol.u32(0).u16(0);                     // not read
    vol.u16(6);                            // length of the directory-name block
    vol.cstr("").cstr("art\\");            // directory names 0 and 1
    vol.u16(3);                            // entry count
    vol.u32(0);                            // not read; records from 24
    vol.fixed("first.bmp", 12).u8(3).u8(1).i32(100);  // name, type, directory index, data position
    vol.fixed("second.pal", 12).u8(0).u8(0).i32(150);
    vol.fixed("third.raw", 12).u8(9).u8(2).i32(180);  // index 2: no such name in the block
    vol.zeros(100 - vol.size()).fill(50, 'a').fill(30, 'b').fill(20, 'c');  // a 200-byte file

    const auto entries = ListInOrder(Write("es2.vol", vol));
    EXPECT_EQ(entries, (std::vector<Entry>{
                           {"art\\first.bmp", 100, 50, 3, 0}, {"second.pal", 150, 30, 0, 0}, {"third.raw", 180, 20, 9, 0}}));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0}));
    EXPECT_EQ(Format(), "VOL");
    EXPECT_EQ(Separator(), "\\");
    ExpectPlainExtraction(entries, vol);
}

TEST_F(HogVpVol, Refusals) {
    const RefusalCase cases[] = {
        {"hog without magic", "x.hog", ByteWriter().fixed("ABCD", 4).zeros(20), "HOG", kHogGames},
        {"hog record with a negative size", "x.hog", DescentHog(-30), "HOG", kHogGames},
        {"hog2 count beyond the file", "x.hog", Descent3Hog(3), "HOG", kHogGames},
        {"hog2 negative count", "x.hog", Descent3Hog(-1), "HOG", kHogGames},
        {"vp version 1", "x.vp", Vp(1, 9), "VP", kVpGames},
        {"vp directory cut by the end of the file", "x.vp", Vp(2, 10), "VP", kVpGames},
        {"vol without magic", "x.vol", ByteWriter().fixed("VOLX", 4).zeros(20), "VOL", kVolGames},
        {"vol count beyond the file", "x.vol",
         ByteWriter().fixed("VOLN", 4).zeros(6).u16(0).u16(2).u32(0).fixed("a", 12).u8(0).u8(0).i32(0), "VOL",
         kVolGames},
    };
    ExpectRefusals(cases);
}

}  // namespace
}  // namespace qrx::test
