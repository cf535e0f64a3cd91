#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "byte_writer.h"
#include "catalogue.h"
#include "driver_loader.h"
#include "rez_signature.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

TEST(MultiformatCatalogue, Identity) {
    Driver driver("multiformat");
    EXPECT_EQ(driver.QRDIVersion(), 1);
    EXPECT_EQ(driver.GetNumVersion(), 10710);
    const auto info = driver.GetDriverInfo();
    EXPECT_EQ(Text(info->Name), "Default Driver");
    EXPECT_EQ(Text(info->Version), "1.0.7 Beta");
    EXPECT_EQ(Text(info->Comment),
              "This driver support all default formats of QRX5. This is the official default driver.\n"
              "Some Delta Force PFF (PFF2) files are not supported. N.I.C.E.2 SYN files are not "
              "decompressed/decrypted.");
    ASSERT_EQ(info->NumFormats, 38);
    const std::pair<int, std::pair<const char*, const char*>> slots[] = {
        {0, {"*.pak", "Daikatana (*.PAK)|Dune 2 (*.PAK)|Trickstyle (*.PAK)"}},
        {14, {"*.svx", "Quarrox Scanvault (*.SVX)"}},
        {19, {"*.bag;*.rfh", "Emperor: Battle for Dune (*.BAG;*.RFH)"}},
        {35, {"*.pak;*.wad", "Quake (*.PAK;*.WAD)|Quake 2 (*.PAK;*.WAD)|Half-Life (*.PAK;*.WAD)|Heretic 2 (*.PAK;*.WAD)"}},
        {37, {"*.wad", "Gunman Chronicle (*.WAD)"}},
    };
    for (const auto& [index, slot] : slots) {
        EXPECT_EQ(Text(info->Formats[index].Extensions), slot.first) << index;
        EXPECT_EQ(Text(info->Formats[index].Games), slot.second) << index;
    }
    // Exactly 1025 + 512 * 38 bytes are written.
    const auto* raw = reinterpret_cast<const uint8_t*>(info.get());
    EXPECT_NE(raw[1025 + 512 * 37 + 256], 0xCC);
    EXPECT_EQ(raw[1025 + 512 * 38], 0xCC);
}

std::optional<int> SignatureNumber(const std::string& leading) {
    std::array<uint8_t, mf::kSniffSize> head{};
    std::copy_n(leading.begin(), std::min(leading.size(), head.size()), head.begin());
    const auto table = mf::Signatures();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (mf::Matches(table[i], head)) return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

TEST(MultiformatCatalogue, SignatureTableInOrder) {
    ASSERT_EQ(mf::Signatures().size(), 33u);
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"GOB\x0A", 1},
        {"KenSilverman", 2},
        {"KenSilverma", std::nullopt},
        {"LiOnHeAd", 3},
        {"GOB xyz", 6},
        {"PACK", 7},
        {"\x3C\xE2\x9C\x01", 9},
        {"xcr File 1.00", 10},
        {"xcr File 1.01", std::nullopt},
        {"xcr File 1.0", std::nullopt},  // byte 12 reads as 0, not "0"
        {"WAD2", 21},
        {"WAD3", 22},
        {"WAD1", std::nullopt},
        {"SVXi", 24},
        {"DHF", 29},  // a 3-byte file
        {"DH", std::nullopt},
        {"Copyright (c) 1997 Ensemble Studios.", 30},
        {std::string(mf::kRezSignatureTitled), 31},
        {std::string(mf::kRezSignatureBlank), 32},
        {std::string(mf::kRezSignatureBlank.substr(0, 126)), std::nullopt},
        {"PFF3", 17},
        {std::string("\x14\0\0\0PFF3", 8), 33},  // where PFF files keep it
        {"", std::nullopt},
    };
    for (const auto& [leading, number] : cases) EXPECT_EQ(SignatureNumber(leading), number) << leading;
}

TEST(MultiformatCatalogue, TablesHoldEveryExtensionOnce) {
    const std::string_view expected[] = {"PAK", "AWF", "ART", "BAG", "BKF", "BOX", "BUN", "DAT", "DNI", "DRS",
                                         "DTA", "FAR", "FFL", "GRP", "GOB", "HAL", "HOG", "MN3", "SVX", "MTF",
                                         "PBO", "PFF", "PKR", "POD", "RES", "REZ", "RFH", "SAD", "SDT", "SLF",
                                         "SND", "SNI", "SYN", "TLK", "VOL", "VP",  "WAD", "X13", "XCR", "ZFS"};
    const auto routes = mf::ExtensionRoutes();
    ASSERT_EQ(routes.size(), std::size(expected));
    for (std::size_t i = 0; i < routes.size(); ++i) EXPECT_EQ(routes[i].extension, expected[i]);
    EXPECT_EQ(mf::UnsignedExtensions().size(), 13u);
}

TEST(MultiformatCatalogue, IsFormat) {
    Driver driver("multiformat");
    TempDir dir;
    WriteFile(dir / "readme.txt", std::string("PACK\0\0\0\0\0\0\0\0", 12));
    WriteFile(dir / "short.hog", std::string("DH"));
    WriteFile(dir / "three.hog", std::string("DHF"));
    const struct {
        std::string name;
        uint8_t deep;
        bool claimed;
    } cases[] = {
        {"PAK0.PAK", 0, true},
        {"dir/pak0.pak", 0, true},
        {"x.pak.bak", 0, false},
        {"pakfile", 0, false},
        {"x.pak/file", 0, false},
        {"x.Wad", 0, true},
        {"x.gob", 0, true},
        {dir / "readme.txt", 0, false},        // Deep 0 never opens the file
        {dir / "readme.txt", 1, true},         // any extension whose leading bytes match
        {dir / "readme.txt", 7, true},         // any Deep but 0 counts as 1
        {dir / "missing.pak", 1, true},        // PAK has no signature: claimed unseen
        {dir / "missing.dat", 1, true},
        {dir / "missing.hog", 1, false},       // signed extensions need their signature
        {dir / "missing.gob", 1, false},
        {dir / "short.hog", 1, false},
        {dir / "three.hog", 1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(driver.IsFormat(c.name, c.deep), c.claimed) << c.name << " " << int(c.deep);
}

}  // namespace
}  // namespace qrx::test
