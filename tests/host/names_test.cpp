#include <gtest/gtest.h>

#include "names.h"
#include "verify.h"

namespace qrx::host {
namespace {

// File names are bytes: JSON must get text whatever they hold.
TEST(DecodeFileName, Utf8KeptOtherBytesDecodedByTheCodePage) {
    const NameDecoder cp1252;
    const NameDecoder cp866("CP866");
    const struct {
        std::string bytes;
        std::string asCp1252;
    } cases[] = {
        {"game.pak", "game.pak"},
        {"caf\xC3\xA9.pak", "caf\xC3\xA9.pak"},              // UTF-8 already: kept
        {"\xF0\x9F\x8E\xAE.pak", "\xF0\x9F\x8E\xAE.pak"},  // four-byte UTF-8
        {"bad\xFF.pak", "bad\xC3\xBF.pak"},                  // a code-page byte
        {"caf\xE9.pak", "caf\xC3\xA9.pak"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                    // overlong "/" is no UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},   // a surrogate is no UTF-8
        {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},                // cut sequence
        {"\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC"},  // past U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeFileName(c.bytes, cp1252), c.asCp1252) << c.bytes;
    EXPECT_EQ(DecodeFileName("bad\xFF.pak", cp866), "bad\xC2\xA0.pak");  // --encoding CP866: no-break space
}

TEST(SanitizeEntryPath, HostileAndOrdinaryNames) {
    struct Case {
        std::string name;
        std::vector<std::string> components;
        bool refused;
    };
    const Case cases[] = {
        {"readme.txt", {"readme.txt"}, false},
        {"data\\maps\\e1m1.bsp", {"data", "maps", "e1m1.bsp"}, false},
        {"a/./b//c", {"a", "b", "c"}, false},
        {"/etc/x", {"etc", "x"}, false},
        {"\\\\server\\share\\x", {"server", "share", "x"}, false},
        {"C:\\x", {"x"}, false},
        {"c:x", {"x"}, false},
        {"../x", {}, true},
        {"a\\..\\..\\x", {}, true},
        {"a/..", {}, true},
        {"..hidden", {"..hidden"}, false},
        {"", {}, false},
        {"\\", {}, false},
        {std::string("nul\0byte", 8), {"nul_byte"}, false},
        {"tab\there", {"tab_here"}, false},
        {"maps/e1m1.bsp", {"maps", "e1m1.bsp"}, false},
        {"maps/", {"maps"}, false},
        {"maps/.", {"maps"}, false},
        {"ab:c/d", {"ab:c", "d"}, false},
        {"del\x7F/x", {"del_", "x"}, false},
        {"caf\xC3\xA9/x", {"caf\xC3\xA9", "x"}, false},
    };
    for (const auto& c : cases) {
        const SafePath p = SanitizeEntryPath(c.name);
        EXPECT_EQ(p.components, c.components) << c.name;
        EXPECT_EQ(!p.error.empty(), c.refused) << c.name;
    }
}

// The one-pass test of names that need no repair reads eight bytes at a
// time: each byte the repairs change, and each component they drop or
// refuse, is found in every place of a long name, next to bytes from 0x80.
TEST(IsCleanEntryPath, SaysYesOnlyToNamesThatAreTheirOwnPath) {
    const struct {
        std::string name;
        bool clean;
    } cases[] = {
        {"readme.txt", true},
        {"maps/e1m1.bsp", true},
        {"a/b/c/d/e/f/g/h/i", true},
        {"..hidden/.x/x..", true},
        {"ab:c/d", true},
        {"caf\xC3\xA9/\xFF\x80\x9F\xDC\xAF", true},  // bytes from 0x80, some with the low bits of "\\" or "/"
        {"", false},
        {"c:x", false},
        {"/etc/x", false},
        {"maps/", false},
        {"a//b", false},
        {"a/./b", false},
        {"a/../b", false},
        {".", false},
        {"..", false},
        {"data\\maps", false},
        {std::string("nul\0byte", 8), false},
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
        {std::string("d/").append(255, 'n').append("/e"), true},
        {std::string("d/").append(256, 'n').append("/e"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCleanEntryPath(c.name), c.clean) << c.name;
    const struct {
        std::string piece;
        bool clean;
    } pieces[] = {
        {std::string(1, '\0'), false}, {"\x1F", false}, {"\x7F", false}, {"\\", false}, {"//", false},
        {"/./", false},                {"/../", false}, {" ", true},      {"~", true},   {"\x80", true},
        {"\xFF", true},                {"\xDC", true},  {"\xAF", true},   {"/x/", true}, {"/.../", true},
    };
    for (const auto& p : pieces) {
        for (std::size_t place = 1; place <= 24; ++place) {
            const std::string name = std::string(place, '\xC3') + p.piece + std::string(25 - place, 'b');
            ASSERT_EQ(IsCleanEntryPath(name), p.clean) << place << " " << p.piece;
            // What the repairs make of it agrees.
            const SafePath safe = SanitizeEntryPath(name);
            std::string joined;
            for (const auto& component : safe.components) {
                if (!joined.empty()) joined += '/';
                joined += component;
            }
            ASSERT_EQ(joined == name, p.clean) << place << " " << p.piece;
        }
    }
}

TEST(SanitizeEntryPath, LongComponentsAreCutOnCharacterBoundaries) {
    std::string longName;
    for (int i = 0; i < 150; ++i) longName += "\xC3\xA9";  // 300 bytes of "é"
    longName += ".txt";
    const SafePath p = SanitizeEntryPath(longName);
    ASSERT_EQ(p.components.size(), 1u);
    const std::string& c = p.components[0];
    EXPECT_LE(c.size(), 255u);
    EXPECT_EQ(c.substr(c.size() - 4), ".txt");
    EXPECT_NE(static_cast<unsigned char>(c[c.size() - 5]), 0xC3);  // no half character before the extension
}

TEST(NameDecoder, Windows1252AndOtherCodePages) {
    NameDecoder cp1252;
    EXPECT_EQ(cp1252.Decode("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(cp1252.Decode("\x80"), "\xE2\x82\xAC");  // euro sign
    EXPECT_EQ(cp1252.Decode("\x81"), "\xEF\xBF\xBD");  // undefined byte
    NameDecoder dos("CP866");
    ASSERT_TRUE(dos.valid());
    EXPECT_EQ(dos.Decode("\x80"), "\xD0\x90");  // Cyrillic capital A
    EXPECT_FALSE(NameDecoder("NO-SUCH-CODEPAGE").valid());
}

TEST(NumberedName, GoesBeforeTheExtensionAndStaysAValidName) {
    std::string accents;  // 250 bytes of "é"
    for (int i = 0; i < 125; ++i) accents += "\xC3\xA9";
    const std::string longExtension = std::string(".").append(40, 'e');  // appended: GCC 12 warns falsely on "." + ...
    const std::pair<std::string, int> names[] = {{"a.txt", 1}, {"a.tar.gz", 2}, {"noext", 1}, {".hidden", 1},
                                                 {std::string(251, 'n') + ".txt", 1},
                                                 {std::string(255, 'n'), 12},
                                                 {accents + ".txt", 1},
                                                 {std::string(214, 'n') + longExtension, 3}};
    const std::string expected[] = {"a~1.txt", "a.tar~2.gz", "noext~1", ".hidden~1",
                                    std::string(249, 'n') + "~1.txt",
                                    std::string(252, 'n') + "~12",
                                    accents.substr(0, 248) + "~1.txt",  // not inside an "é"
                                    std::string(214, 'n') + longExtension.substr(0, 39) + "~3"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string numbered = NumberedName(names[i].first, names[i].second);
        EXPECT_EQ(numbered, expected[i]) << names[i].first;
        EXPECT_LE(numbered.size(), 255u) << names[i].first;
    }
}

// qrx test checks ZIP members against this; the check values are the CRC-32's own.
TEST(Crc32, KnownValuesAndChunking) {
    const std::string nine = "123456789";
    const auto* bytes = reinterpret_cast<const unsigned char*>(nine.data());
    EXPECT_EQ(qrx::host::Crc32(0, bytes, 0), 0u);
    EXPECT_EQ(qrx::host::Crc32(0, bytes, 9), 0xCBF43926u);
    EXPECT_EQ(qrx::host::Crc32(qrx::host::Crc32(0, bytes, 4), bytes + 4, 5), 0xCBF43926u);
}

}  // namespace
}  // namespace qrx::host
