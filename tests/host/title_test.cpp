// The format's name for people, from each driver's optional GetFormatTitle,
// in qrx's summary line and JSON; drivers without the export keep the old
// summary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "byte_writer.h"
#include "gzp_fixture.h"
#include "mf_fixtures/quake_pak.h"
#include "mf_fixtures/quake_wad.h"
#include "mf_fixtures/westwood_pak.h"
#include "qrx_fixture.h"
#include "unreal_fixtures.h"

namespace qrx::test {
namespace {

// A Build group file of one entry.
std::vector<uint8_t> OneEntryGrp() {
    ByteWriter w;
    w.str("KenSilverman");   // signature
    w.u32(1);                // entry count
    w.fixed("GAME.CON", 12); // name
    w.u32(5);                // size
    w.str("hello");          // data
    return w.bytes();
}

// A ZIP of one empty stored member (the CRC-32 of nothing is 0).
std::vector<uint8_t> OneEmptyMemberZip() {
    const std::string name = "empty.txt";
    ByteWriter w;
    w.u32(0x04034B50);  // local header signature
    w.u16(10);          // version needed
    w.u16(0);           // flags
    w.u16(0);           // method: stored
    w.u16(0).u16(0x21); // time, date
    w.u32(0);           // CRC-32
    w.u32(0).u32(0);    // stored and full size
    w.u16(static_cast<uint16_t>(name.size())).u16(0);  // name length, extra length
    w.str(name);
    const auto central = static_cast<uint32_t>(w.size());
    w.u32(0x02014B50);  // central header signature
    w.u16(20).u16(10);  // version made by, version needed
    w.u16(0).u16(0);    // flags, method
    w.u16(0).u16(0x21); // time, date
    w.u32(0);           // CRC-32
    w.u32(0).u32(0);    // stored and full size
    w.u16(static_cast<uint16_t>(name.size())).u16(0).u16(0);  // name, extra, comment lengths
    w.u16(0).u16(0);    // disk, internal attributes
    w.u32(0);           // external attributes
    w.u32(0);           // local header position
    w.str(name);
    const auto centralSize = static_cast<uint32_t>(w.size()) - central;
    w.u32(0x06054B50);  // end record signature
    w.u16(0).u16(0);    // disk numbers
    w.u16(1).u16(1);    // members on this disk, in all
    w.u32(centralSize).u32(central);
    w.u16(0);           // comment length
    return w.bytes();
}

// An Unreal package of one empty object.
std::vector<uint8_t> OneObjectPackage() {
    unreal::PackageBuilder b(69);
    b.Export(b.ImportClass("Core", "Package"), "Skins", std::vector<uint8_t>{});
    return b.Build();
}

TEST_F(Qrx, SummaryAndJsonNameTheFormatForPeople) {
    struct Case {
        std::string file;
        std::vector<uint8_t> bytes;
        std::string summary;  // the last line of `list`
        std::string format;
        std::string title;
    };
    const Case cases[] = {
        {"pak0.pak", BuildPak({{"maps/e1m1.bsp", "bsp"}, {"gfx.wad", "wad!"}}),
         "2 entries, 7 bytes, Quake PAK (PACK) via multiformat", "PACK", "Quake PAK"},
        // The same extension, told apart by content.
        {"dune.pak", BuildWestwoodPak({{"A.VOC", "voice"}}),
         "1 entry, 5 bytes, Westwood PAK (WWPAK) via multiformat", "WWPAK", "Westwood PAK"},
        // One descriptor reads both WADs; the reader names the variant.
        {"gfx.wad", BuildWad("WAD2", {{"CONCHARS", 0x44, 0, "abc"}}),
         "1 entry, 3 bytes, Quake WAD2 (WAD2) via multiformat", "WAD2", "Quake WAD2"},
        {"halflife.wad", BuildWad("WAD3", {{"CONCHARS", 0x44, 0, "abc"}}),
         "1 entry, 3 bytes, Half-Life WAD3 (WAD3) via multiformat", "WAD3", "Half-Life WAD3"},
        {"duke3d.grp", OneEntryGrp(), "1 entry, 5 bytes, Build GRP (BLDGRP) via multiformat", "BLDGRP", "Build GRP"},
        {"game.gzp", BuildGzp({StoredMember("readme.txt", "hello, world\n")}),
         "1 entry, 13 bytes, GZP archive (GZP) via gzpdriver", "GZP", "GZP archive"},
        {"Skins.utx", OneObjectPackage(), "1 entry, 0 bytes, Unreal package (UTPKG) via unrealpkg", "UTPKG",
         "Unreal package"},
        {"one.zip", OneEmptyMemberZip(), "1 entry, 0 bytes, ZIP archive (ZIP) via zipwrap", "ZIP", "ZIP archive"},
    };
    for (const Case& c : cases) {
        Write(c.file, c.bytes);
        const auto listed = Run({"list", c.file});
        ASSERT_EQ(listed.exitCode, 0) << c.file << listed.err;
        const auto lastLine = listed.out.rfind('\n', listed.out.size() - 2);
        EXPECT_EQ(listed.out.substr(lastLine == std::string::npos ? 0 : lastLine + 1), c.summary + "\n") << c.file;

        const auto json = Run({"list", "--json", c.file});
        ASSERT_EQ(json.exitCode, 0) << c.file << json.err;
        const auto doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc["format"], c.format) << c.file;
        EXPECT_EQ(doc["title"], c.title) << c.file;

        const auto identified = Run({"identify", "--json", c.file});
        ASSERT_EQ(identified.exitCode, 0) << c.file << identified.err;
        const auto ids = nlohmann::json::parse(identified.out);
        EXPECT_EQ(ids[0]["title"], c.title) << c.file;
    }
}

// The same fake driver with and without GetFormatTitle: only the one that
// exports it is asked; the other keeps the name its format slot gives.
TEST_F(Qrx, DriverWithoutFormatTitleKeepsTheOldSummary) {
    WriteText("x.fake", "LIST - 0\na|0|4\n");
    const auto titled = Run({"list", "x.fake"});
    EXPECT_EQ(titled.out, "           4  a\n1 entry, 4 bytes, Fake archive (FAKE) via fakedriver\n") << titled.err;
    EXPECT_EQ(nlohmann::json::parse(Run({"list", "--json", "x.fake"}).out)["title"], "Fake archive");

    const std::vector<std::string> old = {"--drivers", QRX_TEST_OLD_DRIVERS, "list", "--driver", "olddriver"};
    auto args = old;
    args.push_back("x.fake");
    const auto untitled = Run(args);
    EXPECT_EQ(untitled.out, "           4  a\n1 entry, 4 bytes, Host tests FAKE via olddriver\n") << untitled.err;
    args.insert(args.begin() + 3, "--json");
    EXPECT_EQ(nlohmann::json::parse(Run(args).out)["title"], "");
}

}  // namespace
}  // namespace qrx::test
