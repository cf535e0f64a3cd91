#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <functional>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "entry_queue.h"
#include "paths.h"
#include "percent.h"
#include "short_copy.h"
#include "temp_dir.h"
#include "text_readers.h"

namespace qrx {
namespace {

using test::ByteWriter;

TEST(EntryQueue, LastInFirstOut) {
    Queue().Clear();
    AddEntry({.name = "A", .offset = 3, .size = 4, .dataX = 1, .dataY = 2});
    AddEntry({.name = "B"});
    AddEntry({.name = "C"});
    EXPECT_EQ(Queue().Take().name, "C");
    EXPECT_EQ(Queue().Take().name, "B");
    const Entry a = Queue().Take();
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.dataX, 1);
    EXPECT_EQ(a.dataY, 2);
    EXPECT_EQ(a.offset, 3);
    EXPECT_EQ(a.size, 4);
    EXPECT_TRUE(Queue().Empty());
}

// Names share one buffer: entries queued after some were taken, empty
// names, names with zeros and names longer than a record keep their bytes.
TEST(EntryQueue, NamesSurviveTakesBetweenAdds) {
    Queue().Clear();
    const std::string longName(300, 'x');
    const std::string withZero("a\0b", 3);
    AddEntry({.name = "first"});
    QueueEntry(longName, 1, 2);
    EXPECT_EQ(Queue().Take().name, longName);
    QueueEntry("", 5, 6);
    AddEntry({.name = withZero, .offset = 7});
    const Entry zero = Queue().Take();
    EXPECT_EQ(zero.name, withZero);
    EXPECT_EQ(zero.offset, 7);
    QueueEntry("last", 8, 9, 10, 11);
    const QueuedEntry last = Queue().Back();
    EXPECT_EQ(last.name, "last");
    EXPECT_EQ(last.dataY, 11);
    Queue().Pop();
    const Entry empty = Queue().Take();
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.size, 6);
    EXPECT_EQ(Queue().Take().name, "first");
    EXPECT_TRUE(Queue().Empty());
}

// DataX and DataY are kept apart from the other fields and only once an
// entry has them: entries before and after the first such one, and entries
// queued again after it was taken, keep their own.
TEST(EntryQueue, DataStaysWithItsEntry) {
    Queue().Clear();
    QueueEntry("zero1", 1, 1);
    QueueEntry("zero2", 2, 2);
    QueueEntry("data", 3, 3, 30, -31);
    QueueEntry("zero3", 4, 4);
    EXPECT_EQ(Queue().Take(), (Entry{"zero3", 4, 4, 0, 0}));
    EXPECT_EQ(Queue().Take(), (Entry{"data", 3, 3, 30, -31}));
    QueueEntry("again", 5, 5, 0, 7);
    EXPECT_EQ(Queue().Take(), (Entry{"again", 5, 5, 0, 7}));
    EXPECT_EQ(Queue().Take(), (Entry{"zero2", 2, 2, 0, 0}));
    EXPECT_EQ(Queue().Take(), (Entry{"zero1", 1, 1, 0, 0}));
    EXPECT_TRUE(Queue().Empty());
    QueueEntry("after", 6, 6);
    EXPECT_EQ(Queue().Take(), (Entry{"after", 6, 6, 0, 0}));
}

// Every length a name can have, across each size of piece: the bytes
// arrive, and nothing past them is written.
// Names fill blocks of 64 KiB, each freed once the entries taken have
// emptied it: entries queued and taken in any mix, with names empty, short,
// filling a block to its last byte and longer than a block, come back whole
// and in order, and the queue takes entries again once emptied.
TEST(EntryQueue, NamesComeBackWholeAcrossBlocks) {
    constexpr std::size_t kBlock = 64 * 1024;
    Queue().Clear();
    std::vector<Entry> model;  // the queue as a stack
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return seed >> 8;
    };
    std::size_t used = 0;  // bytes of names queued since the queue was last empty, roughly a block's fill
    for (int step = 0; step < 20000; ++step) {
        const uint32_t r = next();
        if (r % 3 != 0 || model.empty()) {
            // Mostly names of some bytes; now and then empty, one that
            // fills what is left of a block, or one larger than a block.
            std::size_t n = r % 40;
            if (r % 97 == 0) n = 0;
            if (r % 101 == 0) n = kBlock - used % kBlock;
            if (r % 997 == 0) n = kBlock + 1 + r % 100;
            std::string name(n, '\0');
            for (char& c : name) c = static_cast<char>('a' + next() % 26);
            const Entry e{name, static_cast<int64_t>(step), static_cast<int64_t>(n), 0, step % 5 == 0 ? step : 0};
            AddEntry(e);
            model.push_back(e);
            used += n;
        } else {
            ASSERT_EQ(Queue().Take(), model.back()) << step;
            model.pop_back();
            if (model.empty()) used = 0;
        }
        ASSERT_EQ(Queue().Size(), model.size());
    }
    while (!model.empty()) {
        ASSERT_EQ(Queue().Take(), model.back());
        model.pop_back();
    }
    EXPECT_TRUE(Queue().Empty());
    AddEntry({.name = "again"});
    EXPECT_EQ(Queue().Take().name, "again");
}

// Offsets and sizes are kept in 32 bits while they fit: values past that,
// negative ones, and entries queued before and after them come back whole.
TEST(EntryQueue, LargeAndNegativeNumbersComeBackWhole) {
    const Entry cases[] = {
        {"small", 1, 2, 0, 0},
        {"top of 32 bits", 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
        {"past 32 bits", int64_t{1} << 32, 3, 0, 0},
        {"after", 4, 5, 6, 7},
        {"negative", -1, -2, 0, 0},
        {"largest", INT64_MAX, INT64_MIN, 0, 0},
    };
    Queue().Clear();
    for (const Entry& e : cases) AddEntry(e);
    for (auto e = std::rbegin(cases); e != std::rend(cases); ++e) EXPECT_EQ(Queue().Take(), *e) << e->name;
    EXPECT_TRUE(Queue().Empty());
    // Cleared, the queue starts again with small entries.
    AddEntry(cases[0]);
    EXPECT_EQ(Queue().Take(), cases[0]);
}

TEST(CopyShort, CopiesExactlyTheBytesAsked) {
    std::string from(300, '\0');
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>('a' + i % 26);
    for (std::size_t n = 0; n <= 256; ++n) {
        std::string to(300, '#');
        CopyShort(to.data() + 1, from.data() + 1, n);
        EXPECT_EQ(to.substr(1, n), from.substr(1, n)) << n;
        EXPECT_EQ(to[0], '#') << n;
        EXPECT_EQ(to.find_first_not_of('#', n + 1), std::string::npos) << n;
    }
}

TEST(TextRoutines, TrimAtNulAndLastPos) {
    EXPECT_EQ(TrimAtNul("abc"), "abc");
    EXPECT_EQ(TrimAtNul(std::string_view("\0abc", 4)), "");
    EXPECT_EQ(TrimAtNul(std::string_view("ab\0c", 4)), "ab");
    EXPECT_EQ(TrimAtNul(std::string("ab\0c", 4)), "ab");  // cut in place
    EXPECT_EQ(TrimAtNul(std::string("abc")), "abc");
    EXPECT_EQ(LastPos("/", "a/b/c"), 4u);
    EXPECT_EQ(LastPos("abc", "ab"), 0u);
    EXPECT_EQ(LastPos("x", "abc"), 0u);
    EXPECT_EQ(LastPos("ab", "abab"), 3u);
}

// Each reader on a small file: what it returns and where it leaves the file.
TEST(FileReaders, TableOfShapes) {
    test::TempDir dir;
    struct Case {
        std::vector<uint8_t> bytes;
        std::function<std::string(FileReader&)> read;
        std::string expected;
        int64_t position;
    };
    const Case cases[] = {
        {{0x61, 0x62, 0x00, 0x63}, ReadNulText, std::string("ab\0", 3), 3},
        {{0x61, 0x62}, ReadNulText, "ab", 2},  // no terminator before the end
        {{0x03, 0x00, 0x61, 0x00, 0x62}, ReadWordText, "a", 5},
        {{0x00, 0x00}, ReadWordText, "", 2},
        {{0x05, 0x00, 0x61}, ReadWordText, "a", 7},  // cut short by the end of the file
        {{0x02, 0x00, 0x00, 0x00, 0x78, 0x79}, ReadDwordText, "xy", 6},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x78}, ReadDwordText, "", 4},  // negative length reads nothing
        {{0x61, 0x00, 0x62, 0x00}, [](FileReader& f) { return ReadFixedText(f, 4); }, std::string("a\0b\0", 4), 4},
        {{0x00, 0x00, 0x01, 0x02}, [](FileReader& f) { return std::to_string(ReadBigEndian32(f)); }, "258", 4},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = dir / std::to_string(n++);
        test::WriteFile(path, c.bytes);
        FileReader file = FileReader::Open(path);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(c.read(file), c.expected) << "case " << n;
        EXPECT_EQ(file.Tell(), c.position) << "case " << n;
    }
}

TEST(FileReader, ShortReadsFillZerosAndLargeCountsAllocateNothing) {
    test::TempDir dir;
    test::WriteFile(dir / "f", std::vector<uint8_t>{1, 2, 3});
    FileReader file = FileReader::Open(dir / "f");
    uint8_t buffer[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(file.Read(buffer, 6), 3u);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(buffer[3], 0);
    file.Seek(1);
    EXPECT_EQ(file.ReadBytes(std::size_t{1} << 40).size(), 2u);
}

TEST(Paths, ExtensionsAndContainedNames) {
    const std::pair<const char*, const char*> extensions[] = {
        {"PAK0.PAK", "PAK"}, {"pak0.pak", "PAK"}, {"x.pak.bak", "BAK"}, {"nodot", ""},
        {"dir.d/file", ""},  {"c:\\g\\a.Wad", "WAD"}, {"a:b.gob", "GOB"}, {"\xE9.gzp", "GZP"}};
    for (const auto& [name, ext] : extensions) EXPECT_EQ(FileExtension(name), ext) << name;
    EXPECT_EQ(UpperAscii("a\xE9z"), "A\xE9Z");  // only a to z change
    EXPECT_TRUE(IsContainedRelativeName("sub\\x.rfd"));
    EXPECT_FALSE(IsContainedRelativeName("..\\x"));
    EXPECT_FALSE(IsContainedRelativeName("/etc/passwd"));
    EXPECT_FALSE(IsContainedRelativeName("C:\\x"));
}

TEST(Paths, CaseInsensitiveLookupPrefersTheExactName) {
    test::TempDir dir;
    test::WriteFile(dir / "Data.RFD", std::string("x"));
    EXPECT_EQ(FindFileCaseInsensitive(dir.path().string(), "data.rfd"), dir / "Data.RFD");
    test::WriteFile(dir / "data.rfd", std::string("y"));
    EXPECT_EQ(FindFileCaseInsensitive(dir.path().string(), "data.rfd"), dir / "data.rfd");
    EXPECT_EQ(FindFileCaseInsensitive(dir.path().string(), "other.rfd"), "");
}

TEST(Progress, RoundsHalvesToEven) {
    EXPECT_EQ(PercentOf(1, 3), 33);
    EXPECT_EQ(PercentOf(2, 3), 67);
    EXPECT_EQ(PercentOf(1, 8), 12);  // 12.5
    EXPECT_EQ(PercentOf(3, 8), 38);  // 37.5
    EXPECT_EQ(PercentOf(5, 5), 100);
}

// Against the exact share in whole numbers, and whatever rounding mode the
// host has left set.
TEST(Progress, MatchesTheExactShareInEveryRoundingMode) {
    const auto exact = [](int64_t i, int64_t count) {
        const int64_t q = i * 100 / count;
        const int64_t twiceRest = 2 * (i * 100 % count);
        const int64_t rounded = twiceRest > count || (twiceRest == count && q % 2 == 1) ? q + 1 : q;
        return std::clamp<int64_t>(rounded, 0, 255);  // past the end a share stops at a byte's top
    };
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (const int64_t count : {1, 2, 3, 7, 8, 40, 200, 1000, 65000}) {
            for (int64_t i = 0; i <= 3 * count; ++i) {
                ASSERT_EQ(PercentOf(i, count), exact(i, count)) << i << " of " << count << ", mode " << mode;
            }
        }
        EXPECT_EQ(std::fegetround(), mode);
    }
    std::fesetround(FE_TONEAREST);
}

}  // namespace
}  // namespace qrx
