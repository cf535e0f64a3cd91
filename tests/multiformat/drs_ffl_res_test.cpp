#include "mf_reader_test.h"

namespace qrx::test {
namespace {

constexpr const char* kEnsemble = "Copyright (c) 1997 Ensemble Studios.";
constexpr const char* kDrsGames = "Age of Empires 2: Age of Kings";
constexpr const char* kFflGames = "Alien vs Predator";
constexpr const char* kResGames = "Evil Islands";

class DrsFflRes : public ReaderTest {};

ByteWriter Drs(const std::string& copyright, int32_t count) {
    ByteWriter w;
    w.fixed(copyright, 36);  // the Ensemble text
    w.zeros(32);             // not read
    w.i32(76);               // table position
    w.i32(count);            // entry count
    // Table: entry number, data position, size.
    w.i32(7).i32(124).i32(6);
    w.i32(8).i32(130).i32(15);
    w.i32(9).i32(145).i32(12);
    w.i32(2000000000).i32(157).i32(5);
    w.str("2.0Nxx");                       // 124: a picture
    w.str("RIFF").u32(7).str("WAVEfmt");   // 130: a wave
    w.str("RIFF").u32(4).str("AVI ");      // 145: some other RIFF file
    w.str("hello");                        // 157: anything else
    return w;
}

TEST_F(DrsFflRes, DrsNamesEntriesByNumberAndByTheirFirstBytes) {
    const ByteWriter drs = Drs(kEnsemble, 4);
    const auto entries = ListInOrder(Write("graphics.drs", drs));
    EXPECT_EQ(entries, (std::vector<Entry>{{"0000000007.slp", 124, 6, 0, 0},
                                           {"0000000008.wav", 130, 15, 0, 0},
                                           {"0000000009.raw", 145, 12, 0, 0},
                                           {"2000000000.txt", 157, 5, 0, 0}}));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 25, 50, 75, 100}));
    EXPECT_EQ(Format(), "DRS");
    EXPECT_EQ(Separator(), "");
    ExpectPlainExtraction(entries, drs);
}

// As patches of the game ship them: the number of tables at 56 and one table
// record per table from 64, here a binary table of one entry and an SLP table
// of two.
ByteWriter DrsWithTables(int32_t tables, int32_t slpTablePosition) {
    ByteWriter w;
    w.fixed(kEnsemble, 40);                      // the Ensemble text, padded
    w.str("1.00");                               // version
    w.fixed("tribe", 12);                        // archive kind
    w.i32(tables);                               // 56: number of tables
    w.i32(124);                                  // 60: where the first entry's data begin
    w.str("anib").i32(88).i32(1);                // 64: table type, table position, entry count
    w.str(" pls").i32(slpTablePosition).i32(2);  // 76: the SLP table
    w.i32(50500).i32(124).i32(4);                // 88: entry number, data position, size
    w.i32(2).i32(128).i32(6);                    // 100: the SLP table's entries
    w.i32(3).i32(134).i32(6);
    w.str("\x01\x02\x03\x04");                   // 124: binary data
    w.str("2.0Nxx").str("2.0Nyy");               // 128, 134: pictures
    return w;
}

TEST_F(DrsFflRes, DrsListsEveryTableInTableOrder) {
    const ByteWriter drs = DrsWithTables(2, 100);
    const auto entries = ListInOrder(Write("patch.drs", drs));
    EXPECT_EQ(entries, (std::vector<Entry>{{"0000050500.txt", 124, 4, 0, 0},
                                           {"0000000002.slp", 128, 6, 0, 0},
                                           {"0000000003.slp", 134, 6, 0, 0}}));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 33, 67, 100}));
    ExpectPlainExtraction(entries, drs);

    // With the number of tables at 1 (or left at 0), only the first table is read.
    for (int32_t tables : {1, 0}) {
        EXPECT_EQ(ListInOrder(Write("one.drs", DrsWithTables(tables, 100))),
                  (std::vector<Entry>{{"0000050500.txt", 124, 4, 0, 0}}));
    }
}

TEST_F(DrsFflRes, RfflNamesArePaddedToFourBytes) {
    ByteWriter ffl;
    ffl.fixed("RFFL", 4);  // magic
    ffl.u32(0);            // not read
    ffl.i32(3);            // entry count
    ffl.zeros(8);          // not read; records from 20
    ffl.i32(72).i32(3).cstr("seven77");           // 7 characters: 8 bytes with the byte 0
    ffl.i32(75).i32(2).cstr("eight888").zeros(3);  // 8 characters: 12 bytes
    ffl.i32(77).i32(1).cstr("dir\\a").zeros(2);
    ffl.str("AAA").str("BB").str("C");            // data at 72, 75, 77

    const auto entries = ListInOrder(Write("sounds.ffl", ffl));
    EXPECT_EQ(entries, (std::vector<Entry>{{"seven77", 72, 3, 0, 0}, {"eight888", 75, 2, 0, 0}, {"dir\\a", 77, 1, 0, 0}}));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 33, 67, 100}));
    EXPECT_EQ(Format(), "RFFL");
    EXPECT_EQ(Separator(), "\\");
    ExpectPlainExtraction(entries, ffl);
}

ByteWriter CommonFfl(int32_t secondSize) {
    ByteWriter w;
    w.fixed("CF", 2);                        // marker (the file begins "CFFL")
    w.cstr("FL\\a.wav");                     // name; the entry begins after it, at 11
    w.u32(0).i32(3).str("xyz");              // unread word, data size, data
    w.u16(1);                                // marker
    w.cstr("b.txt");                         // name; the entry begins at 30
    w.u32(0).i32(secondSize).str("hi");
    w.u16(0xFFFF);                           // end of the chain
    return w;
}

TEST_F(DrsFflRes, CommonFflIsAChainWhenTheFileIsNamedSo) {
    const ByteWriter common = CommonFfl(2);
    for (uint8_t deep : {0, 1}) {
        const auto entries = ListInOrder(Write("common.ffl", common), deep);
        // Each entry holds its two 4-byte fields and its data.
        EXPECT_EQ(entries, (std::vector<Entry>{{"FL\\a.wav", 11, 11, 0, 0}, {"b.txt", 30, 10, 0, 0}}));
        EXPECT_EQ(ProgressLog(), (std::vector<int>{0}));
        EXPECT_EQ(Format(), "CFFL");
        EXPECT_EQ(Separator(), "");
        ExpectPlainExtraction(entries, common);
        driver.CloseFormat();
    }
    // The same bytes under another name are no RFFL archive.
    ExpectRefused(Write("other.ffl", common), "RFFL", kFflGames);
    ExpectRefused(Write("COMMON.FFL", ByteWriter().u16(0xFFFF).zeros(20)), "FFL", kFflGames);
    ExpectRefused(Write("Common.Ffl", CommonFfl(-40)), "FFL", kFflGames);
    // A chain cut before its end marker ends with the file.
    std::vector<uint8_t> cut = common.bytes();
    cut.resize(cut.size() - 2);
    EXPECT_EQ(ListInOrder(Write("COMMON.FFL", ByteWriter().raw(cut))).size(), 2u);
}

ByteWriter Res(int32_t count, int32_t table) {
    ByteWriter w;
    w.u32(0x019CE23C);                // magic: the bytes 3C E2 9C 01
    w.i32(count);                     // entry count
    w.i32(table);                     // table position
    w.i32(13);                        // length of the name block at the end
    w.str("abcd").str("ef").str("g");  // data at 16, 20, 22; the table at 23
    // Records: unread word, size, data position, unread word, name length, name position.
    w.u32(0).i32(4).i32(16).u32(0).u16(9).i32(0);
    w.u32(0).i32(2).i32(20).u32(0).u16(20).i32(9);   // name runs past the block's end
    w.u32(0).i32(1).i32(22).u32(0).u16(3).i32(500);  // name outside the block
    w.cstr("maps\\a.x").str("long");  // the name block, 13 bytes
    return w;
}

TEST_F(DrsFflRes, ResNamesComeFromTheBlockAtTheEnd) {
    const ByteWriter res = Res(3, 23);
    const auto entries = ListInOrder(Write("world.res", res));
    // A name reaching outside the block keeps what lies inside it.
    EXPECT_EQ(entries, (std::vector<Entry>{{"maps\\a.x", 16, 4, 0, 0}, {"long", 20, 2, 0, 0}, {"", 22, 1, 0, 0}}));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0}));
    EXPECT_EQ(Format(), "EIRES");
    EXPECT_EQ(Separator(), "\\");
    ExpectPlainExtraction(entries, res);
}

TEST_F(DrsFflRes, Refusals) {
    ByteWriter rfflCut;
    rfflCut.fixed("RFFL", 4).u32(0).i32(2).zeros(8);  // two records announced
    rfflCut.i32(0).i32(0).cstr("only.one").zeros(3).i32(0).i32(0).str("no end");
    const RefusalCase cases[] = {
        {"one character of the Ensemble text differs", "x.drs", Drs("Copyright (c) 1997 Ensemble Studios!", 4), "DRS",
         kDrsGames},
        {"drs table cut by the end of the file", "x.drs", Drs(kEnsemble, 30), "DRS", kDrsGames},
        {"second drs table beyond the end of the file", "x.drs", DrsWithTables(2, 141), "DRS", kDrsGames},
        {"more drs table records than the file holds", "x.drs", DrsWithTables(7, 100), "DRS", kDrsGames},
        {"a negative number of drs tables", "x.drs", DrsWithTables(-1, 100), "DRS", kDrsGames},
        {"rffl name running to the end of the file", "x.ffl", rfflCut, "RFFL", kFflGames},
        {"rffl count beyond the file", "x.ffl", ByteWriter().fixed("RFFL", 4).u32(0).i32(100).zeros(20), "RFFL",
         kFflGames},
        {"res with another magic", "x.res", ByteWriter().u32(0x029CE23C).zeros(12), "EIRES", kResGames},
        {"res table position beyond the end", "x.res", Res(0, 1000), "EIRES", kResGames},
        {"res table cut by the end of the file", "x.res", Res(6, 23), "EIRES", kResGames},
    };
    ExpectRefusals(cases);
}

}  // namespace
}  // namespace qrx::test
