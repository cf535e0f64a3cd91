/*
 * Tests the readers of five archive formats, HAL, SYN, PFF3, BAG and BUN, against archives built
 * in memory by the fixture headers. Each listing test writes a built archive, lists it and
 * compares names, data or positions, then the reported format. The refusal test starts from one
 * valid archive per format and changes a single byte or shortens it, so each case differs from an
 * accepted file in one respect.
 */
#include "mf_fixtures/hal.h"
#include "mf_fixtures/syn.h"
#include "mf_fixtures/pff.h"
#include "mf_fixtures/bag.h"
#include "mf_fixtures/bun.h"
#include "mf_reader_test.h"

namespace qrx::test {
namespace {

using HalSynPffBagBun = ReaderTest;

constexpr const char* kPffGames = "Comanche 4, Delta Force 1/2, Delta Force: Land Warrior, ..";
constexpr const char* kSynGames = "Breakneck, N.I.C.E.2, ..";

// Shared by the SYN and PFF tests. The middle member has no data, so a listing must also keep an
// entry of size zero.
const std::vector<Member> kMembers = {{"track1.raw", "first"}, {"car.tga", ""}, {"intro", "the intro"}};

TEST_F(HalSynPffBagBun, HalPassesItsMiddleValuesOn) {
    const auto path = Write("level.hal", BuildHal({{"map.bsp", "bsp", 7, -2}, {"sky.tga", "sky", 0x12345678, 0}}));
    const auto entries = ListInOrder(path);
    ASSERT_EQ(entries.size(), 2u);
    // The first entry's data begins at 96 and is 3 bytes long, which puts the second at 99. The
    // last two numbers of each member must come back unchanged, negative values included.
    EXPECT_EQ(entries[0], (Entry{"map.bsp", 96, 3, 7, -2}));
    EXPECT_EQ(entries[1], (Entry{"sky.tga", 99, 3, 0x12345678, 0}));
    EXPECT_EQ(Extract(entries[1]), "sky");
    ExpectCurrent("HAL", "", 0);
    // Only the starting 0 is logged here; there is no value per entry as with PFF and BUN.
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0}));
}

TEST_F(HalSynPffBagBun, SynListing) {
    const auto entries = ListInOrder(Write("cars.syn", BuildSyn(kMembers)));
    ExpectMembers(entries, kMembers);
    ExpectCurrent("SYN", "", 0);
}

TEST_F(HalSynPffBagBun, PffReadsRecordsTheirStatedSizeApart) {
    // 32 is the smallest record size accepted, as the refusal of 31 below shows. Larger sizes must
    // move the reader on by the stated size, or the second name would be read from the wrong
    // place.
    for (uint32_t recordSize : {32u, 36u, 100u}) {
        SCOPED_TRACE(recordSize);
        const auto entries = ListInOrder(Write("df.pff", BuildPff(kMembers, recordSize)));
        // Three entries give 33.3, 66.7 and 100 percent, rounded to the nearest whole number.
        EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 33, 67, 100}));
        ExpectMembers(entries, kMembers);
        ExpectCurrent("PFF3", "", 0);
        driver.CloseFormat();
    }
}

TEST_F(HalSynPffBagBun, BagNamesCarryTheSoundTypeExtension) {
    // The number in each member decides the extension: 37 gives mp3, 2 and 6 give w, 12 and 28
    // give cmp, 5 and -1 give raw. The two talk members therefore end up with the same name, and
    // both must stay listed with their own data.
    const std::vector<BagMember> members = {{"intro", 37, "mp3"}, {"intro", 6, "w6"},   {"intro", 5, "raw"},
                                            {"shot", 2, "w2"},    {"talk", 12, "c12"}, {"talk", 28, "c28"},
                                            {"odd", -1, ""}};
    const auto entries = ListInOrder(Write("sounds.bag", BuildBag(members)));
    const std::vector<std::string> names = {"intro.mp3", "intro.w",  "intro.raw", "shot.w",
                                            "talk.cmp",  "talk.cmp", "odd.raw"};
    ASSERT_EQ(entries.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(entries[i].name, names[i]);
        EXPECT_EQ(Extract(entries[i]), members[i].data);
    }
    ExpectCurrent("BAG", "", 0);
}

TEST_F(HalSynPffBagBun, BunNumbersAreBigEndian) {
    std::vector<BunMember> members;
    // 256 members make the count bytes 0, 0, 1, 0. Read in little-endian order they would mean
    // 65536, so a reader with the wrong byte order cannot pass.
    for (int i = 0; i < 256; ++i) members.push_back({std::string("E").append(std::to_string(i)), "SAN", std::to_string(i)});
    members[0] = {"SCENE", "", "scene"};
    const auto bytes = BuildBun(members);
    ASSERT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 12), (std::vector<uint8_t>{0, 0, 1, 0}));
    const auto entries = ListInOrder(Write("music.bun", bytes));
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_EQ(entries[0].name, "SCENE.");  // the dot stays with an empty extension
    EXPECT_EQ(Extract(entries[0]), "scene");
    EXPECT_EQ(entries[255].name, "E255.SAN");
    EXPECT_EQ(Extract(entries[255]), "255");
    ExpectCurrent("BUN", "", 0);

    ASSERT_EQ(ProgressLog().size(), 257u);  // 0, then one value per entry
    EXPECT_EQ(ProgressLog()[1], 0);         // 1 of 256 rounds to 0
    EXPECT_EQ(ProgressLog()[128], 50);
    EXPECT_EQ(ProgressLog().back(), 100);
}

TEST_F(HalSynPffBagBun, Refusals) {
    // Takes the archive by value, so the valid original stays unchanged for the next case. at()
    // throws if the offset lies outside the archive.
    auto withByte = [](std::vector<uint8_t> bytes, std::size_t at, uint8_t value) {
        bytes.at(at) = value;
        return bytes;
    };
    // size must not exceed the archive's length, since the end iterator is not checked.
    auto cut = [](const std::vector<uint8_t>& bytes, std::size_t size) {
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + size);
    };
    const auto hal = BuildHal({{"a", "1"}, {"b", "2"}});
    const auto syn = BuildSyn(kMembers);
    const auto pff = BuildPff(kMembers, 36);
    const auto bag = BuildBag({{"a", 37, "1"}, {"b", 6, "2"}});
    const auto bun = BuildBun({{"A", "X", "1"}, {"B", "Y", "2"}});

    // The count cases claim more entries than were built, such as 3 for an archive of two. BUN is
    // big-endian, so its count is changed at byte 11, the lowest byte of the field at 8. Only the
    // two record-size cases name a reason; the others keep the default.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* format;
        const char* games;
        const char* reason = "";
    } cases[] = {
        {"magic.hal", withByte(hal, 3, 'L'), "HAL", "Mortyr"},
        {"count.hal", withByte(hal, 4, 3), "HAL", "Mortyr"},
        {"cut.hal", cut(hal, 70), "HAL", "Mortyr"},
        {"magic.syn", withByte(syn, 0, 'S'), "SYN", kSynGames},
        {"count.syn", withByte(syn, 7, 0x80), "SYN", kSynGames},
        {"cut.syn", cut(syn, 100), "SYN", kSynGames},
        {"magic.pff", withByte(pff, 7, '2'), "PFF3", kPffGames},
        {"record.pff", withByte(pff, 12, 31), "PFF3", kPffGames, "record size 31 is less than 32"},
        {"count.pff", withByte(pff, 8, 4), "PFF3", kPffGames},
        {"directory.pff", withByte(pff, 18, 1), "PFF3", kPffGames},
        {"cut.pff", cut(pff, pff.size() - 5), "PFF3", kPffGames},
        {"magic.bag", withByte(bag, 0, 'B'), "BAG", "Emperor: Battle for Dune"},
        {"record.bag", withByte(bag, 12, 63), "BAG", "Emperor: Battle for Dune", "record size 63 is not 64"},
        {"count.bag", withByte(bag, 8, 3), "BAG", "Emperor: Battle for Dune"},
        {"cut.bag", cut(bag, 140), "BAG", "Emperor: Battle for Dune"},
        {"magic.bun", withByte(bun, 2, '9'), "BUN", "Monkey Island 3"},
        {"count.bun", withByte(bun, 11, 3), "BUN", "Monkey Island 3"},
        {"directory.bun", withByte(bun, 6, 1), "BUN", "Monkey Island 3"},
        {"cut.bun", cut(bun, bun.size() - 1), "BUN", "Monkey Island 3"},
    };
    ExpectRefusals(cases, {0, 1});
}

}  // namespace
}  // namespace qrx::test
