#include <functional>

#include "mf_reader_test.h"

namespace qrx::test {
namespace {

constexpr const char* kBuildGames = "Duke Nukem 3D & Shadow Warrior";

class BuildFiles : public ReaderTest {};

ByteWriter Group() {
    ByteWriter w;
    w.str("KenSilverman");                  // signature
    w.i32(3);                               // entry count
    w.fixed("ONE.TXT", 12).i32(10);         // record 0: name, size
    w.fixed("EMPTY.DAT", 12).i32(0);        // record 1: an empty entry
    w.fixed("TWELVECHARSX", 12).i32(5);     // record 2: a name filling its field
    w.str("0123456789");                    // data of record 0 at 16 + 16 * 3 = 64
    w.str("abcde");                         // data of record 2 at 74
    return w;
}

TEST_F(BuildFiles, GroupListsDataBackToBackAfterTheDirectory) {
    const ByteWriter grp = Group();
    const std::vector<Entry> expected = {
        {"ONE.TXT", 64, 10, 0, 0}, {"EMPTY.DAT", 74, 0, 0, 0}, {"TWELVECHARSX", 74, 5, 0, 0}};
    // By extension, by extension and signature, and by signature alone.
    const std::pair<std::string, uint8_t> routes[] = {{"duke.grp", 0}, {"duke.grp", 1}, {"duke.bin", 1}};
    for (const auto& [name, deep] : routes) {
        const auto entries = ListInOrder(Write(name, grp), deep);
        EXPECT_EQ(entries, expected) << name << " deep " << int(deep);
        EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 33, 67, 100}));
        EXPECT_EQ(Format(), "BLDGRP");
        EXPECT_EQ(Separator(), "");
        const CurrentDriverInfo current = driver.GetCurrentDriverInfo();
        EXPECT_EQ(current.SlashNames, 0);
        EXPECT_EQ(current.ExtractByDriver, 0);
        EXPECT_GE(current.FileHandle, 3);
        ExpectPlainExtraction(entries, grp);
        driver.CloseFormat();
    }
}

ByteWriter ArtHeader(int32_t version, int32_t firstTile, int32_t lastTile) {
    ByteWriter w;
    w.i32(version);    // version
    w.i32(0);          // tile count, not read
    w.i32(firstTile);  // number of the first tile
    w.i32(lastTile);   // number of the last tile
    return w;
}

TEST_F(BuildFiles, ArtListsNonEmptyTilesWithTheirSizes) {
    ByteWriter art = ArtHeader(1, 0, 2);
    art.u16(2).u16(0).u16(3);  // widths
    art.u16(2).u16(5).u16(1);  // heights
    art.zeros(3 * 4);          // attributes
    art.str("ABCD");           // tile 0, 2 x 2, at 40
    art.str("xyz");            // tile 2, 3 x 1, at 44; tile 1 (0 x 5) takes no space

    const auto entries = ListInOrder(Write("tiles.art", art));
    EXPECT_EQ(entries, (std::vector<Entry>{{"texture #000000.tex", 40, 4, 2, 2}, {"texture #000002.tex", 44, 3, 3, 1}}));
    // ReadFormat's own 0, then one value per tile counted from 0.
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 0, 33, 67}));
    EXPECT_EQ(Format(), "ART");
    EXPECT_EQ(Separator(), "");
    ExpectPlainExtraction(entries, art);
}

TEST_F(BuildFiles, ArtTileNumberKeepsItsLastSixDigits) {
    ByteWriter art = ArtHeader(1, 1234567, 1234567);
    art.u16(1).u16(1).u32(0);  // width, height, attributes of the one tile
    art.str("p");              // its pixel
    EXPECT_EQ(ListInOrder(Write("big.art", art)), (std::vector<Entry>{{"texture #234567.tex", 24, 1, 1, 1}}));
}

TEST_F(BuildFiles, Refusals) {
    struct Case {
        const char* what;
        const char* name;
        std::function<ByteWriter()> build;
        const char* format;
    };
    const Case cases[] = {
        {"group signature differs", "a.grp",
         [] { return ByteWriter().str("KenSilvermaX").i32(0); }, "GRP"},
        {"negative group count", "a.grp",
         [] { return ByteWriter().str("KenSilverman").i32(-1); }, "GRP"},
        {"group count beyond the file", "a.grp",
         [] { return ByteWriter().str("KenSilverman").i32(1000000).fixed("A", 12).i32(0); }, "GRP"},
        {"group cut inside its directory", "a.grp",
         [] {
             ByteWriter w = Group();
             return ByteWriter().raw(std::vector<uint8_t>(w.bytes().begin(), w.bytes().begin() + 40));
         },
         "GRP"},
        {"art version 2", "a.art", [] { return ArtHeader(2, 0, 0).u16(1).u16(1).u32(0).str("p"); }, "ART"},
        {"art last tile before the first", "a.art", [] { return ArtHeader(1, 5, 4); }, "ART"},
        {"art tile arrays beyond the file", "a.art", [] { return ArtHeader(1, 0, 2).u16(1).u16(1); }, "ART"},
        {"art tile count beyond 32 bits", "a.art", [] { return ArtHeader(1, INT32_MIN, INT32_MAX); }, "ART"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(Write(c.name, c.build()), c.format, kBuildGames);
    }
}

}  // namespace
}  // namespace qrx::test
