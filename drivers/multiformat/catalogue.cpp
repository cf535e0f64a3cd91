/*
 * Holds the driver's fixed description and looks up readers in the signature and extension tables.
 * MatchSignature tests a file's leading bytes and returns the whole table row, while
 * ReaderForExtension compares the extension and returns just the reader. Both stop at the first
 * row that fits, so the order of the tables decides between formats that share an extension or a
 * signature. Neither lookup changes any state.
 */
#include "catalogue.h"

#include <algorithm>
#include <array>

namespace mf {

namespace {

// Each row pairs file patterns, separated by semicolons, with display names, separated by bars.
// The lookups below do not use these rows, so a pattern such as *.wad may appear in several of
// them. The array size has to grow with each added row.
constexpr std::array<qrx::FormatSlot, 38> kFormats = {{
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
}};

// The version text here and kNumVersion in the header are separate values; changing one does not
// update the other.
constexpr qrx::DriverIdentity kIdentity = {
    "Default Driver",
    "The qrx developers",
    "1.0.7 Beta",
    "This driver support all default formats of QRX5. This is the official default driver.\n"
    "Some Delta Force PFF (PFF2) files are not supported. N.I.C.E.2 SYN files are not decompressed/decrypted.",
    kFormats,
};

constexpr std::array<std::string_view, 13> kUnsignedExtensions = {
    "POD", "PAK", "TLK", "SDT", "RFH", "MTF", "BKF", "DAT", "PBO", "AWF", "SND", "ART", "SNI"};

}  // namespace

const qrx::DriverIdentity& Identity() { return kIdentity; }

std::span<const std::string_view> UnsignedExtensions() { return kUnsignedExtensions; }

// The comparison is exact, so "pak" does not find a row for "PAK". The first equal row ends the
// search, even if its reader is null.
NamedReader ReaderForExtension(std::string_view extension) {
    for (const ExtensionRoute& route : ExtensionRoutes()) {
        if (route.extension == extension) return route.reader;
    }
    return nullptr;
}

bool Matches(const Signature& signature, std::span<const uint8_t> head) {
    // Testing the offset first keeps the subtraction from wrapping. In a 127-byte head, a
    // four-byte signature at offset 124 has only three bytes left and is refused before std::equal
    // could read past the end. The cast matters where char is signed: a signature byte of 0xFF
    // would otherwise compare as -1 against 255.
    return signature.offset <= head.size() && signature.bytes.size() <= head.size() - signature.offset &&
           std::equal(signature.bytes.begin(), signature.bytes.end(), head.begin() + signature.offset,
                      [](char want, uint8_t have) { return static_cast<uint8_t>(want) == have; });
}

const Signature* MatchSignature(std::span<const uint8_t> head) {
    for (const Signature& signature : Signatures()) {
        // Rows without a reader are passed over, so a later row that also matches can still take
        // the file.
        if (signature.reader.Present() && Matches(signature, head)) return &signature;
    }
    return nullptr;
}

}  // namespace mf
