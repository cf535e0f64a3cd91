/*
 * Guards the tables behind the multiformat driver: the catalogue it shows to callers, the
 * signatures that recognise a file by content and the extensions that recognise it by name. Some
 * tests load the driver and read what it returns, while others walk the registry's own tables, so
 * a format added there is checked without a new test. Signatures are tried in order and the first
 * match wins, which makes the order of the table part of its meaning. Extensions may be shared
 * between formats, and extra rules then apply.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "byte_writer.h"
#include "driver_loader.h"
#include "paths.h"
#include "registry.h"
#include "rez_signature.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

// The catalogue the contract fixes, in its order.
constexpr std::pair<const char*, const char*> kContractCatalogue[] = {
    {"*.pak", "Daikatana (*.PAK)|Dune 2 (*.PAK)|Trickstyle (*.PAK)"},
    {"*.bun", "Monkey Island 3 (*.BUN)"},
    {"*.grp;*.art", "Duke Nukem 3D (*.GRP;*.ART)|Shadow Warrior (*.GRP;*.ART)"},
    {"*.pff", "Comanche 4 (*.PFF)|Delta Force (*.PFF)|Delta Force 2 (*.PFF)|Delta Force: Land Warrior (*.PFF)"},
    {"*.rez",
     "Alien vs Predator 2 (*.REZ)|No One Lives Forever (*.REZ)|Sanity Aiken's Artifact (*.REZ)|Shogo: Mobile Armor "
     "Division (*.REZ)"},
    {"*.drs", "Age of Empires 2: Age of Kings (*.DRS)"},
    {"*.ffl", "Alien vs Predator (*.FFL)"},
    {"*.gob", "Dark Forces (*.GOB)|Indiana Jones 3D (*.GOB)|Jedi Knight: Dark Forces 2 (*.GOB)"},
    {"*.hog;*.mn3", "Descent (*.HOG)|Descent 2 (*.HOG)|Descent 3 (*.HOG;*.MN3)"},
    {"*.pak;*.tlk", "Hands of Fate (*.PAK;*.TLK)|Lands of Lore (*.PAK;*.TLK)"},
    {"*.wad;*.sdt", "Dungeon Keeper 2 (*.WAD;*.SDT)|Theme Park World (*.WAD;*.SDT)"},
    {"*.vp", "Conflict: Freespace (*.VP)|Freespace 2 (*.VP)"},
    {"*.zfs", "Interstate '76 (*.ZFS)|Interstate '82 (*.ZFS)"},
    {"*.pod", "Terminal Velocity (*.POD)"},
    {"*.svx", "Quarrox Scanvault (*.SVX)"},
    {"*.far", "The Sims (*.FAR)"},
    {"*.sad", "Black & White (*.SAD)"},
    {"*.x13", "Hooligans (*.X13)"},
    {"*.slf", "Jagged Alliance 2 (*.SLF)"},
    {"*.bag;*.rfh", "Emperor: Battle for Dune (*.BAG;*.RFH)"},
    {"*.mtf", "Darkstone (*.MTF)"},
    {"*.syn", "Breakneck (*.SYN)|Excessive Speed (*.SYN)|N.I.C.E.2 (*.SYN)"},
    {"*.res", "Evil Islands (*.RES)"},
    {"*.dta", "Hidden & Dangerous (*.DTA)"},
    {"*.box", "Lemmings Revolution (*.BOX)"},
    {"*.hal", "Mortyr (*.HAL)"},
    {"*.bkf", "Moto Racer (*.BKF)"},
    {"*.dat", "Nascar Racing (*.DAT)"},
    {"*.pbo", "Operation Flashpoint (*.PBO)"},
    {"*.awf", "Qui veut gagner des millions (*.AWF)|Who wants to be a millionaire (*.AWF)"},
    {"*.pkr", "Tony Hawk Pro Skater 2 (*.PKR)"},
    {"*.xcr", "Warlords Battlecry (*.XCR)|Warlords Battlecry 2 (*.XCR)"},
    {"*.snd", "Heroes of Might & Magic 3 (*.SND)"},
    {"*.wad", "Quake (*.WAD)"},
    {"*.art", "Blood (*.ART)"},
    {"*.pak;*.wad", "Quake (*.PAK;*.WAD)|Quake 2 (*.PAK;*.WAD)|Half-Life (*.PAK;*.WAD)|Heretic 2 (*.PAK;*.WAD)"},
    {"*.sni", "MDK (*.SNI)"},
    {"*.wad", "Gunman Chronicle (*.WAD)"},
};

using multiformat::Format;
using multiformat::Formats;

TEST(MultiformatCatalogue, Identity) {
    // Loads the built driver by name, so this test sees what a caller of its interface sees.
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
    // The contract's slots come first, in its order; a format added later
    // appends its own.
    const std::size_t slots = multiformat::Identity().formats.size();
    // An assertion, not an expectation: with fewer slots the loop below would read entries that
    // were not filled in.
    ASSERT_GE(slots, std::size(kContractCatalogue));
    ASSERT_EQ(info->NumFormats, slots);
    // Slots are compared by position because their patterns are not unique: "*.wad" alone stands
    // for Quake in one slot and for Gunman Chronicle in another.
    for (std::size_t i = 0; i < std::size(kContractCatalogue); ++i) {
        EXPECT_EQ(Text(info->Formats[i].Extensions), kContractCatalogue[i].first) << i;
        EXPECT_EQ(Text(info->Formats[i].Games), kContractCatalogue[i].second) << i;
    }
    // Exactly 1025 + 512 * slots bytes are written.
    const auto* raw = reinterpret_cast<const uint8_t*>(info.get());
    // Relies on the buffer holding 0xCC wherever the driver has not written. The fixed part takes
    // 1025 bytes and each slot 512, so with 38 slots byte 20225, halfway through the last slot,
    // must have changed, and byte 20481, the first one behind it, must not.
    EXPECT_NE(raw[1025 + 512 * (slots - 1) + 256], 0xCC);
    EXPECT_EQ(raw[1025 + 512 * slots], 0xCC);
}

TEST(MultiformatCatalogue, SlotPlacesAreEachUsedOnce) {
    std::vector<int> places;
    for (const Format* format : Formats()) {
        // A format may fill several slots, so the places are gathered over all formats before they
        // are checked.
        for (const multiformat::Slot& slot : format->slots) places.push_back(slot.place);
    }
    std::sort(places.begin(), places.end());
    // After sorting, the places must read 0, 1, 2 and so on. A place used twice or left out breaks
    // the row: 0, 1, 1, 3 fails at index 2.
    for (std::size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i], static_cast<int>(i));
}

// The format whose signature the leading bytes match first, or "".
std::string FormatByContent(const std::string& leading) {
    // Starts out as zeros, so content shorter than kSniffSize is seen as if zeros followed it;
    // longer content is cut.
    std::array<uint8_t, multiformat::kSniffSize> head{};
    std::copy_n(leading.begin(), std::min(leading.size(), head.size()), head.begin());
    const Format* format = multiformat::MatchSignature(head);
    // No match is a null pointer, which must not be used for a name; it becomes the empty string.
    return format ? std::string(format->name) : std::string();
}

TEST(MultiformatCatalogue, EverySignatureReachesItsFormat) {
    // A file that holds one signature and zeros elsewhere goes to its format:
    // no earlier signature shadows it.
    for (const Format* format : Formats()) {
        // Stricter than a search for equal rows. If a signature is also the beginning of a later
        // one at the same offset, the later format would lose its files to the earlier, and this
        // finds it.
        for (const multiformat::Signature& signature : format->signatures) {
            const std::string leading = std::string(signature.offset, '\0') + std::string(signature.bytes);
            EXPECT_EQ(FormatByContent(leading), format->name) << format->name << " at " << signature.offset;
        }
    }
}

TEST(MultiformatCatalogue, OverlappingSignaturesKeepTheirOrder) {
    // Pairs of leading bytes and the expected format. Several entries hold two signatures at once,
    // such as PACK at 0 and PFF3 at 4, and fix which one wins. Others stop short of a full
    // signature and must match nothing. The entry with embedded zeros gives its length, since a
    // plain literal would end at the first of them.
    const std::pair<std::string, std::string> cases[] = {
        {"KenSilverman", "GRP"},
        {"KenSilverma", ""},
        {"xcr File 1.0", ""},                         // byte 12 reads as 0, not "0"
        {"DHF", "HOG"},                               // a 3-byte file
        {"DH", ""},
        {std::string(multiformat::kRezSignatureBlank.substr(0, 126)), ""},
        {"PACKPFF3", "Quake PAK"},                    // leading signatures before deeper ones
        {"GOB\x0APFF3", "Dark Forces GOB"},
        {"DWFBPFF3", "Dungeon Keeper 2 WAD"},
        {std::string("\x14\0\0\0PFF3", 8), "PFF"},  // where PFF files keep it
        {"PFF3", "PFF"},
        {"", ""},
    };
    for (const auto& [leading, format] : cases) EXPECT_EQ(FormatByContent(leading), format) << leading;
}

TEST(MultiformatCatalogue, NoDuplicateRows) {
    std::set<std::string_view> names;
    // Bytes and offset together make the key, because the same bytes may be listed at two offsets:
    // PFF3 is recognised at 0 and at 4.
    std::set<std::pair<std::string_view, std::size_t>> signatures;
    for (const Format* format : Formats()) {
        // insert returns false in second when the value was already there, so each check also
        // records the value for the rows that follow.
        EXPECT_TRUE(names.insert(format->name).second) << format->name;
        // Begins empty for each format, unlike the two sets above: different formats may claim the
        // same extension, but one format may not list it twice.
        std::set<std::string_view> extensions;
        for (const multiformat::Extension& extension : format->extensions) {
            EXPECT_TRUE(extensions.insert(extension.text).second) << format->name << " " << extension.text;
        }
        for (const multiformat::Signature& signature : format->signatures) {
            EXPECT_TRUE(signatures.insert({signature.bytes, signature.offset}).second) << format->name;
        }
    }
}

// GetFormatTitle hands out the descriptor's title: every format has its own,
// short enough for the counted string.
TEST(MultiformatCatalogue, EveryFormatHasItsOwnTitle) {
    std::set<std::string_view> titles;
    for (const Format* format : Formats()) {
        EXPECT_FALSE(format->title.empty()) << format->name;
        // 255 is the most that a single length byte can express.
        EXPECT_LE(format->title.size(), 255u) << format->name;
        EXPECT_TRUE(titles.insert(format->title).second) << format->name << " shares " << format->title;
    }
}

TEST(MultiformatCatalogue, EveryExtensionRoutesToAReader) {
    for (const Format* format : Formats()) {
        // Routing ends in a call to the reader, and a refusal needs a format and games to name, so
        // a row without them would fail only when a file of that kind is opened.
        EXPECT_NE(format->reader, nullptr) << format->name;
        EXPECT_FALSE(format->refusal.format.empty()) << format->name;
        EXPECT_FALSE(format->refusal.games.empty()) << format->name;
        EXPECT_FALSE(format->extensions.empty()) << format->name << " is reached by no extension";
        for (const multiformat::Extension& extension : format->extensions) {
            const std::string text(extension.text);
            // Extensions are stored in upper case without the dot. A lookup converts the file's
            // extension to upper case first, so a row in lower case would not be found.
            EXPECT_EQ(UpperAscii(text), text) << format->name;
            EXPECT_EQ(text.find('.'), std::string::npos) << format->name;
            const auto claimants = multiformat::FormatsFor(extension.text);
            if (claimants.size() > 1) {
                // Shared: the formats are told apart by signature, and a
                // refusal names them together; one without a signature comes last.
                EXPECT_NE(multiformat::FindShared(extension.text), nullptr) << text;
                // Goes up to the last claimant but one, the last being allowed to have no
                // signature. A format without one placed earlier would take the files meant for
                // those after it.
                for (std::size_t i = 0; i + 1 < claimants.size(); ++i) {
                    EXPECT_FALSE(claimants[i]->signatures.empty()) << text << " " << claimants[i]->name;
                }
            }
        }
    }
    // The reverse check: an entry for a shared extension is out of date once fewer than two
    // formats claim it.
    for (const multiformat::SharedExtension& shared : multiformat::SharedExtensions()) {
        EXPECT_GT(multiformat::FormatsFor(shared.extension).size(), 1u) << shared.extension;
    }
    // Every extension the catalogue offers has a reader.
    for (const qrx::FormatSlot& slot : multiformat::Identity().formats) {
        // Takes a list such as "*.grp;*.art" apart. The first round finds the semicolon at 5 and
        // takes "grp" from position 2, then drops 6 characters; the second takes "art" and leaves
        // nothing. Each pattern must start with "*.".
        std::string_view patterns = slot.extensions;
        while (!patterns.empty()) {
            // find returns npos for the last pattern, and min turns that into the end of the text.
            const std::size_t end = std::min(patterns.find(';'), patterns.size());
            const std::string extension = UpperAscii(patterns.substr(2, end - 2));  // after "*."
            EXPECT_FALSE(multiformat::FormatsFor(extension).empty()) << extension;
            // Skips the semicolon as well. Behind the last pattern there is none, and min keeps
            // the step within the text, as remove_prefix must not go beyond it.
            patterns.remove_prefix(std::min(end + 1, patterns.size()));
        }
    }
}

TEST(MultiformatCatalogue, IsFormat) {
    Driver driver("multiformat");
    TempDir dir;
    // PACK and eight zero bytes. The length has to be given, because the string would otherwise
    // stop at the first zero.
    WriteFile(dir / "readme.txt", std::string("PACK\0\0\0\0\0\0\0\0", 12));
    WriteFile(dir / "short.hog", std::string("DH"));
    WriteFile(dir / "three.hog", std::string("DHF"));
    const struct {
        std::string name;
        // 0 decides by the extension alone; other values also look at the content where a
        // signature exists.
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
    // The names without a folder refer to no file made here, so they can be claimed just by their
    // spelling. The text after the last dot counts, in either case, and a dot in a folder's name
    // does not: x.pak.bak and x.pak/file are both turned down.
    for (const auto& c : cases) EXPECT_EQ(driver.IsFormat(c.name, c.deep), c.claimed) << c.name << " " << int(c.deep);
}

}  // namespace
}  // namespace qrx::test
