// qrx with the real drivers: an entry a driver cannot extract is reported
// with the driver's own reason, by test and by extract alike.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "byte_writer.h"
#include "gzp_fixture.h"
#include "run_command.h"
#include "temp_dir.h"
#include "unreal_fixtures.h"

namespace qrx::test {
namespace {

// A ZIP archive of one stored member, as a PK3 holds its maps.
std::vector<uint8_t> StoredZip(const std::string& name, const std::string& data) {
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                     static_cast<uInt>(data.size())));
    const auto size = static_cast<uint32_t>(data.size());
    const auto nameLength = static_cast<uint16_t>(name.size());
    ByteWriter w;
    w.u32(0x04034B50);  // local header signature
    w.u16(10);          // version needed
    w.u16(0);           // flags
    w.u16(0);           // method: stored
    w.u16(0);           // time
    w.u16(0x21);        // date: 1980-01-01
    w.u32(crc);         // CRC-32
    w.u32(size);        // compressed size
    w.u32(size);        // size
    w.u16(nameLength);  // name length
    w.u16(0);           // extra length
    w.str(name);        // name
    w.str(data);        // the member's data
    const auto directory = static_cast<uint32_t>(w.bytes().size());
    w.u32(0x02014B50);  // central header signature
    w.u16(20);          // version made by
    w.u16(10);          // version needed
    w.u16(0);           // flags
    w.u16(0);           // method: stored
    w.u16(0);           // time
    w.u16(0x21);        // date
    w.u32(crc);         // CRC-32
    w.u32(size);        // compressed size
    w.u32(size);        // size
    w.u16(nameLength);  // name length
    w.u16(0);           // extra length
    w.u16(0);           // comment length
    w.u16(0);           // disk number
    w.u16(0);           // internal attributes
    w.u32(0);           // external attributes
    w.u32(0);           // offset of the local header
    w.str(name);        // name
    const auto directorySize = static_cast<uint32_t>(w.bytes().size()) - directory;
    w.u32(0x06054B50);     // end of directory signature
    w.u16(0);              // this disk
    w.u16(0);              // disk of the directory
    w.u16(1);              // members on this disk
    w.u16(1);              // members
    w.u32(directorySize);  // directory size
    w.u32(directory);      // directory offset
    w.u16(0);              // comment length
    return w.bytes();
}

// A texture package whose one texture claims a mip map its data does not hold.
std::vector<uint8_t> CutTexturePackage() {
    unreal::PackageBuilder b(69);
    const int32_t texture = b.ImportClass("Engine", "Texture");
    ByteWriter cut;
    unreal::Properties(b, cut).End();
    cut.u8(1).i32(0);  // one mip map whose fields end early
    b.Export(texture, "Cut", cut);
    return b.Build();
}

TEST(DriverReasons, FailedEntriesSayWhy) {
    TempDir dir;
    const std::string map = "maps/e1m1.bsp";
    std::vector<uint8_t> pk3 = StoredZip(map, "IBSP, a level's bytes");
    pk3[30 + map.size() + 3] ^= 0x01;  // one byte of the member's data flipped
    WriteFile(dir / "bad.pk3", pk3);
    // The stream holds 8 bytes where the directory promises 20.
    WriteFile(dir / "cut.gzp", BuildGzp({{"short.lvl", LzssLiterals("abcdefgh"), 20, 1}}));
    WriteFile(dir / "Bad.utx", CutTexturePackage());

    struct Case {
        std::string archive;
        std::string message;  // the line on standard error, up to the driver's detail
    };
    const Case cases[] = {
        {"bad.pk3", "qrx: maps/e1m1.bsp: the driver could not extract it: the member's data is damaged or its CRC differs\n"},
        {"cut.gzp", "qrx: short.lvl: the driver could not extract it: LZSS data ends before the expanded size of 20 bytes\n"},
        {"Bad.utx", "qrx: Cut.bmp: the driver could not extract it: object 0 (Cut.Texture) does not decode: "},
    };
    const std::string qrx = std::string(QRX_TEST_BIN_DIR) + "/qrx";
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"test", c.archive}, {"extract", "--quiet", "-o", "out", c.archive}}) {
            SCOPED_TRACE(args[0] + " " + c.archive);
            const CommandResult r = RunCommand(qrx, args, dir.path().string());
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

}  // namespace
}  // namespace qrx::test
