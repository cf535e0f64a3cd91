/*
 * Tests SVX files, which hold no data themselves but list items found inside another file, the
 * source, named in their header. The helpers write the three header versions byte by byte, and
 * each test points them at a 16-byte source created before it runs. Listing resolves the source
 * name relative to the SVX file's folder, turns 1-based positions into offsets and derives names
 * from the item type; extraction then reads from the source. Entries come back last first.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "byte_writer.h"
#include "driver_loader.h"
#include "mf_reader_test.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

// One item as a test describes it; the version decides which fields reach the file. Version 0
// stores only type, position and size, version 1 adds a 32-byte name, and version 2 has a 64-byte
// name and a 16-byte sample.
struct Item {
    std::string name;  // versions 1 and 2
    uint8_t type;
    int32_t position;  // 1-based
    int32_t size;
    std::string sample = {};  // version 2
};

// Writes 114 bytes. It is separate from the items so that a test can claim a count, such as -1,
// that no real list could have.
ByteWriter Header(uint8_t version, const std::string& source, int32_t count) {
    ByteWriter w;
    w.fixed("SVXi\x1A", 5);  // magic
    w.u8(version);           // version
    w.fixed(source, 98);     // source file name
    w.u32(0);                // unused
    w.u8(0);                 // unused
    w.u8(0);                 // unused
    w.i32(count);            // entry count
    return w;
}

// The check length and the block flag exist only in version 2 and are ignored for the others. The
// count in the header always matches the items given.
std::vector<uint8_t> Svx(uint8_t version, const std::string& source, const std::vector<Item>& items,
                         uint8_t checkLength = 0, bool block = false) {
    ByteWriter w = Header(version, source, static_cast<int32_t>(items.size()));
    if (version == 2) {
        w.u8(block ? 1 : 0);          // block flag
        w.u8(checkLength);            // check length
        if (block) w.fill(256, 0x5A); // the skipped block
    }
    for (const Item& item : items) {
        if (version == 1) w.fixed(item.name, 32);  // name
        if (version == 2) w.fixed(item.name, 64);  // name
        w.u8(item.type);                           // type
        w.i32(item.position);                      // position, 1-based
        w.i32(item.size);                          // size
        if (version == 2) w.fixed(item.sample, 16);  // the item's first bytes as found
    }
    return w.bytes();
}

class Scanvault : public ReaderTest {
protected:
    std::vector<std::string> Names(const std::string& path) {
        std::vector<std::string> names;
        for (const Entry& e : driver.List(path)) names.push_back(e.name);
        return names;
    }
    // Reads first and fetches the error afterwards, since the error describes the latest read. The
    // nested pair lets result, format and games text be compared in one expectation.
    std::pair<int32_t, std::pair<std::string, std::string>> Refusal(const std::string& path) {
        const int32_t result = driver.ReadFormat(path);
        const ErrorInfo e = driver.GetErrorInfo();
        return {result, {Text(e.Format), Text(e.Games)}};
    }
    // Each byte is the hex digit of its own offset, so extracted text shows directly where it was
    // read from.
    void SetUp() override { WriteFile(dir / "music.dat.bak", std::string("0123456789abcdef")); }
};

TEST_F(Scanvault, Version0NamesItemsAfterTheSource) {
    // The trailing spaces and the control character are not part of the source name. Its dots
    // become underscores in the item names, and numbering runs separately per type: the two items
    // of type 100 get 1 and 2, and the one of type 102 starts at 1 again.
    const auto path = Write("r.svx", Svx(0, "music.dat.bak  \x01", {{"", 100, 1, 4}, {"", 100, 5, 4}, {"", 102, 9, 8}}));
    const auto entries = driver.List(path);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (Entry{"music_dat_bak_0000000001.wav", 8, 8, 0, 0}));
    EXPECT_EQ(entries[1], (Entry{"music_dat_bak_0000000002.mid", 4, 4, 0, 0}));
    EXPECT_EQ(entries[2], (Entry{"music_dat_bak_0000000001.mid", 0, 4, 0, 0}));  // position 1 is offset 0
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 33, 67, 100}));
    const CurrentDriverInfo c = driver.GetCurrentDriverInfo();
    EXPECT_EQ(Text(c.Format), "SVX");
    EXPECT_EQ(c.Separator.length, 0);
    EXPECT_EQ(c.ExtractByDriver, 0);
    // The source file is the archive.
    EXPECT_TRUE(driver.ExtractFile(dir / "out", entries[0]));
    EXPECT_EQ(ReadText(dir / "out"), "89abcdef");
}

TEST_F(Scanvault, Version1TypeExtensions) {
    // Type 199 adds no extension, and an unknown type is written in decimal, so 42 gives "unk42".
    // Trailing spaces of a stored name are dropped before the extension is added.
    const auto path = Write("r.svx", Svx(1, "music.dat.bak", {{"plain", 199, 1, 1}, {"odd", 42, 1, 1}, {"pic  ", 7, 1, 1}}));
    EXPECT_EQ(Names(path), (std::vector<std::string>{"pic.jpg", "odd.unk42", "plain"}));
}

TEST_F(Scanvault, Version2KeepsItemsMatchingTheirSample) {
    // With a check length of 4, "a" matches "0123" at offset 0, while "b" finds "4567" and is
    // dropped. "c" matches at offset 10 because only the first four bytes of its sample count. "d"
    // has just "ef" left at offset 14 and is dropped as well. The 256-byte block must be skipped,
    // or the items would be read from the wrong place.
    const auto path = Write("r.svx", Svx(2, "music.dat.bak",
                                         {{"a", 0, 1, 4, "0123"}, {"b", 0, 5, 4, "XXXX"}, {"c", 0, 11, 4, "abcdzzzz"},
                                          {"d", 0, 15, 4, "efgh"}},  // runs past the end of the source
                                         4, true));
    EXPECT_EQ(driver.ReadFormat(path), 2);
    // Progress covers the four stored items, including the two that are not listed.
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 25, 50, 75, 100}));
    EXPECT_EQ(driver.GetEntry().name, "c.raw");
    EXPECT_EQ(driver.GetEntry().name, "a.raw");
    // Without a check length every item is listed.
    EXPECT_EQ(driver.ReadFormat(Write("s.svx", Svx(2, "music.dat.bak", {{"a", 0, 1, 4, "no"}, {"b", 0, 5, 4}}))), 2);
}

TEST_F(Scanvault, SourceIsFoundInsideTheFolderOnly) {
    std::filesystem::create_directory(dir / "Sub");
    WriteFile(dir / "Sub/Game.EXE", std::string("xyz"));
    // The stored name differs from the real "Sub/Game.EXE" in case and uses a backslash, yet must
    // be found. Position 2 becomes offset 1.
    const auto nested = Write("n.svx", Svx(1, "sub\\game.exe", {{"x", 1, 2, 2}}));
    EXPECT_EQ(driver.List(nested).at(0), (Entry{"x.bmp", 1, 2, 0, 0}));
    // Names that leave the folder are refused like a missing source.
    std::filesystem::create_directory(dir / "inner");
    // A drive name is refused even where a folder of that name exists.
    std::filesystem::create_directory(dir / "inner/C:");
    WriteFile(dir / "inner/C:/music.dat.bak", std::string("xyz"));
    const auto climbing = "..\\music.dat.bak";
    const auto absolute = (dir / "music.dat.bak");
    // The first three names lead to files that exist, so their refusal comes from the rule and not
    // from a failed search. The item list is empty, which shows that the source is checked even
    // with nothing to read from it. The name comes back unchanged as the games text with result
    // -4.
    for (const std::string& source :
         {std::string(climbing), absolute, std::string("C:\\music.dat.bak"), std::string("missing.bin")}) {
        const auto path = Write("inner/r.svx", Svx(0, source, {}));
        EXPECT_EQ(Refusal(path), std::make_pair(-4, std::make_pair(std::string("SVX"), source))) << source;
    }
}

TEST_F(Scanvault, Refusals) {
    const std::pair<std::string, std::string> wrong = {"SVX", "Quarrox Scanvault"};
    auto noMarker = Svx(0, "music.dat.bak", {});
    constexpr std::size_t kMarker = 4;   // the 0x1A after "SVXi"
    constexpr std::size_t kVersion = 5;
    noMarker[kMarker] = 0;
    auto version3 = Svx(0, "music.dat.bak", {});
    version3[kVersion] = 3;
    auto truncated = Svx(1, "music.dat.bak", {{"a", 1, 1, 1}, {"b", 1, 1, 1}});
    truncated.resize(truncated.size() - 1);
    // Each case breaks one rule. The check length of 17 is one more than the 16-byte sample, the
    // truncated file lacks only the last byte of its second item, and the final count, multiplied
    // by an item's 9 bytes, would overflow 32 bits.
    const std::vector<uint8_t> cases[] = {
        noMarker,
        version3,
        Header(0, "music.dat.bak", -1).bytes(),          // negative count
        Svx(2, "music.dat.bak", {{"a", 0, 1, 1}}, 17),   // check length above the sample
        truncated,
        Header(0, "music.dat.bak", 0x7FFFFFFF).bytes(),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Refusal(Write("r.svx", cases[i])), std::make_pair(-3, wrong)) << i;
        // A refused file must leave no entry to fetch, even when, as in the truncated case, its
        // first item is complete.
        EXPECT_EQ(driver.GetEntry(), Entry{}) << i;
    }
}

}  // namespace
}  // namespace qrx::test
