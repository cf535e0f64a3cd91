// The host's side of --convert, through the real multiformat driver: the
// palette a run finds is read once for all its pictures, and palette files
// that cannot be read whole are refused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "archive.h"
#include "byte_writer.h"
#include "convert_entry.h"
#include "staging.h"
#include "mf_fixtures/quake_pak.h"
#include "temp_dir.h"
#include "wad_fixtures.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::unique_ptr<host::LoadedDriver>> Drivers() { return host::DiscoverDrivers({QRX_TEST_DRIVER_DIR}); }

std::string NameOf(std::string_view name) { return std::string(name); }

// Colour 1 of the first picture the entry converts to, as 0xRRGGBB.
uint32_t ColourOf1(const host::OpenArchive& archive, const std::string& name, const host::ConvertSettings& settings,
                   std::string* warning = nullptr) {
    for (const auto& e : archive.entries()) {
        if (NameOf(e.FileName()) != name) continue;
        const convert::ConverterRow* row = host::ConverterFor(archive, name, e);
        EXPECT_NE(row, nullptr) << name;
        std::string error;
        const auto bytes = host::ReadEntryBytes(archive, e, &error);
        EXPECT_TRUE(bytes) << error;
        if (!row || !bytes) return 0;
        const convert::ConvertResult r = host::ConvertBytes(archive, *row, name, e, *bytes, settings);
        if (warning) *warning = r.warning;
        EXPECT_FALSE(r.files.empty()) << name << ": " << r.warning;
        if (r.files.empty() || !r.files[0].picture) return 0;
        const convert::Rgb c = r.files[0].picture->palette[1];
        return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

// A palette whose colour 1 is (r, g, b).
std::vector<uint8_t> Palette768(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> p(768, 0);
    p[3] = r, p[4] = g, p[5] = b;
    return p;
}

// The pictures of one run take the palette it found first: changed on disk
// between two pictures, the second still shows the first palette; a new run
// reads it again.
TEST(ConvertHost, QuakePaletteInsideTheArchiveIsReadOnceARun) {
    TempDir dir;
    const auto pic = PicLump(1, 1, {1}, false);
    const auto pak = [&](uint8_t red) {
        // No gfx/palette.lmp: the palette is the PALETTE lump of gfx.wad.
        return BuildPakOfBytes({{"gfx.wad", WadFile("WAD2", {{"PALETTE", 0x40, Palette768(red, 0, 0)}})},
                        {"gfx/a.lmp", pic},
                        {"gfx/b.lmp", pic}});
    };
    const std::string path = dir / "pak0.pak";
    WriteFile(path, pak(0x10));
    const auto drivers = Drivers();
    host::OpenResult open = host::Open(drivers, path, host::ChooseOptions{});
    ASSERT_TRUE(open.archive) << open.message;
    host::ConvertSettings run;
    EXPECT_EQ(ColourOf1(*open.archive, "gfx/a.lmp", run), 0x100000u);
    WriteFile(path, pak(0x20));  // same size and layout, another red
    EXPECT_EQ(ColourOf1(*open.archive, "gfx/b.lmp", run), 0x100000u);
    host::ConvertSettings nextRun;
    EXPECT_EQ(ColourOf1(*open.archive, "gfx/b.lmp", nextRun), 0x200000u);
}

TEST(ConvertHost, ArtPaletteBesideIsReadOnceARun) {
    TempDir dir;
    ByteWriter art;
    art.i32(1).i32(2).i32(0).i32(1);  // version, tile count, first and last tile
    art.u16(1).u16(1);                // widths
    art.u16(1).u16(1);                // heights
    art.zeros(8);                     // attributes
    art.u8(1).u8(1);                  // the two pixels
    WriteFile(dir / "TILES000.ART", art.bytes());
    std::vector<uint8_t> dat(768 + 2, 0);  // 6-bit colours, then the shade count
    dat[3] = 63;                           // colour 1: (255, 0, 0)
    WriteFile(dir / "PALETTE.DAT", dat);
    const auto drivers = Drivers();
    host::OpenResult open = host::Open(drivers, dir / "TILES000.ART", host::ChooseOptions{});
    ASSERT_TRUE(open.archive) << open.message;
    ASSERT_EQ(open.archive->entries().size(), 2u);
    const std::string first = NameOf(open.archive->entries()[0].FileName());
    const std::string second = NameOf(open.archive->entries()[1].FileName());
    host::ConvertSettings run;
    EXPECT_EQ(ColourOf1(*open.archive, first, run), 0xFF0000u);
    fs::remove(dir / "PALETTE.DAT");
    std::string warning;
    EXPECT_EQ(ColourOf1(*open.archive, second, run, &warning), 0xFF0000u);
    EXPECT_TRUE(warning.empty()) << warning;
    host::ConvertSettings nextRun;
    EXPECT_EQ(ColourOf1(*open.archive, second, nextRun), 0x010101u);  // the grey ramp
}

TEST(ConvertHost, PaletteReadFailingMidwayIsAReadError) {
    // A stream that gives 400 bytes, then fails: its peer went away with
    // bytes of ours unread.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::vector<uint8_t> part(400, 7);
    ASSERT_EQ(::write(pair[0], part.data(), part.size()), 400);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    ::close(pair[0]);
    std::string reason;
    EXPECT_FALSE(host::ReadUpTo(pair[1], 1 << 20, &reason));
    EXPECT_EQ(reason, std::strerror(ECONNRESET));
    ::close(pair[1]);

    // More than the limit is refused too, not cut.
    TempDir dir;
    WriteFile(dir / "big", std::vector<uint8_t>(5000, 1));
    host::Fd big(::open((dir / "big").c_str(), O_RDONLY));
    EXPECT_FALSE(host::ReadUpTo(big.get(), 4999, &reason));
    host::Fd again(::open((dir / "big").c_str(), O_RDONLY));
    const auto whole = host::ReadUpTo(again.get(), 5000, &reason);
    ASSERT_TRUE(whole) << reason;
    EXPECT_EQ(whole->size(), 5000u);
}

}  // namespace
}  // namespace qrx::test
