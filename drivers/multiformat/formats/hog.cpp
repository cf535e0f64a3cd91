// The HOG archives of Descent and Descent 2 (magic "DHF", a chain of records
// each followed by its data) and of their successor Descent 3 (HOG2).
#include "fixed_record.h"
#include "percent.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

constexpr std::size_t kMagicSize = 4;

// HOG: after the three magic bytes, records of a 13-byte name and a size,
// each followed by its data.
constexpr std::string_view kHogMagic = "DHF";
constexpr int64_t kHogChainStart = 3;
constexpr std::size_t kHogRecordHeadSize = 17;
constexpr std::size_t kHogNameWidth = 13;
constexpr std::size_t kHogSizeOffset = 13;
constexpr std::string_view kHogFormat = "HOG";

// HOG2: count and first data position in a 68-byte header, then 48-byte
// records of name, an unread word, the size and another unread word.
constexpr std::string_view kHog2Magic = "HOG2";
constexpr std::size_t kHog2HeaderSize = 68;
constexpr std::size_t kHog2CountOffset = 4;
constexpr std::size_t kHog2DataOffset = 8;
constexpr std::size_t kHog2RecordSize = 48;
constexpr std::size_t kHog2NameWidth = 36;
constexpr std::size_t kHog2SizeOffset = 40;
constexpr std::string_view kHog2Format = "HOG2";

constexpr std::string_view kHogGames = "Descent, Descent 2, Descent 3";

int32_t ReadDescentHog(qrx::FileReader& file) {
    const int64_t fileSize = file.Size();
    int64_t position = kHogChainStart;
    // A file that is only the magic holds no record.
    while (position < fileSize) {
        qrx::ReportPercent(qrx::PercentOf(position, fileSize));
        file.Seek(position);
        const auto head = ReadRecord<kHogRecordHeadSize>(file);
        const int32_t size = I32At(head, kHogSizeOffset);
        // A negative size would walk the chain backwards, possibly for ever;
        // a first record cut short is a cut file, not an archive of one entry.
        if (size < 0) return Refuse(Reason("the record at ", position, " has size ", size));
        if (position == kHogChainStart && ReadPastEnd(file)) return Refuse("the first record is cut short");
        const int64_t data = position + static_cast<int64_t>(kHogRecordHeadSize);
        qrx::AddEntry({.name = TextAt(head, 0, kHogNameWidth), .offset = data, .size = size});
        position = data + size;
    }
    return Listed(file, kHogFormat, "");
}

int32_t ReadDescent3Hog(qrx::FileReader& file) {
    file.Seek(0);
    const auto header = ReadRecord<kHog2HeaderSize>(file);
    const int32_t count = I32At(header, kHog2CountOffset);
    if (!CountFits(file, count, kHog2RecordSize)) return RefuseCount(file, count, kHog2RecordSize);

    // The header's data position is where the first entry's data begins.
    int64_t position = I32At(header, kHog2DataOffset);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kHog2RecordSize>(file);
        const int32_t size = I32At(record, kHog2SizeOffset);
        qrx::AddEntry({.name = TextAt(record, 0, kHog2NameWidth), .offset = position, .size = size});
        position += size;
    }
    return Listed(file, kHog2Format, "");
}

int32_t ReadHog(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto magic = ReadRecord<kMagicSize>(file);
    if (BytesAt(magic, 0, kHogMagic)) return ReadDescentHog(file);
    if (BytesAt(magic, 0, kHog2Magic)) return ReadDescent3Hog(file);
    return Refuse("no DHF or HOG2 signature");
}

constexpr Slot kSlots[] = {{8, "*.hog;*.mn3", "Descent (*.HOG)|Descent 2 (*.HOG)|Descent 3 (*.HOG;*.MN3)"}};
constexpr Extension kExtensions[] = {{"HOG"}, {"MN3"}};
constexpr Signature kSignatures[] = {{kHog2Magic}, {kHogMagic}};

}  // namespace

extern constexpr Format kHog = {
    .name = "HOG",
    .title = "Descent HOG",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadHog,
    .refusal = {kHogFormat, kHogGames},
};

}  // namespace qrx::multiformat
