#include "mf_fixtures/box.h"
#include "mf_fixtures/zfs.h"
#include "mf_reader_test.h"

namespace qrx::test {
namespace {

using BoxZfs = ReaderTest;
using namespace std::string_view_literals;

constexpr const char* kZfsGames = "Interstate '76 & Interstate '82";

TEST_F(BoxZfs, BoxSizesFollowFromTheNextPosition) {
    ByteWriter w;
    w.str("LEMBOX");    // magic
    w.u32(2);           // entry count
    w.u32(0xDEADBEEF);  // unread
    w.u32(5).str("a.txt");  // first name
    w.u32(3).str("b\0x"sv);  // second name, cut at its NUL
    w.u32(40);          // first data position
    w.u32(70);          // second data position
    w.zeros(2);         // up to 40
    w.fill(30, 'A');    // first entry
    w.fill(30, 'B');    // second entry, to the end of the 100-byte file
    ASSERT_EQ(w.size(), 100u);
    const auto path = Write("levels.box", w.bytes());

    const auto entries = ListInOrder(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (Entry{"a.txt", 40, 30, 0, 0}));
    EXPECT_EQ(entries[1], (Entry{"b", 70, 30, 0, 0}));
    ExpectCurrent("BOX", "\\", 0);
    EXPECT_EQ(Extract(entries[0]), std::string(30, 'A'));
    EXPECT_EQ(Extract(entries[1]), std::string(30, 'B'));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0}));  // the reader reports nothing itself
}

TEST_F(BoxZfs, BoxBuiltArchiveExtractsEveryEntry) {
    const std::vector<Member> members = {{"gfx\\title.bmp", "title"}, {"empty", ""}, {"last", "the end"}};
    const auto path = Write("x.box", BuildBox(members));
    const auto entries = ListInOrder(path, 0);
    ASSERT_EQ(entries.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(entries[i].name, members[i].name);
        EXPECT_EQ(Extract(entries[i]), members[i].data);
    }
}

TEST_F(BoxZfs, BoxWithoutEntriesListsNothing) {
    const auto path = Write("none.box", ByteWriter().str("LEMBOX").u32(0).u32(0).bytes());
    EXPECT_EQ(driver.ReadFormat(path), 0);
}

TEST_F(BoxZfs, ZfsFollowsTheBlockChain) {
    // Two records per block; the second block lies at the end of the file and
    // links back to the third, which lies between the data and the second.
    ByteWriter w;
    w.str("ZFS3");  // magic
    w.zeros(8);     // unread
    w.u32(2);       // records per block
    w.u32(5);       // entry count
    w.zeros(8);     // unread
    auto record = [&w](const std::string& name, uint32_t position, uint32_t size) {
        w.fixed(name, 16);  // name
        w.u32(position);    // data position
        w.u32(0);           // unread
        w.u32(size);        // size
        w.zeros(8);         // unread
    };
    w.u32(0);                 // 28: link to the second block, patched below
    record("one", 104, 3);    // 32
    record("two", 107, 3);    // 68
    w.str("onetwothrfoufiv");  // 104: the data
    const uint32_t third = static_cast<uint32_t>(w.size());
    w.u32(0);                 // third block: no next block
    record("five", 116, 3);
    w.zeros(36);              // unused record
    const uint32_t second = static_cast<uint32_t>(w.size());
    w.u32(third);             // second block: link to the third
    record("three", 110, 3);
    record("four", 113, 3);
    w.patch32(28, second);
    const auto path = Write("cars.zfs", w.bytes());

    const auto entries = ListInOrder(path);
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 20, 40, 60, 80, 100}));
    const std::vector<std::string> expected = {"one", "two", "thr", "fou", "fiv"};
    const std::vector<std::string> names = {"one", "two", "three", "four", "five"};
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, names[i]);
        EXPECT_EQ(Extract(entries[i]), expected[i]);
    }
    ExpectCurrent("ZFS", "", 0);
}

TEST_F(BoxZfs, ZfsBuiltArchiveWithFullBlocks) {
    const std::vector<Member> members = {{"a.pcx", "AAAA"}, {"b.pcx", "BB"}, {"c.pcx", "C"}, {"d.pcx", ""}};
    const auto path = Write("x.zfs", BuildZfs(members, 2));
    const auto entries = ListInOrder(path, 0);
    ASSERT_EQ(entries.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(entries[i].name, members[i].name);
        EXPECT_EQ(Extract(entries[i]), members[i].data);
    }
}

TEST_F(BoxZfs, Refusals) {
    const auto box = BuildBox({{"a", "1234"}, {"b", "5678"}});
    // Header fields patched below: BOX count at 6; ZFS magic at 0, count at 16,
    // the link to the second block at 28.
    constexpr std::size_t kBoxCount = 6;
    constexpr std::size_t kZfsMagic = 0;
    constexpr std::size_t kZfsCount = 16;
    constexpr std::size_t kZfsNextBlock = 28;
    auto boxCountTooLarge = box;
    boxCountTooLarge[kBoxCount] = 0xFF;  // count 255 in a 40-byte file
    auto boxCountNegative = box;
    boxCountNegative[kBoxCount + 3] = 0x80;  // the count's sign byte
    const auto boxNamesPastEnd = ByteWriter().str("LEMBOX").u32(1).u32(0).u32(1000).str("abc").zeros(10).bytes();
    const std::vector<uint8_t> boxCut(box.begin(), box.begin() + 26);  // inside the positions

    auto zfs = BuildZfs({{"a", "1"}, {"b", "2"}, {"c", "3"}}, 2);
    auto zfsWrongDigit = zfs;
    zfsWrongDigit[kZfsMagic + 3] = '2';  // "ZFS2"
    auto zfsCountTooLarge = zfs;
    zfsCountTooLarge[kZfsCount] = 100;
    auto zfsLinkPastEnd = zfs;
    zfsLinkPastEnd[kZfsNextBlock + 1] = 0x40;  // the second block far past the end
    const std::vector<uint8_t> zfsCut(zfs.begin(), zfs.begin() + 90);

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* format;
        const char* games;
        const char* reason = "";
    } cases[] = {
        {"magic.box", ByteWriter().str("LEMBOY").u32(0).u32(0).bytes(), "BOX", "Lemmings Revolution", "no LEMBOX signature"},
        {"count.box", boxCountTooLarge, "BOX", "Lemmings Revolution", "255 records of 8 bytes do not fit in the 26 bytes after 14"},
        {"negative.box", boxCountNegative, "BOX", "Lemmings Revolution", "count -2147483646 is negative"},
        {"names.box", boxNamesPastEnd, "BOX", "Lemmings Revolution"},
        {"cut.box", boxCut, "BOX", "Lemmings Revolution"},
        {"digit.zfs", zfsWrongDigit, "ZFS", kZfsGames},
        {"count.zfs", zfsCountTooLarge, "ZFS", kZfsGames},
        {"link.zfs", zfsLinkPastEnd, "ZFS", kZfsGames},
        {"cut.zfs", zfsCut, "ZFS", kZfsGames},
    };
    ExpectRefusals(cases, {0, 1});
}

}  // namespace
}  // namespace qrx::test
