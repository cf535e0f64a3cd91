// Archives whose directories leave some entry sizes to be worked out:
// - Westwood PAK (Dune 2, Lands of Lore, Hands of Fate; also TLK and X13
//   files): a list of start positions, each followed by a NUL-terminated name;
// - Operation Flashpoint PBO: names and sizes, the data following the
//   directory back to back;
// - AWF of Who wants to be a millionaire and Qui veut gagner des millions:
//   fixed records of start position and name.
// None of the three has a signature; the extension brings the file here.
#include <algorithm>
#include <string>
#include <vector>

#include "fixed_record.h"
#include "formats.h"
#include "reader.h"

namespace mf {

namespace {

constexpr std::string_view kWestwoodFormat = "WWPAK";
// The smallest directory record: a start position and a name's byte 0.
constexpr int64_t kWestwoodPositionSize = 4;
constexpr int64_t kWestwoodSmallestRecord = kWestwoodPositionSize + 1;

// PBO record: a NUL-terminated name, then 20 bytes of fields.
constexpr std::size_t kPboFieldsSize = 20;
constexpr std::size_t kPboFirstFieldOffset = 0;
constexpr std::size_t kPboDataSizeOffset = 16;
// The first field of the nameless header record that opens most PBO files:
// the bytes "sreV".
constexpr int32_t kPboVersionTag = 0x56657273;
constexpr std::string_view kPboFormat = "PBO";
constexpr std::string_view kPboGames = "Operation Flashpoint";

// AWF: entry count, then fixed records of start position and padded name.
constexpr std::size_t kAwfRecordSize = 264;
constexpr std::size_t kAwfPositionOffset = 0;
constexpr std::size_t kAwfNameOffset = 4;
constexpr std::size_t kAwfNameWidth = 260;
constexpr std::string_view kAwfFormat = "AWF";
constexpr std::string_view kAwfGames = "Who wants to be a millionaire, Qui veut gagner des millions";

struct PboRecord {
    std::string name;
    int32_t dataSize;
};

// Skips the key and value texts after the PBO header record, up to the empty
// key that ends them.
void SkipPboHeaderTexts(qrx::FileReader& file) {
    while (!file.AtEnd()) {
        if (qrx::TrimAtNul(qrx::ReadNulText(file)).empty()) return;
        qrx::ReadNulText(file);
    }
}

bool IsPboHeaderRecord(const Record<kPboFieldsSize>& fields) {
    return I32At(fields, kPboFirstFieldOffset) == kPboVersionTag;
}

}  // namespace

int32_t ReadWestwoodPak() {
    qrx::FileReader& file = Archive();
    const int64_t fileSize = file.Size();
    file.Seek(0);

    // Nothing marks these files, so any file of another kind could end up
    // here: one too short for a record is no archive. The PAK dispatcher
    // turns each refusal into its own texts.
    if (fileSize < kWestwoodSmallestRecord) return kWrongContent;

    // The list ends at a position of 0 or of the file size.
    int64_t first = -1;
    int64_t previous = 0;
    int64_t position = 0;
    std::string name;
    do {
        position = file.I32();
        if (first < 0) first = position;
        if (position != 0 && position < previous) return kWrongContent;
        if (previous > 0) qrx::AddEntry(name, 0, 0, previous, (position == 0 ? fileSize : position) - previous);
        if (position > 0 && position < fileSize) name = qrx::TrimAtNul(qrx::ReadNulText(file));
        previous = position;
    } while (position != 0 && position != fileSize);

    // The first entry's data follow the whole directory, end marker included;
    // a first position of 0 or inside the directory is no archive (an empty
    // or all-zero file), and a list running past the end of the file ended
    // only on the file layer's zeros.
    if (first < kWestwoodPositionSize || first < file.Tell() || ReadPastEnd()) return kWrongContent;
    return Listed(kWestwoodFormat, "");
}

int32_t ReadPbo(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);

    bool slashNames = true;
    bool firstRecord = true;
    std::vector<PboRecord> records;
    for (;;) {
        const std::string text = qrx::ReadNulText(file);
        // A name or fields cut by the end of the file end the directory
        // there; with the first record cut there is no directory at all.
        const bool nameCut = text.empty() || text.back() != '\0';
        const auto fields = ReadRecord<kPboFieldsSize>(file);
        if (nameCut || ReadPastEnd()) {
            if (firstRecord) return Refuse(kPboFormat, kPboGames);
            break;
        }
        const std::string name = qrx::TrimAtNul(text);
        if (name.empty()) {
            if (!firstRecord || !IsPboHeaderRecord(fields)) break;
            SkipPboHeaderTexts(file);
            firstRecord = false;
            continue;
        }
        firstRecord = false;
        if (name.find('\\') != std::string::npos) slashNames = false;
        records.push_back({name, I32At(fields, kPboDataSizeOffset)});
    }

    // The data follow the terminating record, in directory order.
    int64_t position = file.Tell();
    for (const PboRecord& record : records) {
        qrx::AddEntry(record.name, 0, 0, position, record.dataSize);
        position += record.dataSize;
    }
    return Listed(kPboFormat, slashNames ? kSlash : kBackslash, slashNames);
}

int32_t ReadAwf(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    const int64_t fileSize = file.Size();
    file.Seek(0);

    // AWF files have nothing else to refuse them by: list the records the
    // file holds, as long as it holds its count and the first record claimed.
    const int32_t storedCount = file.I32();
    const int64_t count = std::clamp<int64_t>(storedCount, 0, file.Remaining() / kAwfRecordSize);
    if (ReadPastEnd() || (storedCount > 0 && count == 0)) return Refuse(kAwfFormat, kAwfGames);

    int64_t previousPosition = 0;
    std::string previousName;
    for (int64_t k = 0; k < count; ++k) {
        const auto record = ReadRecord<kAwfRecordSize>(file);
        const int64_t position = I32At(record, kAwfPositionOffset);
        if (k > 0) qrx::AddEntry(previousName, 0, 0, previousPosition, position - previousPosition);
        previousPosition = position;
        previousName = TextAt(record, kAwfNameOffset, kAwfNameWidth);
    }
    if (count > 0) qrx::AddEntry(previousName, 0, 0, previousPosition, fileSize - previousPosition);
    return Listed(kAwfFormat, "");
}

}  // namespace mf
