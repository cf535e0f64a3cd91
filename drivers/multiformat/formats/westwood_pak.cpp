// The Westwood PAK archives of Dune 2, Lands of Lore and Hands of Fate (also
// TLK and X13 files): a list of start positions, each followed by a
// NUL-terminated name. Nothing marks them: the extension brings the file
// here when it holds no other PAK signature.
#include <string>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

constexpr std::string_view kWestwoodFormat = "WWPAK";
// The smallest directory record: a start position and a name's byte 0.
constexpr int64_t kWestwoodPositionSize = 4;
constexpr int64_t kWestwoodSmallestRecord = kWestwoodPositionSize + 1;

int32_t ReadWestwoodPak(qrx::FileReader& file, const std::string& /*fileName*/) {
    const int64_t fileSize = file.Size();

    // Nothing marks these files, so any file of another kind could end up
    // here: one too short for a record is no archive. A refusal names all the
    // formats of the extension.
    if (fileSize < kWestwoodSmallestRecord) return Refuse(Reason("a file of ", fileSize, " bytes holds no directory"));

    // The list ends at a position of 0 or of the file size.
    int64_t first = -1;
    int64_t previous = 0;
    int64_t position = 0;
    std::string name;
    do {
        position = file.I32();
        if (first < 0) first = position;
        if (position != 0 && position < previous) {
            return Refuse(Reason("start position ", position, " comes before the one before it (", previous, ")"));
        }
        if (previous > 0) {
            qrx::AddEntry({.name = name, .offset = previous, .size = (position == 0 ? fileSize : position) - previous});
        }
        if (position > 0 && position < fileSize) name = qrx::TrimAtNul(qrx::ReadNulText(file));
        previous = position;
    } while (position != 0 && position != fileSize);

    // The first entry's data follow the whole directory, end marker included;
    // a first position of 0 or inside the directory is no archive (an empty
    // or all-zero file), and a list running past the end of the file ended
    // only on the file layer's zeros.
    if (ReadPastEnd(file)) return Refuse("the directory runs past the end of the file");
    if (first < kWestwoodPositionSize || first < file.Tell()) {
        return Refuse(Reason("the first entry's data at ", first, " lie inside the directory"));
    }
    return Listed(file, kWestwoodFormat, "");
}

constexpr Slot kSlots[] = {{9, "*.pak;*.tlk", "Hands of Fate (*.PAK;*.TLK)|Lands of Lore (*.PAK;*.TLK)"},
                           {17, "*.x13", "Hooligans (*.X13)"}};
constexpr Extension kExtensions[] = {{"PAK", true}, {"TLK", true}, {"X13"}};

}  // namespace

extern constexpr Format kWestwoodPak = {
    .name = "Westwood PAK",
    .title = "Westwood PAK",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadWestwoodPak,
    .refusal = {kWestwoodFormat, "Dune 2, Lands of Lore, Hands of Fate"},
};

}  // namespace qrx::multiformat
