/*
 * Builds small PKR, XCR and FAR archives in memory, writes them through the shared fixture and
 * checks what the driver lists, extracts and reports for them. The listing tests compare names in
 * stored order, then extract through the same entries, so a wrong position or size shows up as
 * wrong data. The refusal test starts from one well-formed archive per format and damages a copy
 * for each case, which ties each refusal to a single change. Its patched offsets depend on the
 * exact layout the builders produce.
 */
#include "mf_fixtures/pkr.h"
#include "mf_fixtures/xcr.h"
#include "mf_fixtures/far.h"
#include "mf_reader_test.h"

namespace qrx::test {
namespace {

using PkrXcrFar = ReaderTest;

constexpr const char* kXcrGames = "Warlords Battlecry, Warlords Battlecry 2";

// Ownership comes only from the directories' file counts: the first two files use up the count of
// "a/", so the third falls to "b/". Data of different lengths (2, 3 and 1 bytes) makes a shifted
// position or size visible on extraction.
TEST_F(PkrXcrFar, PkrGivesFilesToDirectoriesByCount) {
    const auto path = Write("skate.pkr", BuildPkr({{"a/", {{"x", "xx"}, {"y", "yyy"}}}, {"b/", {{"z", "z"}}}}));
    const auto entries = ListInOrder(path);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a/x");
    EXPECT_EQ(entries[1].name, "a/y");
    EXPECT_EQ(entries[2].name, "b/z");
    EXPECT_EQ(Extract(entries[0]), "xx");
    EXPECT_EQ(Extract(entries[1]), "yyy");
    EXPECT_EQ(Extract(entries[2]), "z");
    ExpectCurrent("PKR", "/", 1);
}

TEST_F(PkrXcrFar, PkrDirectoryAssignment) {
    // Directories with no files are passed over.
    const auto skipping = BuildPkr({{"a/", {{"p", "1"}}}, {"b/", {}}, {"c/", {}}, {"d/", {{"q", "2"}, {"r", "3"}}}});
    // Two empty directories in a row matter here: after "p" uses up "a/", the reader must step
    // over both "b/" and "c/" before "q" can take "d/". Skipping just one would give "c/q".
    EXPECT_EQ(NamesInOrder(Write("skip.pkr", skipping)), (std::vector<std::string>{"a/p", "d/q", "d/r"}));

    // The name is the prefix as stored: no separator is added.
    const auto joined = BuildPkr({{"levels", {{"one.trg", "1"}}}});
    EXPECT_EQ(NamesInOrder(Write("joined.pkr", joined)), (std::vector<std::string>{"levelsone.trg"}));

    // Files beyond what the directory counts cover keep their bare names.
    auto extra = BuildPkr({{"a/", {{"x", "1"}, {"y", "2"}, {"z", "3"}}}});
    constexpr std::size_t kFirstDirectoryFiles = 16 + 36;  // after the header, in the first directory record
    // Only the directory's own count is lowered; the file records and the header's total stay at
    // three. So "x" spends the single claim, while "y" and "z" are still listed although no
    // directory is left for them.
    extra[kFirstDirectoryFiles] = 1;  // the directory claims one file of the three
    EXPECT_EQ(NamesInOrder(Write("extra.pkr", extra)), (std::vector<std::string>{"a/x", "y", "z"}));
}

TEST_F(PkrXcrFar, XcrDropsDriveLetters) {
    // The names cover a drive with a path, no drive at all, a drive with nothing after it, and a
    // lower-case drive. "C:" stays whole, since only the three characters of letter, colon and
    // backslash are dropped together. The last member is empty, so extraction of zero bytes is
    // checked too.
    const std::vector<Member> members = {
        {"C:\\Data\\Maps\\m1.map", "map"}, {"Sounds\\boom.wav", "boom"}, {"C:", "short"}, {"d:\\x", ""}};
    const auto entries = ListInOrder(Write("battle.xcr", BuildXcr(members)));
    ASSERT_EQ(entries.size(), members.size());
    EXPECT_EQ(entries[0].name, "Data\\Maps\\m1.map");
    EXPECT_EQ(entries[1].name, "Sounds\\boom.wav");
    EXPECT_EQ(entries[2].name, "C:");
    EXPECT_EQ(entries[3].name, "x");
    for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(Extract(entries[i]), members[i].data);
    ExpectCurrent("XCR", "\\", 0);
}

TEST_F(PkrXcrFar, FarReportsProgressPerEntry) {
    const std::vector<Member> members = {
        {"Objects\\chair.iff", "chair"}, {"Objects\\table.iff", "table"}, {"walls.spr", ""}, {"floor.spr", "floor"}};
    const auto entries = ListInOrder(Write("objects.far", BuildFar(members)));
    // The log opens with 0 and then has one share per entry, the empty "walls.spr" included: 1 of
    // 4 is 25, 2 of 4 is 50.
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 25, 50, 75, 100}));
    ASSERT_EQ(entries.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(entries[i].name, members[i].name);
        EXPECT_EQ(Extract(entries[i]), members[i].data);
    }
    ExpectCurrent("FAR", "\\", 0);
}

TEST_F(PkrXcrFar, FarAcceptsEitherHalfOfItsSignature) {
    // The first string keeps only the leading "FAR!" and the second only the trailing "byAZ". One
    // matching half is enough, which is why the refusal case for the magic has to spoil both.
    for (const char* magic : {"FAR!abcd", "FARXbyAZ"}) {
        auto bytes = BuildFar({{"a.iff", "data"}});
        std::copy(magic, magic + 8, bytes.begin());
        EXPECT_EQ(NamesInOrder(Write("either.far", bytes)), (std::vector<std::string>{"a.iff"})) << magic;
    }
}

TEST_F(PkrXcrFar, Refusals) {
    // Header fields patched below.
    constexpr std::size_t kPkrMagic = 0;
    constexpr std::size_t kPkrDirectoryCount = 8;
    constexpr std::size_t kPkrFileCount = 12;
    constexpr std::size_t kXcrMagic = 0;
    constexpr std::size_t kXcrCount = 20;
    constexpr std::size_t kFarMagic = 0;
    constexpr std::size_t kFarMagicTail = 4;
    constexpr std::size_t kFarDirectory = 12;
    const auto pkr = BuildPkr({{"a/", {{"x", "1"}, {"y", "2"}}}});
    auto pkrMagic = pkr;
    pkrMagic[kPkrMagic + 3] = '3';  // "PKR3"
    auto pkrFiles = pkr;
    pkrFiles[kPkrFileCount] = 9;  // nine file records in room for two
    auto pkrDirectories = pkr;
    pkrDirectories[kPkrDirectoryCount] = 5;
    // Keeps the 16-byte header, the one 40-byte directory record and 60 bytes of what follows, so
    // the counts are intact but the file ends too early.
    const std::vector<uint8_t> pkrCut(pkr.begin(), pkr.begin() + 16 + 40 + 60);

    const auto xcr = BuildXcr({{"a", "1"}, {"b", "2"}});
    auto xcrLonger = xcr;
    // One surplus byte is enough for a refusal, so an XCR file may not carry trailing data.
    xcrLonger.push_back(0);
    auto xcrVersion = xcr;
    xcrVersion[kXcrMagic + 12] = '1';  // "xcr File 1.01"
    auto xcrCount = xcr;
    xcrCount[kXcrCount] = 3;
    const std::vector<uint8_t> xcrCut(xcr.begin(), xcr.begin() + 600);

    const auto far = BuildFar({{"a", "1"}, {"bb", "2"}});
    auto farMagic = far;
    farMagic[kFarMagic] = 'X';
    farMagic[kFarMagicTail + 3] = 'X';
    auto farCount = far;
    // Counted from the end, the directory is a 4-byte count and two records of 16 bytes plus the
    // name: 4 + 17 + 18 = 39. A change to the names "a" and "bb" moves this offset.
    farCount[far.size() - 39] = 50;  // the count, in room for two records
    auto farDirectory = far;
    // This is the second byte of a little-endian offset, so it adds 0x10 * 256 = 4096, well beyond
    // this tiny file.
    farDirectory[kFarDirectory + 1] = 0x10;  // the directory far past the end
    auto farNameLength = far;
    // The file ends with the 4-byte length and the two letters of "bb", which puts the length's
    // low byte 6 from the end. It now claims 64 characters where 2 remain.
    farNameLength[far.size() - 6] = 0x40;  // the last name's length: past the end
    const std::vector<uint8_t> farCut(far.begin(), far.end() - 1);

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* format;
        const char* games;
        const char* reason = "";
    } cases[] = {
        {"magic.pkr", pkrMagic, "PKR", "Tony Hawk Pro Skater 2"},
        {"files.pkr", pkrFiles, "PKR", "Tony Hawk Pro Skater 2"},
        {"dirs.pkr", pkrDirectories, "PKR", "Tony Hawk Pro Skater 2"},
        {"cut.pkr", pkrCut, "PKR", "Tony Hawk Pro Skater 2"},
        {"longer.xcr", xcrLonger, "XCR", kXcrGames},
        {"version.xcr", xcrVersion, "XCR", kXcrGames},
        {"count.xcr", xcrCount, "XCR", kXcrGames},
        {"cut.xcr", xcrCut, "XCR", kXcrGames},
        {"magic.far", farMagic, "FAR", "The Sims"},
        {"count.far", farCount, "FAR", "The Sims"},
        {"directory.far", farDirectory, "FAR", "The Sims"},
        {"name.far", farNameLength, "FAR", "The Sims"},
        {"cut.far", farCut, "FAR", "The Sims"},
    };
    ExpectRefusals(cases, {0, 1});
}

}  // namespace
}  // namespace qrx::test
