// The reader tables of the default driver.
//
// To add a reader, put its function here: replace the nullptr of its row
// with the function's name. A row whose reader is nullptr is skipped, so
// the file is treated as if that signature did not match, or as if the
// extension were unknown.
#include <array>

#include "build_signature.h"
#include "catalogue.h"
#include "dispatch.h"
#include "formats.h"
#include "rez_signature.h"

namespace mf {

using namespace std::string_view_literals;

namespace {

// Tried in this order on the first 127 bytes of the file. PFF files keep
// their "PFF3" at bytes 4 to 7, so after the 32 classic signatures one more
// test looks for it where the format really has it.
const std::array<Signature, 33> kSignatures = {{
    {"GOB\x0A"sv, Continuing(ReadDarkForcesGob)},
    {kBuildGroupSignature, Named(ReadGrp)},
    {"LiOnHeAd"sv, Named(ReadSad)},
    {"LEMBOX"sv, Named(ReadBox)},
    {"Dirt"sv, Named(ReadDni)},
    {"GOB "sv, Continuing(ReadJediKnightGob)},
    {"PACK"sv, Continuing(ReadQuakePak)},
    {"GABA"sv, Named(ReadBag)},
    {"\x3C\xE2\x9C\x01"sv, Named(ReadRes)},
    {"xcr File 1.00"sv, Named(ReadXcr)},
    {"PKR2"sv, Named(ReadPkr)},
    {"APUK"sv, Named(ReadHal)},
    {"VOLN"sv, Named(ReadVol)},
    {"DTA_"sv, Named(ReadDta)},
    {"FNYS"sv, Named(ReadSyn)},
    {"LB83"sv, Named(ReadBun)},
    {"PFF3"sv, Named(ReadPff)},
    {"RFFL"sv, Named(ReadFfl)},
    {"CFFL"sv, Named(ReadFfl)},
    {"DWFB"sv, Continuing(ReadDk2Wad)},
    {"WAD2"sv, Continuing(ReadQuakeWad)},
    {"WAD3"sv, Continuing(ReadQuakeWad)},
    {"VPVP"sv, Named(ReadVp)},
    {"SVXi"sv, Named(ReadScanvault)},
    {"HOG2"sv, Named(ReadHog)},
    {"FAR!"sv, Named(ReadFar)},
    {"ZFSF"sv, Named(ReadZfs)},
    {"ZFS3"sv, Named(ReadZfs)},
    {"DHF"sv, Named(ReadHog)},
    {"Copyright (c) 1997 Ensemble Studios."sv, Named(ReadDrs)},
    {kRezSignatureTitled, Named(ReadRez)},
    {kRezSignatureBlank, Named(ReadRez)},
    {"PFF3"sv, Named(ReadPff), 4},
}};

// Tried in this order on the upper-case extension; every reader gets the name.
const std::array<ExtensionRoute, 40> kExtensions = {{
    {"PAK", DispatchPak},
    {"AWF", ReadAwf},
    {"ART", ReadArt},
    {"BAG", ReadBag},
    {"BKF", ReadBkf},
    {"BOX", ReadBox},
    {"BUN", ReadBun},
    {"DAT", ReadDat},
    {"DNI", ReadDni},
    {"DRS", ReadDrs},
    {"DTA", ReadDta},
    {"FAR", ReadFar},
    {"FFL", ReadFfl},
    {"GRP", ReadGrp},
    {"GOB", DispatchGob},
    {"HAL", ReadHal},
    {"HOG", ReadHog},
    {"MN3", ReadHog},
    {"SVX", ReadScanvault},
    {"MTF", ReadMtf},
    {"PBO", ReadPbo},
    {"PFF", ReadPff},
    {"PKR", ReadPkr},
    {"POD", ReadPod},
    {"RES", ReadRes},
    {"REZ", ReadRez},
    {"RFH", ReadRfh},
    {"SAD", ReadSad},
    {"SDT", ReadSdt},
    {"SLF", ReadSlf},
    {"SND", ReadSnd},
    {"SNI", ReadSni},
    {"SYN", ReadSyn},
    {"TLK", DispatchPak},
    {"VOL", ReadVol},
    {"VP", ReadVp},
    {"WAD", DispatchWad},
    {"X13", DispatchPak},
    {"XCR", ReadXcr},
    {"ZFS", ReadZfs},
}};

// Second-level dispatch on the first four bytes, in order.
const std::array<MagicRoute, 2> kGobRoutes = {{
    {"GOB\x0A"sv, ReadDarkForcesGob},
    {"GOB "sv, ReadJediKnightGob},
}};

const std::array<MagicRoute, 2> kPakRoutes = {{
    {"PACK"sv, ReadQuakePak},
    {""sv, ReadWestwoodPak},  // every other file
}};

const std::array<MagicRoute, 3> kWadRoutes = {{
    {"DWFB"sv, ReadDk2Wad},
    {"WAD2"sv, ReadQuakeWad},
    {"WAD3"sv, ReadQuakeWad},
}};

}  // namespace

std::span<const Signature> Signatures() { return kSignatures; }
std::span<const ExtensionRoute> ExtensionRoutes() { return kExtensions; }
std::span<const MagicRoute> GobRoutes() { return kGobRoutes; }
std::span<const MagicRoute> PakRoutes() { return kPakRoutes; }
std::span<const MagicRoute> WadRoutes() { return kWadRoutes; }

}  // namespace mf
