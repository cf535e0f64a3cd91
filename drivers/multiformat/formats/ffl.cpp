// The FFL files of Alien vs Predator: the "RFFL" archive, and COMMON.FFL, a
// chain of records without a directory.
#include <string>

#include "fixed_record.h"
#include "paths.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// RFFL: magic, an unread word, the count, unread bytes, then records of data
// position, size and a NUL-ended name padded to a multiple of four bytes.
constexpr std::string_view kRfflMagic = "RFFL";
constexpr std::size_t kRfflHeaderSize = 20;
constexpr std::size_t kRfflCountOffset = 8;
constexpr int64_t kRfflRecordHeadSize = 8;
constexpr int64_t kRfflNameAlignment = 4;
constexpr int64_t kRfflSmallestRecord = kRfflRecordHeadSize + kRfflNameAlignment;
constexpr std::string_view kRfflFormat = "RFFL";
constexpr std::string_view kFflGames = "Alien vs Predator";

// COMMON.FFL: records of a marker, a NUL-ended name, an unread word and the
// data size, then the data; the marker 0xFFFF ends the chain.
constexpr std::string_view kCommonFflName = "COMMON.FFL";
constexpr uint16_t kCommonFflEnd = 0xFFFF;
constexpr int64_t kCommonFflUnused = 4;
constexpr int64_t kCommonFflFieldsSize = 8;  // the unread word and the size belong to the entry
constexpr std::string_view kCommonFflFormat = "CFFL";
constexpr Refusal kCommonFflRefusal = {"FFL", kFflGames};

int32_t ReadCommonFfl(qrx::FileReader& file) {
    file.Seek(0);
    uint16_t marker = file.U16();
    int32_t count = 0;
    while (marker != kCommonFflEnd && !file.AtEnd()) {
        std::string name = qrx::TrimAtNul(qrx::ReadNulText(file));
        const int64_t position = file.Tell();
        file.Skip(kCommonFflUnused);
        const int32_t size = file.I32();
        // A negative size would walk the chain backwards, possibly for ever;
        // a first record cut short is a cut file, not an archive of one entry.
        if (size < 0) return Refuse(kCommonFflRefusal, Reason("record ", count + 1, " has size ", size));
        if (count == 0 && ReadPastEnd(file)) return Refuse(kCommonFflRefusal, "the first record is cut short");
        qrx::AddEntry({.name = std::move(name), .offset = position, .size = int64_t{size} + kCommonFflFieldsSize});
        ++count;
        file.Skip(size);
        marker = file.U16();
    }
    if (count == 0) return Refuse(kCommonFflRefusal, "no record before the end mark");
    return Listed(file, kCommonFflFormat, "");
}


int32_t ReadFfl(qrx::FileReader& file, const std::string& fileName) {
    const auto header = ReadRecord<kRfflHeaderSize>(file);
    if (!BytesAt(header, 0, kRfflMagic)) {
        if (qrx::UpperAscii(qrx::BaseNameOf(fileName)) == kCommonFflName) return ReadCommonFfl(file);
        return Refuse("no RFFL signature, and the file is not COMMON.FFL");
    }

    const int32_t count = I32At(header, kRfflCountOffset);
    if (!CountFits(file, count, kRfflSmallestRecord)) return RefuseCount(file, count, kRfflSmallestRecord);

    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        // The file must still hold the record's head and its name's byte 0.
        if (file.Remaining() <= kRfflRecordHeadSize) {
            return Refuse(Reason("record ", i, " lies past the end of the file"));
        }
        const int64_t position = file.I32();
        const int64_t size = file.I32();
        const std::string stored = qrx::ReadNulText(file);
        if (stored.empty() || stored.back() != '\0') return Refuse(Reason("the name of record ", i, " is cut short"));
        const int64_t storedLength = static_cast<int64_t>(stored.size());
        file.Skip((kRfflNameAlignment - storedLength % kRfflNameAlignment) % kRfflNameAlignment);
        qrx::AddEntry({.name = qrx::TrimAtNul(stored), .offset = position, .size = size});
    }
    return Listed(file, kRfflFormat, kBackslash);
}

constexpr Slot kSlots[] = {{6, "*.ffl", "Alien vs Predator (*.FFL)"}};
constexpr Extension kExtensions[] = {{"FFL"}};
constexpr Signature kSignatures[] = {{kRfflMagic}, {"CFFL"}};

}  // namespace

extern constexpr Format kFfl = {
    .name = "FFL",
    .title = "Alien vs Predator FFL",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadFfl,
    .refusal = {kRfflFormat, kFflGames},
};

}  // namespace qrx::multiformat
