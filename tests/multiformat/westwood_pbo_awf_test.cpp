#include "mf_fixtures/westwood_pak.h"
#include "mf_fixtures/pbo.h"
#include "mf_fixtures/awf.h"
#include "mf_reader_test.h"

namespace qrx::test {
namespace {

using WestwoodPboAwf = ReaderTest;

const std::vector<Member> kMembers = {{"intro.voc", "voice data"}, {"map.cps", "M"}, {"end.wsa", "the end"}};

TEST_F(WestwoodPboAwf, WestwoodListsEitherEndMarkerAndEveryPakExtension) {
    for (const char* name : {"dune.pak", "talk.tlk", "menu.x13"}) {
        for (bool endWithFileSize : {false, true}) {
            SCOPED_TRACE(std::string(name) + (endWithFileSize ? " ending with the file size" : " ending with 0"));
            const auto entries = ListInOrder(Write(name, BuildWestwoodPak(kMembers, endWithFileSize)));
            ExpectMembers(entries, kMembers);
            ExpectCurrent("WWPAK", "", 0);
            driver.CloseFormat();
        }
    }
}

TEST_F(WestwoodPboAwf, WestwoodEdgeCases) {
    // Two equal positions: the first entry is empty, nothing is refused.
    ByteWriter equal;
    equal.u32(16).cstr("a");  // start position, name
    equal.u32(16).cstr("b");  // the same start position
    equal.u32(0);             // end marker
    equal.str("xyz");         // b's data
    const auto entries = ListInOrder(Write("equal.pak", equal.bytes()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (Entry{"a", 16, 0, 0, 0}));
    EXPECT_EQ(entries[1], (Entry{"b", 16, 3, 0, 0}));

    // Data cut short: the last entry runs to the new end of the file.
    auto cut = BuildWestwoodPak(kMembers);
    cut.resize(cut.size() - 4);
    const auto shortened = ListInOrder(Write("cut.pak", cut));
    ASSERT_EQ(shortened.size(), 3u);
    EXPECT_EQ(Extract(shortened[2]), "the");
}

TEST_F(WestwoodPboAwf, WestwoodRefusesFallingPositions) {
    ByteWriter w;
    w.u32(20).cstr("a");  // start position, name
    w.u32(25).cstr("b");  // start position, name
    w.u32(22).cstr("c");  // before the one above
    w.u32(0);             // end marker
    w.zeros(8);
    EXPECT_EQ(Read(Write("falling.pak", w.bytes())),
              (Refusal{-3, "PACK", "Dune 2, Half-Life, Hooligans, Quake, Quake 2, Trickstyle, .."}));
    EXPECT_EQ(driver.GetEntry(), Entry{});  // the entry queued before the refusal is gone
}

// Nothing marks a Westwood PAK, so the PAK dispatcher sends it every file
// that is not a Quake PAK: only a directory that could be one is listed.
TEST_F(WestwoodPboAwf, WestwoodRefusesFilesThatCannotBeOne) {
    const Refusal notPak{-3, "PACK", "Dune 2, Half-Life, Hooligans, Quake, Quake 2, Trickstyle, .."};
    const auto whole = BuildWestwoodPak(kMembers);
    const struct {
        const char* what;
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"an empty file", "empty.pak", {}},
        {"100 zero bytes", "zeros.pak", std::vector<uint8_t>(100, 0)},
        {"100 zero bytes, another extension", "zeros.tlk", std::vector<uint8_t>(100, 0)},
        {"a first position of 0", "first0.pak", ByteWriter().u32(0).cstr("a").str("data").bytes()},
        {"a first position below 4", "first3.x13", ByteWriter().u32(3).cstr("a").u32(0).str("data").bytes()},
        {"a first position inside the directory", "inside.pak",
         ByteWriter().u32(6).cstr("a").u32(12).cstr("b").u32(0).str("data").bytes()},
        {"too short for one record", "short.pak", ByteWriter().u32(4).bytes()},
        {"a directory cut inside its second record", "cut.pak",
         std::vector<uint8_t>(whole.begin(), whole.begin() + 4 + 10 + 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(Write(c.name, c.bytes)), notPak);
        EXPECT_EQ(driver.GetEntry(), Entry{});
        EXPECT_EQ(driver.ReadFormat(dir / c.name, 0), -3);
    }
}

TEST_F(WestwoodPboAwf, PboSkipsTheVersionHeaderRecord) {
    const std::vector<Member> members = {{"data/a.txt", "alpha"}, {"data/b.txt", ""}, {"c.paa", "charlie"}};
    const auto bytes = BuildPbo(members);
    const auto entries = ListInOrder(Write("mission.pbo", bytes));
    ASSERT_EQ(entries.size(), members.size());
    // The data begin right after the terminating record.
    EXPECT_EQ(entries[0].offset, static_cast<int64_t>(bytes.size() - 12));
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(entries[i].name, members[i].name);
        EXPECT_EQ(Extract(entries[i]), members[i].data);
    }
    ExpectCurrent("PBO", "/", 1);
}

TEST_F(WestwoodPboAwf, PboSeparatorFollowsTheNames) {
    const struct {
        std::vector<Member> members;
        bool versionHeader;
        const char* separator;
        int slashNames;
    } cases[] = {
        {{{"a/b.txt", "1"}, {"c", "2"}}, true, "/", 1},
        {{{"a/b.txt", "1"}, {"a\\c.txt", "2"}}, true, "\\", 0},
        {{{"x\\y.sqs", "1"}}, false, "\\", 0},
        {{{"plain", "1"}}, false, "/", 1},
    };
    for (const auto& c : cases) {
        const auto entries = ListInOrder(Write("s.pbo", BuildPbo(c.members, c.versionHeader)));
        EXPECT_EQ(entries.size(), c.members.size());
        ExpectCurrent("PBO", c.separator, c.slashNames);
        driver.CloseFormat();
    }
}

TEST_F(WestwoodPboAwf, PboDirectoryEnds) {
    // A header value that is empty does not end the header's texts.
    ByteWriter emptyValue;
    emptyValue.u8(0).u32(0x56657273).zeros(16);  // nameless header record, "sreV"
    emptyValue.cstr("prefix").cstr("");           // a key with an empty value
    emptyValue.cstr("version").cstr("1");         // a second key and value
    emptyValue.u8(0);                             // empty key ends the texts
    emptyValue.cstr("a.sqm").zeros(16).u32(3);    // one record, data size 3
    emptyValue.u8(0).zeros(20);                   // terminating record
    emptyValue.str("abc");
    const auto entries = ListInOrder(Write("empty-value.pbo", emptyValue.bytes()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.sqm");
    EXPECT_EQ(Extract(entries[0]), "abc");

    // A nameless record with any other first field ends the directory, and so
    // does a "sreV" record that does not open the file.
    const auto firstEmpty = ByteWriter().u8(0).u32(1).zeros(16).cstr("a").zeros(20).bytes();
    EXPECT_EQ(driver.ReadFormat(Write("first-empty.pbo", firstEmpty)), 0);
    ByteWriter laterTag;
    laterTag.cstr("a").zeros(16).u32(2);          // one record, data size 2
    laterTag.u8(0).u32(0x56657273).zeros(16);     // ends the directory here
    laterTag.str("xy");
    const auto tagged = ListInOrder(Write("later.pbo", laterTag.bytes()));
    ASSERT_EQ(tagged.size(), 1u);
    EXPECT_EQ(Extract(tagged[0]), "xy");
}

TEST_F(WestwoodPboAwf, PboCutShort) {
    const std::vector<Member> members = {{"a", "1234"}, {"b", "5678"}};
    auto bytes = BuildPbo(members);
    bytes.resize(bytes.size() - 2);  // inside b's data
    const auto entries = ListInOrder(Write("cut.pbo", bytes));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Extract(entries[0]), "1234");
    EXPECT_FALSE(driver.ExtractFile(dir / "b.out", entries[1]));

    // Cut inside the second record: only the whole first record is listed.
    const auto plain = BuildPbo(members, false);
    const std::vector<uint8_t> directoryCut(plain.begin(), plain.begin() + 2 + 20 + 2 + 10);
    EXPECT_EQ(NamesInOrder(Write("dircut.pbo", directoryCut)), (std::vector<std::string>{"a"}));
}

TEST_F(WestwoodPboAwf, AwfSizesFollowFromTheNextPosition) {
    const auto entries = ListInOrder(Write("quiz.awf", BuildAwf(kMembers)));
    ExpectMembers(entries, kMembers);
    ExpectCurrent("AWF", "", 0);

    const auto single = ListInOrder(Write("one.awf", BuildAwf({{"only.wav", "12345"}})));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0], (Entry{"only.wav", 268, 5, 0, 0}));
    EXPECT_EQ(driver.ReadFormat(Write("none.awf", BuildAwf({}))), 0);
}

TEST_F(WestwoodPboAwf, AwfListsOnlyTheRecordsTheFileHolds) {
    auto bytes = BuildAwf(kMembers);
    constexpr std::size_t kCount = 0;
    bytes[kCount] = 200;  // count beyond the three records
    EXPECT_EQ(NamesInOrder(Write("count.awf", bytes)), (std::vector<std::string>{"intro.voc", "map.cps", "end.wsa"}));
    bytes[kCount + 3] = 0x80;  // a negative count
    EXPECT_EQ(driver.ReadFormat(Write("negative.awf", bytes)), 0);

    const auto whole = BuildAwf(kMembers);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 4 + 264 + 100);  // inside record 2
    const auto entries = ListInOrder(Write("cut.awf", cut));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "intro.voc");
    EXPECT_EQ(entries[0].size, static_cast<int64_t>(cut.size()) - entries[0].offset);
}

}  // namespace
}  // namespace qrx::test
