/*
 * Builds small DAT, POD, BKF, SNI and MTF archives in memory, writes them to disk and checks what
 * the driver lists, extracts, reports as progress and refuses. ListInOrder returns entries in the
 * order the members were given, so index 0 is the first member. The formats treat a bad count
 * differently: BKF lists the records it can read, while the others refuse the archive with -3 and
 * their format and game texts. Many cases start from a valid image and change a few bytes, which
 * ties them to the field positions the builders use.
 */
#include "mf_fixtures/dat.h"
#include "mf_fixtures/pod.h"
#include "mf_fixtures/bkf.h"
#include "mf_fixtures/sni.h"
#include "mf_fixtures/mtf.h"
#include "mf_reader_test.h"

namespace qrx::test {
namespace {

using DatPodBkfSniMtf = ReaderTest;

// The empty middle member has to be listed like the others, with size 0.
const std::vector<Member> kMembers = {{"track.dat", "track"}, {"car.3do", ""}, {"pit.pcx", "pit stop"}};

// Gives distinct names F0, F1 and so on with empty contents, so only the count matters.
std::vector<Member> Numbered(int count) {
    std::vector<Member> members;
    for (int i = 0; i < count; ++i) members.push_back({std::string("F").append(std::to_string(i)), ""});
    return members;
}

TEST_F(DatPodBkfSniMtf, DatListing) {
    const auto entries = ListInOrder(Write("cars.dat", BuildDat(kMembers)));
    ExpectMembers(entries, kMembers);
    ExpectCurrent("DAT", "", 0);
    // DAT reports just the initial 0, with no step per record.
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0}));
}

TEST_F(DatPodBkfSniMtf, DatCountMustBeOneToAThousand) {
    // 1000 is the highest count accepted; 1001 and 0 below are the nearest values outside the
    // range.
    EXPECT_EQ(driver.ReadFormat(Write("max.dat", BuildDat(Numbered(1000)))), 1000);
    driver.CloseFormat();
    const Refusal refused{-3, "DAT", "Nascar Racing"};
    EXPECT_EQ(Read(Write("over.dat", BuildDat(Numbered(1001)))), refused);
    EXPECT_EQ(Read(Write("zero.dat", BuildDat({}))), refused);
}

TEST_F(DatPodBkfSniMtf, PodListingReportsProgress) {
    const auto entries = ListInOrder(Write("tv.pod", BuildPod(kMembers)));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 33, 67, 100}));
    ExpectMembers(entries, kMembers);
    ExpectCurrent("POD", "\\", 0);
}

TEST_F(DatPodBkfSniMtf, BkfListsOnlyTheRecordsTheFileHolds) {
    const auto bytes = BuildBkf(kMembers);
    const auto entries = ListInOrder(Write("moto.bkf", bytes));
    ExpectMembers(entries, kMembers);
    ExpectCurrent("BKF", "\\", 0);
    driver.CloseFormat();

    auto claimsMore = bytes;
    constexpr std::size_t kBkfCount = 0;
    // The count is little-endian, so 03 10 00 00 reads as 0x1003 = 4099. The listing still ends
    // after the 3 real records instead of failing.
    claimsMore[kBkfCount + 1] = 0x10;  // count 4099
    EXPECT_EQ(driver.ReadFormat(Write("more.bkf", claimsMore)), 3);
    driver.CloseFormat();
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 4 + 44 + 30);  // inside record 2
    EXPECT_EQ(NamesInOrder(Write("cut.bkf", cut)), (std::vector<std::string>{"track.dat"}));
    driver.CloseFormat();
    auto negative = bytes;
    // 03 00 00 FF is negative as a signed 32-bit number. BKF then lists nothing and returns 0,
    // where POD refuses such a count.
    negative[kBkfCount + 3] = 0xFF;  // the count's sign byte
    EXPECT_EQ(driver.ReadFormat(Write("negative.bkf", negative)), 0);
}

// The extension comes from the archive's own stored name, not from the file name on disk. It is
// taken after the last dot and put in upper case, SND becomes WAV, and a name without a dot adds
// nothing.
TEST_F(DatPodBkfSniMtf, SniNamesTakeTheArchiveExtension) {
    const struct {
        const char* ownName;
        const char* listed;
    } cases[] = {
        {"SOUNDS.SND", "BOOM.WAV"}, {"fx.snd", "BOOM.WAV"}, {"FX.RAW", "BOOM.RAW"},
        {"lvl.Voc", "BOOM.VOC"},    {"NODOT", "BOOM"},      {"A.B.SND", "BOOM.WAV"},
    };
    for (const auto& c : cases) {
        const auto entries = ListInOrder(Write("sounds.sni", BuildSni(c.ownName, {{"BOOM", "bang"}, {"HIT", "h"}})));
        EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 50, 100}));
        ASSERT_EQ(entries.size(), 2u) << c.ownName;
        EXPECT_EQ(entries[0].name, c.listed) << c.ownName;
        // The data begin 4 bytes after the stored position.
        EXPECT_EQ(entries[0].offset, 24 + 48 + 4);
        EXPECT_EQ(Extract(entries[0]), "bang");
        EXPECT_EQ(Extract(entries[1]), "h");
        ExpectCurrent("SNI", "", 0);
        driver.CloseFormat();
    }
}

TEST_F(DatPodBkfSniMtf, MtfCountsTheLowHalfWord) {
    // The third member begins with the bytes AE BF but must come out unchanged: its size of 14 is
    // those 2 bytes plus 12 of text.
    const std::vector<MtfMember> members = {MtfCompressed("data\\hero.cmp", "a compressed hero"),
                                            MtfStored("data\\plain.txt", "plain"),
                                            {"data\\odd.bin", std::string("\xAE\xBF", 2).append("stored as is"), 14}};
    auto bytes = BuildMtf(members);
    constexpr std::size_t kMtfCountHighHalf = 2;
    bytes[kMtfCountHighHalf] = 1;  // 03 00 01 00: only the low 16 bits count
    const auto entries = ListInOrder(Write("game.mtf", bytes));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "data\\hero.cmp");
    // Size is the unpacked length, the 17 characters of the text.
    EXPECT_EQ(entries[0].size, 17);
    ExpectCurrent("MTF", "\\", 0, 1);
    EXPECT_EQ(Extract(entries[0]), "a compressed hero");
    EXPECT_EQ(Extract(entries[1]), "plain");
    EXPECT_EQ(Extract(entries[2]), std::string("\xAE\xBF", 2).append("stored as is"));
}

TEST_F(DatPodBkfSniMtf, MtfProgressInStepsOfFive) {
    std::vector<MtfMember> members;
    for (int i = 0; i < 40; ++i) members.push_back(MtfStored(std::string("f").append(std::to_string(i)), "x"));
    EXPECT_EQ(driver.ReadFormat(Write("forty.mtf", BuildMtf(members))), 40);
    std::vector<int> expected = {0};
    // Each of the 40 entries is worth 2.5 percent, so every second one reaches the next multiple
    // of 5.
    for (int p = 5; p <= 100; p += 5) expected.push_back(p);
    EXPECT_EQ(ProgressLog(), expected);

    // With 30 entries a value is passed once it is at least 5 above the last one.
    members.resize(30);
    // Two of 30 entries make 6.67, passed as 7; three make 10, only 3 more, so it is held back;
    // four make 13, which is 6 more and is passed.
    EXPECT_EQ(driver.ReadFormat(Write("thirty.mtf", BuildMtf(members))), 30);
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 7, 13, 20, 27, 33, 40, 47, 53, 60, 67, 73, 80, 87, 93, 100}));
}

TEST_F(DatPodBkfSniMtf, Refusals) {
    // Takes the image by value, so the shared original stays intact for the other rows; at()
    // throws if the position lies outside it.
    auto withByte = [](std::vector<uint8_t> bytes, std::size_t at, uint8_t value) {
        bytes.at(at) = value;
        return bytes;
    };
    auto cut = [](const std::vector<uint8_t>& bytes, std::size_t size) {
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + size);
    };
    const auto dat = BuildDat(kMembers);
    const auto pod = BuildPod(kMembers);
    const auto sni = BuildSni("SOUNDS.SND", kMembers);
    auto sniLonger = sni;
    // One byte too many is refused, as is one byte too few in cut.sni, so an SNI file must have
    // exactly the expected length.
    sniLonger.push_back(0);
    auto sniCount = sni;
    constexpr std::size_t kSniCount = 20;
    sniCount[kSniCount] = 9;
    const auto mtf = BuildMtf({MtfStored("a", "1"), MtfStored("b", "2")});
    auto mtfName = mtf;
    // The first entry takes 13 bytes after the 4-byte count, so the second starts at 17. Byte 18
    // is the second byte of its name length, and 0x40 there adds 16384.
    mtfName[4 + 4 + 1 + 8 + 1] = 0x40;  // the second name's length: past the end

    // Raising a count from 3 to 4 claims one record more than was built. In zero.mtf the bytes 00
    // 00 01 00 would be 65536 as a 32-bit count, but the low half is 0 and the archive is refused.
    // cut.mtf ends 10 bytes into the second 13-byte entry.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* format;
        const char* games;
        const char* reason = "";
    } cases[] = {
        {"count.dat", withByte(dat, 0, 4), "DAT", "Nascar Racing"},
        {"cut.dat", cut(dat, 60), "DAT", "Nascar Racing"},
        {"zero.pod", withByte(pod, 0, 0), "POD", "Terminal Velocity"},
        {"negative.pod", withByte(pod, 3, 0xFF), "POD", "Terminal Velocity"},
        {"count.pod", withByte(pod, 0, 4), "POD", "Terminal Velocity"},
        {"cut.pod", cut(pod, 84 + 100), "POD", "Terminal Velocity"},
        {"longer.sni", sniLonger, "SNI", "MDK"},
        {"count.sni", sniCount, "SNI", "MDK"},
        {"cut.sni", cut(sni, sni.size() - 1), "SNI", "MDK"},
        {"zero.mtf", withByte(withByte(mtf, 0, 0), 2, 1), "MTF", "Darkstone"},
        {"count.mtf", withByte(mtf, 0, 3), "MTF", "Darkstone"},
        {"name.mtf", mtfName, "MTF", "Darkstone"},
        {"cut.mtf", cut(mtf, 4 + 13 + 10), "MTF", "Darkstone"},
    };
    ExpectRefusals(cases);
}

}  // namespace
}  // namespace qrx::test
