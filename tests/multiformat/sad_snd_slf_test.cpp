#include "mf_reader_test.h"

namespace qrx::test {
namespace {

constexpr const char* kSadGames = "Black & White";
constexpr const char* kSndGames = "Heroes of Might & Magic 3";
constexpr const char* kSlfGames = "Jagged Alliance 2";

class SadSndSlf : public ReaderTest {};

struct Sample {
    std::string path;
    int32_t size;
    int32_t position;  // in the wave data
};

void Chunk(ByteWriter& w, const std::string& name, int32_t size) { w.fixed(name, 32).i32(size); }

// Magic, an unused chunk, the wave data (which begins at 84) and the sample
// table, whose size may claim more records than it holds.
ByteWriter Sad(const std::vector<Sample>& samples, int32_t claimedRecords = -1) {
    const std::string wave = "ROARmeowZ!";
    ByteWriter w;
    w.fixed("LiOnHeAd", 8);                     // magic
    Chunk(w, "LHFileSegmentBankInfo", 4);       // read and not used
    w.u32(0);
    Chunk(w, "LHAudioWaveData", static_cast<int32_t>(wave.size()));
    w.str(wave);
    const int32_t records = claimedRecords < 0 ? static_cast<int32_t>(samples.size()) : claimedRecords;
    Chunk(w, "LHAudioBankSampleTable", 4 + 640 * records);
    w.u32(0);                                   // skipped before the records
    for (const Sample& s : samples) {
        // Path, two unread words, size, position, unread rest.
        w.fixed(s.path, 260).zeros(8).i32(s.size).i32(s.position).zeros(364);
    }
    return w;
}

constexpr int64_t kWave = 84;

TEST_F(SadSndSlf, SadListsSoundsWithoutTheirDrive) {
    const ByteWriter sad = Sad({{"C:\\Audio\\Sfx\\Roar.wav", 4, 0},
                                {"plain\\meow.wav", 4, 4},
                                {"silent.wav", 0, 8},     // size 0: not listed
                                {"broken.wav", -1, 8}});  // negative size: not listed
    const auto entries = ListInOrder(Write("sfx.sad", sad));
    EXPECT_EQ(entries, (std::vector<Entry>{{"Audio\\Sfx\\Roar.wav", kWave, 4, 0, 0}, {"plain\\meow.wav", kWave + 4, 4, 0, 0}}));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0}));
    EXPECT_EQ(Format(), "SAD");
    EXPECT_EQ(Separator(), "\\");
    ExpectPlainExtraction(entries, sad);
}

TEST_F(SadSndSlf, SadJoinsMpegSegmentsIntoOneEntryNamedAfterTheBank) {
    const ByteWriter segments = Sad({{"sect001.mpg", 3, 0}, {"SECT002.MPG", 2, 3}, {"Music\\Sect003.Mpg", 4, 5}});
    const auto entries = ListInOrder(Write("music.bank.sad", segments));
    EXPECT_EQ(entries, (std::vector<Entry>{{"music.bank.mpg", kWave, 9, 0, 0}}));
    EXPECT_EQ(Extract(entries[0]), "ROARmeowZ");

    // An ordinary sound after the segments does not hide them.
    const ByteWriter mixed = Sad({{"sect001.mpg", 3, 0}, {"sect002.mpg", 2, 3}, {"after.wav", 1, 9}});
    EXPECT_EQ(ListInOrder(Write("mixed.sad", mixed)),
              (std::vector<Entry>{{"after.wav", kWave + 9, 1, 0, 0}, {"mixed.mpg", kWave, 5, 0, 0}}));
}

TEST_F(SadSndSlf, SadWithoutASampleTableListsNothing) {
    ByteWriter noTable;
    noTable.fixed("LiOnHeAd", 8);                  // magic
    Chunk(noTable, "LHAudioWaveData", 2);
    noTable.str("xy");
    EXPECT_EQ(driver.ReadFormat(Write("none.sad", noTable)), 0);

    // The chunk walk ends at a chunk without a name: the chunks after it are not read.
    const std::vector<uint8_t> bank = Sad({{"a.wav", 1, 0}}).bytes();
    ByteWriter hidden;
    hidden.fixed("LiOnHeAd", 8);
    Chunk(hidden, "", 0);
    hidden.raw(std::vector<uint8_t>(bank.begin() + 8, bank.end()));
    EXPECT_EQ(driver.ReadFormat(Write("hidden.sad", hidden)), 0);
    EXPECT_EQ(Format(), "SAD");
}

ByteWriter Snd(int32_t count, int records) {
    ByteWriter w;
    w.i32(count);  // entry count
    for (int i = 0; i < records; ++i) {
        if (i == 0) {
            w.fixed(std::string("ROAR\0wav\0junk", 13), 40);  // base, byte 0, extension, byte 0, filler
        } else {
            w.fill(40, 'N');                                   // no byte 0 at all
        }
        w.i32(4 + 48 * records + 4 * i).i32(4);                // data position, size
    }
    for (int i = 0; i < records; ++i) w.str("DAT" + std::to_string(i % 10));
    return w;
}

TEST_F(SadSndSlf, SndJoinsBaseNameAndExtension) {
    const ByteWriter snd = Snd(2, 2);
    const auto entries = ListInOrder(Write("heroes3.snd", snd));
    EXPECT_EQ(entries, (std::vector<Entry>{{"ROAR.wav", 100, 4, 0, 0}, {std::string(40, 'N') + ".", 104, 4, 0, 0}}));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0}));
    EXPECT_EQ(Format(), "H3SND");
    EXPECT_EQ(Separator(), "");
    ExpectPlainExtraction(entries, snd);
}

TEST_F(SadSndSlf, SndHoldsAtMostTenThousandEntries) {
    EXPECT_EQ(driver.ReadFormat(Write("full.snd", Snd(10000, 10000))), 10000);
    driver.CloseFormat();
    ExpectRefused(Write("over.snd", Snd(10001, 10001)), "H3SND", kSndGames);
}

ByteWriter Slf(const char* mark, int32_t count) {
    ByteWriter w;
    w.fixed("sounds.slf", 256);        // library name, not read
    w.fixed("data\\", 256);            // path prefix
    w.i32(count);                      // entry count
    w.u32(0);                          // not read
    w.str(std::string(mark, 12));      // the fixed mark
    w.str("abc").str("de");            // data at 532 and 535
    // The directory fills the end: name, data position, size, 16 unread bytes.
    w.fixed("maps\\a.dat", 256).i32(532).i32(3).zeros(16);
    w.fixed("b.txt", 256).i32(535).i32(2).zeros(16);
    return w;
}

constexpr const char* kSlfMark = "\xFF\xFF\x00\x02\x01\x00\x00\x00\x00\x00\x00\x00";

TEST_F(SadSndSlf, SlfPutsThePathPrefixBeforeEachName) {
    const ByteWriter slf = Slf(kSlfMark, 2);
    const auto entries = ListInOrder(Write("maps.slf", slf));
    EXPECT_EQ(entries, (std::vector<Entry>{{"data\\maps\\a.dat", 532, 3, 0, 0}, {"data\\b.txt", 535, 2, 0, 0}}));
    EXPECT_EQ(ProgressLog(), (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(Format(), "SLF");
    EXPECT_EQ(Separator(), "\\");
    ExpectPlainExtraction(entries, slf);
}

TEST_F(SadSndSlf, Refusals) {
    ByteWriter negativeChunk;
    negativeChunk.fixed("LiOnHeAd", 8);
    Chunk(negativeChunk, "LHAudioWaveData", -36);
    const RefusalCase cases[] = {
        {"sad without magic", "x.sad", ByteWriter().fixed("LiOnHeAD", 8).zeros(40), "SAD", kSadGames},
        {"sad sample table beyond the file", "x.sad", Sad({{"a.wav", 1, 0}}, 5), "SAD", kSadGames},
        {"sad chunk with a negative size", "x.sad", negativeChunk, "SAD", kSadGames},
        {"snd negative count", "x.snd", Snd(-1, 0), "H3SND", kSndGames},
        {"snd cut inside its table", "x.snd", Snd(3, 2), "H3SND", kSndGames},
        {"slf mark FF FF 00 01", "x.slf", Slf("\xFF\xFF\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00", 2), "SLF", kSlfGames},
        {"slf count beyond the file", "x.slf", Slf(kSlfMark, 5), "SLF", kSlfGames},
        {"slf negative count", "x.slf", Slf(kSlfMark, -1), "SLF", kSlfGames},
    };
    ExpectRefusals(cases);
}

}  // namespace
}  // namespace qrx::test
