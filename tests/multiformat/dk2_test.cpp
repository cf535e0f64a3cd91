#include "mf_reader_test.h"

namespace qrx::test {
namespace {

class Dk2Files : public ReaderTest {};

ByteWriter Wad(int32_t count) {
    ByteWriter w;
    w.fixed("DWFB", 4);  // magic
    w.zeros(68);     // not read
    w.i32(count);    // entry count at 72
    w.zeros(12);     // not read; records from 88
    // Records: unread word, name position, name length, data position, size, 20 unread bytes.
    w.i32(0).i32(168).i32(12).i32(190).i32(4).zeros(20);
    w.i32(0).i32(180).i32(10).i32(194).i32(2).zeros(20);
    w.fixed("a.txt", 12);  // name of record 0 at 168: the text and seven bytes 0
    w.str("maps\\b.dat");  // name of record 1 at 180, no byte 0
    w.str("AAAA").str("bb");  // data at 190 and 194
    return w;
}

TEST_F(Dk2Files, WadNamesAreReadFromWhereTheRecordsPoint) {
    const ByteWriter wad = Wad(2);
    const std::pair<std::string, uint8_t> routes[] = {{"dk.wad", 0}, {"dk.wad", 1}, {"dk.bin", 1}};
    for (const auto& [name, deep] : routes) {
        const auto entries = ListInOrder(Write(name, wad), deep);
        EXPECT_EQ(entries, (std::vector<Entry>{{"a.txt", 190, 4, 0, 0}, {"maps\\b.dat", 194, 2, 0, 0}}))
            << name << " deep " << int(deep);
        EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 50, 100}));
        EXPECT_EQ(Format(), "DWFB");
        EXPECT_EQ(Separator(), "\\");
        ExpectPlainExtraction(entries, wad);
        driver.CloseFormat();
    }
}

// One record: head length, data size, 16-byte name, 16 unread bytes, then
// padding up to the head length and the data.
void SdtRecord(ByteWriter& w, int32_t headLength, const std::string& name, const std::string& data) {
    w.i32(headLength).i32(static_cast<int32_t>(data.size())).fixed(name, 16).zeros(16);
    w.zeros(headLength - 40).str(data);
}

TEST_F(Dk2Files, SdtListsSoundsAsMp2) {
    ByteWriter sdt;
    sdt.i32(3);                      // entry count
    sdt.i32(0).i32(0).i32(0);        // record positions, patched below
    sdt.patch32(4, sdt.size());
    SdtRecord(sdt, 44, "intro.wav", "abc");  // data 44 bytes after its record
    sdt.patch32(8, sdt.size());
    SdtRecord(sdt, 40, "music", "xy");       // no extension: one is added
    sdt.patch32(12, sdt.size());
    SdtRecord(sdt, 40, "sfx.d\\roar", "z");  // a dot in a folder is no extension

    const auto entries = ListInOrder(Write("sounds.sdt", sdt));
    EXPECT_EQ(entries, (std::vector<Entry>{
                           {"intro.mp2", 16 + 44, 3, 0, 0}, {"music.mp2", 63 + 40, 2, 0, 0}, {"sfx.d\\roar.mp2", 105 + 40, 1, 0, 0}}));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 33, 67, 100}));
    EXPECT_EQ(Format(), "SDT");
    EXPECT_EQ(Separator(), "");
    ExpectPlainExtraction(entries, sdt);
}

TEST_F(Dk2Files, WadRefusals) {
    const std::string foreign = Write("x.wad", ByteWriter().fixed("ABCD", 4).zeros(84));
    ExpectRefused(foreign, "WAD", "Dungeon Keeper 2, Quake", 0);
    ExpectRefused(foreign, "WAD", "Dungeon Keeper 2, Quake", 1);
    // A count the file cannot hold: the dispatcher's texts by extension, the
    // reader's own when the signature chose the reader.
    ExpectRefused(Write("x.wad", Wad(3)), "WAD", "Dungeon Keeper 2, Quake", 0);
    ExpectRefused(Write("x.wad", Wad(3)), "DWFB", "Dungeon Keeper 2, ..", 1);
    ExpectRefused(Write("x.bin", Wad(3)), "DWFB", "Dungeon Keeper 2, ..");
    ExpectRefused(Write("x.bin", Wad(-1)), "DWFB", "Dungeon Keeper 2, ..");
}

TEST_F(Dk2Files, SdtRefusals) {
    const std::pair<const char*, ByteWriter> cases[] = {
        {"count 0", ByteWriter().i32(0).zeros(40)},
        {"negative count", ByteWriter().i32(-2).zeros(40)},
        {"record positions cut by the end of the file", ByteWriter().i32(3).i32(16).i32(16)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ExpectRefused(Write("x.sdt", bytes), "SDT", "Dungeon Keeper 2");
    }
}

}  // namespace
}  // namespace qrx::test
