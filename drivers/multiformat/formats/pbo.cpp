// The PBO archives of Operation Flashpoint: names and sizes, the data
// following the directory back to back. No signature: the extension brings
// the file here.
#include <string>
#include <vector>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// PBO record: a NUL-terminated name, then 20 bytes of fields.
constexpr std::size_t kPboFieldsSize = 20;
constexpr std::size_t kPboFirstFieldOffset = 0;
constexpr std::size_t kPboDataSizeOffset = 16;
// The first field of the nameless header record that opens most PBO files:
// the bytes "sreV".
constexpr int32_t kPboVersionTag = 0x56657273;
constexpr std::string_view kPboFormat = "PBO";
constexpr std::string_view kPboGames = "Operation Flashpoint";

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


int32_t ReadPbo(qrx::FileReader& file, const std::string& /*fileName*/) {

    bool slashNames = true;
    bool firstRecord = true;
    std::vector<PboRecord> records;
    for (;;) {
        const std::string text = qrx::ReadNulText(file);
        // A name or fields cut by the end of the file end the directory
        // there; with the first record cut there is no directory at all.
        const bool nameCut = text.empty() || text.back() != '\0';
        const auto fields = ReadRecord<kPboFieldsSize>(file);
        if (nameCut || ReadPastEnd(file)) {
            if (firstRecord) return Refuse("the first record is cut short");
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
        qrx::AddEntry({.name = record.name, .offset = position, .size = record.dataSize});
        position += record.dataSize;
    }
    return Listed(file, kPboFormat, slashNames ? kSlash : kBackslash, slashNames);
}

constexpr Slot kSlots[] = {{28, "*.pbo", "Operation Flashpoint (*.PBO)"}};
constexpr Extension kExtensions[] = {{"PBO", true}};

}  // namespace

extern constexpr Format kPbo = {
    .name = "PBO",
    .title = "Operation Flashpoint PBO",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadPbo,
    .refusal = {kPboFormat, kPboGames},
};

}  // namespace qrx::multiformat
