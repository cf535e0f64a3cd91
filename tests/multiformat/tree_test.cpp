#include <gtest/gtest.h>

#include "byte_writer.h"
#include "driver_loader.h"
#include "mf_reader_test.h"
#include "rez_signature.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

using multiformat::kRezSignatureBlank;
using multiformat::kRezSignatureTitled;

class TreeArchives : public ReaderTest {
protected:
    std::pair<int32_t, std::pair<std::string, std::string>> Refusal(const std::string& path) {
        const int32_t result = driver.ReadFormat(path);
        const ErrorInfo e = driver.GetErrorInfo();
        return {result, {Text(e.Format), Text(e.Games)}};
    }
};

// ---- REZ ----

void RezHeader(ByteWriter& w, std::string_view signature, int32_t version = 1) {
    w.fixed(signature, signature.size());  // signature text
    w.i32(version);                         // version
    w.u32(0);                               // root position, patched later (offset 131)
    w.zeros(28);                            // seven unused values
}

void RezFolder(ByteWriter& w, uint32_t position, const std::string& name, int32_t size = 1) {
    w.i32(1);         // kind: folder
    w.u32(position);  // its first record
    w.i32(size);      // size of its records
    w.u32(0);         // time stamp
    w.cstr(name);     // name
}

void RezFile(ByteWriter& w, uint32_t position, int32_t size, const std::string& type, const std::string& name) {
    w.i32(0);           // kind: file
    w.u32(position);    // data position
    w.i32(size);        // data size
    w.u32(0);           // time stamp
    w.u32(0);           // unused
    w.fixed(type, 4);   // type code, reversed
    w.u32(0);           // unused
    w.cstr(name);       // name
    w.u8(0);            // one more empty text
}

void RezEnd(ByteWriter& w) { w.i32(2).zeros(12); }  // any other kind ends a chain

// Root chain: folder tex, the same folder again, file boom.WAV; the tex chain
// holds one listed file and four that fail the checks.
std::vector<uint8_t> Rez(std::string_view signature) {
    ByteWriter w;
    RezHeader(w, signature);
    w.fixed("WALLDATA", 8);                            // data at 163
    w.fixed("SND!", 4);                                // data at 171
    w.patch32(131, static_cast<uint32_t>(w.size()));  // root chain
    const std::size_t tex = w.size();
    RezFolder(w, 0, "tex");
    const std::size_t again = w.size();
    RezFolder(w, 0, "again");  // the same subtree a second time
    RezFile(w, 171, 4, "VAW", "boom");
    RezEnd(w);
    w.patch32(tex + 4, static_cast<uint32_t>(w.size()));
    w.patch32(again + 4, static_cast<uint32_t>(w.size()));
    RezFile(w, 163, 8, "XTD", "wall");
    RezFile(w, 163, 8, "ABCD", "fourbytes");  // four-byte type: not listed
    RezFile(w, 150, 8, "", "header");          // data inside the header: not listed
    RezFile(w, 163, 0, "", "empty");           // no size: not listed
    const std::size_t last = w.size();
    RezFile(w, 163, 0, "", "atend");           // data ending at the end of the file: not listed
    RezEnd(w);
    w.patch32(last + 8, static_cast<uint32_t>(w.size() - 163));
    return w.bytes();
}

TEST_F(TreeArchives, RezListsItsTree) {
    for (const auto signature : {kRezSignatureTitled, kRezSignatureBlank}) {
        const auto path = Write("x.rez", Rez(signature));
        const auto entries = driver.List(path);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0], (Entry{"boom.WAV", 171, 4, 0, 0}));
        EXPECT_EQ(entries[1], (Entry{"tex\\wall.DTX", 163, 8, 0, 0}));
        const CurrentDriverInfo c = driver.GetCurrentDriverInfo();
        EXPECT_EQ(Text(c.Format), "REZ");
        EXPECT_EQ(Text(c.Separator), "\\");
        EXPECT_EQ(c.SlashNames, 0);
        EXPECT_TRUE(driver.ExtractFile(dir / "out", entries[1]));
        EXPECT_EQ(ReadText(dir / "out"), "WALLDATA");
    }
}

TEST_F(TreeArchives, RezProgressCountsFoldersAcrossListings) {
    const auto path = Write("x.rez", Rez(kRezSignatureTitled));
    driver.ReadFormat(path);
    const std::vector<int> first = ProgressLog();
    ASSERT_EQ(first.size(), 3u);  // 0, then one step per folder record
    driver.ReadFormat(path);
    const std::vector<int> second = ProgressLog();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(first[2], (first[1] + 1) % 101);
    EXPECT_EQ(second[1], (first[2] + 1) % 101);
}

TEST_F(TreeArchives, RezDeepOrLoopingTrees) {
    // 100000 nested folders, each the only record of its parent's chain.
    ByteWriter deep;
    RezHeader(deep, kRezSignatureTitled);
    deep.fixed("DATA", 4);
    deep.patch32(131, static_cast<uint32_t>(deep.size()));
    for (int i = 0; i < 100000; ++i) RezFolder(deep, static_cast<uint32_t>(deep.size() + 18), "d");
    RezFile(deep, 163, 4, "", "leaf");
    RezEnd(deep);
    const auto entries = driver.List(Write("deep.rez", deep.bytes()));
    ASSERT_EQ(entries.size(), 1u);
    std::string path;
    while (path.size() < 255) path += "d\\";
    EXPECT_EQ(entries[0].name, path.substr(0, 255));

    // A folder that leads back to the root chain lists nothing twice.
    ByteWriter loop;
    RezHeader(loop, kRezSignatureTitled);
    loop.fixed("DATA", 4);
    const uint32_t root = static_cast<uint32_t>(loop.size());
    loop.patch32(131, root);
    RezFile(loop, 163, 4, "", "one");
    RezFolder(loop, root, "up");
    RezEnd(loop);
    EXPECT_EQ(driver.ReadFormat(Write("loop.rez", loop.bytes())), 1);
}

TEST_F(TreeArchives, RezRefusalsAndTruncation) {
    const std::pair<std::string, std::string> wrong = {"REZ", "Alien vs Predator 2, No One Lives Forever, Shogo, .."};
    ByteWriter version2;
    RezHeader(version2, kRezSignatureTitled, 2);
    std::string damaged(kRezSignatureBlank);
    constexpr std::size_t kInsideTheSecondLine = 70;  // the title line, blank here
    damaged[kInsideTheSecondLine] = 'x';
    ByteWriter badSignature;
    RezHeader(badSignature, damaged);
    for (const auto& bytes : {version2.bytes(), badSignature.bytes(), std::vector<uint8_t>(100, ' ')}) {
        EXPECT_EQ(Refusal(Write("x.rez", bytes)), std::make_pair(-3, wrong));
    }
    // Cut before the name of the tex chain's first file: what lies before is listed.
    auto cut = Rez(kRezSignatureTitled);
    cut.resize(cut.size() - 161 - 9);  // the four records after it, the end mark, and 9 of its 34 bytes
    EXPECT_EQ(driver.ReadFormat(Write("x.rez", cut)), 1);
    EXPECT_EQ(driver.GetEntry().name, "boom.WAV");
}

// ---- DNI ----

struct DniLayout {
    ByteWriter w;
    void Header(int32_t version = 0x00010000) {
        w.fixed("Dirt", 4);  // signature
        w.i32(version);      // version
        w.u32(0);            // root folder position, patched
        w.u32(0);            // file threshold, patched
        w.zeros(12);         // unused
    }
    std::size_t Folder(uint32_t namePosition, const std::vector<uint32_t>& children) {
        const std::size_t at = w.size();
        w.u32(namePosition);                             // name position
        w.i32(static_cast<int32_t>(children.size()));    // child count
        for (uint32_t c : children) w.u32(c);            // child positions, patched when known
        return at;
    }
    std::size_t File(uint32_t namePosition, int32_t size, uint32_t data) {
        const std::size_t at = w.size();
        w.u32(namePosition);  // name position
        w.u32(0);             // unused
        w.i32(size);          // size
        w.u32(data);          // data position
        w.u32(0);             // unused
        return at;
    }
};

// root (unnamed) -> snd -> f.dat, plus a slot leading back to root; top.txt at the top.
std::vector<uint8_t> Dni(int32_t version = 0x00010000) {
    DniLayout d;
    d.Header(version);
    const auto empty = static_cast<uint32_t>(d.w.size());
    d.w.u8(0);
    const auto snd = static_cast<uint32_t>(d.w.size());
    d.w.cstr("snd");
    const auto fdat = static_cast<uint32_t>(d.w.size());
    d.w.cstr("f.dat");
    const auto top = static_cast<uint32_t>(d.w.size());
    d.w.cstr("top.txt");
    const auto data = static_cast<uint32_t>(d.w.size());
    d.w.fixed("ABCDE", 5);
    const std::size_t root = d.Folder(empty, {0, 0});
    const std::size_t sndFolder = d.Folder(snd, {0, static_cast<uint32_t>(root)});  // lists its ancestor
    const std::size_t threshold = d.w.size();
    const std::size_t fFile = d.File(fdat, 3, data);
    const std::size_t topFile = d.File(top, 2, data + 3);
    d.w.patch32(8, static_cast<uint32_t>(root));
    d.w.patch32(12, static_cast<uint32_t>(threshold));
    d.w.patch32(root + 8, static_cast<uint32_t>(sndFolder));
    d.w.patch32(root + 12, static_cast<uint32_t>(topFile));
    d.w.patch32(sndFolder + 8, static_cast<uint32_t>(fFile));
    return d.w.bytes();
}

TEST_F(TreeArchives, DniListsItsTree) {
    const auto entries = driver.List(Write("x.dni", Dni()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "top.txt");
    EXPECT_EQ(entries[1].name, "snd\\f.dat");
    EXPECT_EQ(entries[1].size, 3);
    const CurrentDriverInfo c = driver.GetCurrentDriverInfo();
    EXPECT_EQ(Text(c.Format), "DNI");
    EXPECT_EQ(Text(c.Separator), "\\");
    EXPECT_TRUE(driver.ExtractFile(dir / "out", entries[0]));
    EXPECT_EQ(ReadText(dir / "out"), "DE");
}

TEST_F(TreeArchives, DniRefusalsAndDamage) {
    const std::pair<std::string, std::string> wrong = {"DNI", "realMyst 3D"};
    EXPECT_EQ(Refusal(Write("x.dni", Dni(0x00010001))), std::make_pair(-3, wrong));
    EXPECT_EQ(Refusal(Write("x.dni", std::vector<uint8_t>{'D', 'i', 'r'})), std::make_pair(-3, wrong));
    // A child count far beyond the file reads only the slots the file holds.
    DniLayout d;
    d.Header();
    d.Folder(0, {});
    d.w.patch32(8, 28);
    d.w.patch32(12, 0);           // threshold 0: every child is a file record
    d.w.patch32(28 + 4, 0x7FFFFFFF);
    d.w.u32(40);                  // one slot: the file record right after it
    d.File(0, 1, 0);
    // The slot and the record's five words are all the slots the file holds.
    EXPECT_EQ(driver.ReadFormat(Write("x.dni", d.w.bytes())), 6);
}

}  // namespace
}  // namespace qrx::test
