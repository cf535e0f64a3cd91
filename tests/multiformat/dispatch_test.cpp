#include <gtest/gtest.h>

#include "byte_writer.h"
#include "driver_loader.h"
#include "mf_reader_test.h"
#include "multiformat_fixtures.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

class MultiformatDispatch : public ReaderTest {
protected:
    using ReaderTest::Write;
    std::string Write(const std::string& name, const std::string& bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }
    std::string Format() { return Text(driver.GetCurrentDriverInfo().Format); }
    std::pair<std::string, std::string> Error() {
        const ErrorInfo e = driver.GetErrorInfo();
        return {Text(e.Format), Text(e.Games)};
    }
};

TEST_F(MultiformatDispatch, SignatureThenExtension) {
    const auto pak = BuildPak({{"a.txt", "A"}});
    const auto wad = BuildWad("WAD3", {{"LUMP", 0x43, 0, "L"}});
    const struct {
        std::string name;
        std::vector<uint8_t> bytes;
        uint8_t deep;
        int32_t result;
        const char* format;
    } cases[] = {
        {"x.bin", pak, 1, 1, "PACK"},  // found by content
        {"x.bin", pak, 0, -1, ""},     // unknown extension
        {"x.pak", pak, 1, 1, "PACK"},
        {"x.pak", pak, 0, 1, "PACK"},  // through the PAK dispatcher
        {"x.tlk", pak, 0, 1, "PACK"},
        {"x.x13", pak, 0, 1, "PACK"},
        {"x.wad", wad, 1, 1, "WAD3"},
        {"x.wad", wad, 0, 1, "WAD3"},
        {"x.dat", wad, 1, 1, "WAD3"},  // content wins over a foreign extension
    };
    for (const auto& c : cases) {
        const auto path = Write(c.name, c.bytes);
        EXPECT_EQ(driver.ReadFormat(path, c.deep), c.result) << c.name << " " << int(c.deep);
        if (c.result >= 0) {
            EXPECT_EQ(Format(), c.format) << c.name;
        }
        driver.CloseFormat();
        std::filesystem::remove(path);
    }
}

TEST_F(MultiformatDispatch, ExtensionDecidesWhenNoSignatureMatches) {
    // Not "PACK": the PAK dispatcher hands the file to the Westwood reader in both modes.
    const std::string westwood = std::string("\x0E\0\0\0", 4)  // first entry's position
                                 + std::string("a.txt\0", 6)       // its name
                                 + std::string(4, '\0')            // end of the list
                                 + "XYZ";                          // the entry's data
    const auto pak = Write("x.pak", westwood);
    for (uint8_t deep : {0, 1}) {
        EXPECT_EQ(driver.ReadFormat(pak, deep), 1);
        EXPECT_EQ(Format(), "WWPAK");
        EXPECT_EQ(driver.GetEntry(), (Entry{"a.txt", 14, 3, 0, 0}));
    }
    // Two bytes match no signature; the POD reader refuses them by extension.
    EXPECT_EQ(driver.ReadFormat(Write("y.pod", std::string("\x01\x02")), 1), -3);
    EXPECT_EQ(Error(), std::make_pair(std::string("POD"), std::string("Terminal Velocity")));
}

TEST_F(MultiformatDispatch, UnknownFileCallsBackOnceWithZero) {
    const auto path = Write("x.txt", std::string("just text"));
    EXPECT_EQ(driver.ReadFormat(path, 1), -1);
    EXPECT_EQ(ProgressLog(), std::vector<int>{0});
    EXPECT_EQ(driver.ReadFormat(dir / "missing.txt", 1), -1);
    EXPECT_EQ(driver.ReadFormat(dir / "missing.pak", 1), -2);  // unopenable: the extension's reader says so
    EXPECT_EQ(driver.GetEntry(), Entry{});
}

TEST_F(MultiformatDispatch, DispatcherRefusalsUseTheirOwnTexts) {
    const struct {
        std::string name;
        std::string bytes;
        std::pair<std::string, std::string> error;
    } cases[] = {
        {"x.gob", "ABCDxxxx", {"GOB", "Dark Forces, Indiana Jones 3D, .."}},
        {"x.wad", "WAD1xxxxxxxx", {"WAD", "Dungeon Keeper 2, Quake"}},
        {"x.wad", "", {"WAD", "Dungeon Keeper 2, Quake"}},
    };
    for (const auto& c : cases) {
        const auto path = Write(c.name, c.bytes);
        for (uint8_t deep : {0, 1}) {
            EXPECT_EQ(driver.ReadFormat(path, deep), -3) << c.bytes;
            EXPECT_EQ(Error(), c.error) << c.bytes;
        }
    }
}

TEST_F(MultiformatDispatch, SignatureRefusalIsFinalWithDeep) {
    // A WAD2 header whose directory lies far past the end of the file.
    const std::string header = std::string("WAD2")             // magic
                               + std::string("\x01\0\0\0", 4)   // entry count 1
                               + std::string("\xE8\x03\0\0", 4);  // directory position 1000
    const auto path = Write("x.wad", header);
    EXPECT_EQ(driver.ReadFormat(path, 1), -3);
    EXPECT_EQ(Error(), std::make_pair(std::string("WAD2/WAD3"), std::string("Quake, Quake 2, Half-Life, ..")));
    EXPECT_EQ(driver.ReadFormat(path, 0), -3);  // the dispatcher answers with its own texts
    EXPECT_EQ(Error(), std::make_pair(std::string("WAD"), std::string("Dungeon Keeper 2, Quake")));
    EXPECT_EQ(driver.GetEntry(), Entry{});
}

TEST_F(MultiformatDispatch, EmptyListingByContentFallsBackToExtension) {
    // "PACK" with an empty directory lists nothing, so the WAD dispatcher decides.
    const auto path = Write("x.wad", BuildPak({}));
    EXPECT_EQ(driver.ReadFormat(path, 1), -3);
    EXPECT_EQ(Error().first, "WAD");
    const auto pak = Write("y.pak", BuildPak({}));
    EXPECT_EQ(driver.ReadFormat(pak, 1), 0);
    EXPECT_EQ(Format(), "PACK");
}

// The title belongs to the listing that just ended: the reader's own variant
// name does not outlive it, and a refusal leaves none.
TEST_F(MultiformatDispatch, FormatTitleFollowsEachListing) {
    const auto wad3 = Write("hl.wad", BuildWad("WAD3", {{"LUMP", 0x43, 0, "L"}}));
    const auto wad2 = Write("q.wad", BuildWad("WAD2", {{"LUMP", 0x44, 0, "L"}}));
    const auto emptyPakAsWad = Write("x.wad", BuildPak({}));
    const auto dune = Write("dune.pak", BuildWestwoodPak({{"A.VOC", "voice"}}));
    const struct {
        std::string path;
        int32_t result;
        std::string title;
    } steps[] = {
        {wad3, 1, "Half-Life WAD3"},
        {wad2, 1, "Quake WAD2"},
        {emptyPakAsWad, -3, ""},
        {dune, 1, "Westwood PAK"},
        {dir / "missing.pak", -2, ""},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(driver.ReadFormat(step.path, 1), step.result) << step.path;
        EXPECT_EQ(driver.GetFormatTitle(), step.title) << step.path;
    }
}

}  // namespace
}  // namespace qrx::test
