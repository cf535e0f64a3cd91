// GOB archives, two unrelated formats under one extension: the older one of
// Dark Forces (magic "GOB" 0x0A, a directory anywhere in the file) and the
// later one of Jedi Knight: Dark Forces 2 and Indiana Jones 3D (magic "GOB ",
// the directory right after the header). A refusal names both, as the GOB
// extension does.
#include <string>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// Dark Forces: magic and directory position; at the directory a count, then
// 21-byte records of data position, size and name.
constexpr std::string_view kDarkForcesMagic = "GOB\x0A";
constexpr std::size_t kDarkForcesHeaderSize = 8;
constexpr std::size_t kDarkForcesDirectoryOffset = 4;
constexpr std::size_t kDarkForcesRecordSize = 21;
constexpr std::size_t kDarkForcesNameOffset = 8;
constexpr std::size_t kDarkForcesNameWidth = 13;
constexpr std::string_view kDarkForcesFormat = "DGOB";

// Jedi Knight: magic, version, an unread word and the count, then 136-byte
// records of data position, size and a name with backslash folders.
constexpr std::string_view kJediKnightMagic = "GOB ";
constexpr std::size_t kJediKnightHeaderSize = 16;
constexpr std::size_t kJediKnightVersionOffset = 4;
constexpr std::size_t kJediKnightCountOffset = 12;
constexpr int32_t kJediKnightVersion = 20;
constexpr std::size_t kJediKnightRecordSize = 136;
constexpr std::size_t kJediKnightNameOffset = 8;
constexpr std::size_t kJediKnightNameWidth = 128;
constexpr std::string_view kJediKnightFormat = "GOB";

// Both records begin with the data position and the size.
constexpr std::size_t kPositionOffset = 0;
constexpr std::size_t kSizeOffset = 4;

// The texts of every GOB refusal.
constexpr Refusal kGobRefusal = {"GOB", "Dark Forces, Indiana Jones 3D, .."};

int32_t ReadDarkForcesGob(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kDarkForcesHeaderSize>(file);
    if (!BytesAt(header, 0, kDarkForcesMagic)) return Refuse("no GOB 0x0A signature");
    if (ReadPastEnd(file)) return Refuse("the header is cut short");

    // The count is the directory's first field: a directory too close to the
    // end to hold it belongs to a file cut short, not to an empty archive.
    file.Seek(I32At(header, kDarkForcesDirectoryOffset));
    const int32_t count = file.I32();
    if (!CountFits(file, count, kDarkForcesRecordSize)) return RefuseCount(file, count, kDarkForcesRecordSize);

    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kDarkForcesRecordSize>(file);
        qrx::AddEntry({.name = TextAt(record, kDarkForcesNameOffset, kDarkForcesNameWidth),
                       .offset = I32At(record, kPositionOffset),
                       .size = I32At(record, kSizeOffset)});
    }
    return Listed(file, kDarkForcesFormat, "");
}

int32_t ReadJediKnightGob(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kJediKnightHeaderSize>(file);
    if (!BytesAt(header, 0, kJediKnightMagic)) return Refuse("no \"GOB \" signature");
    const int32_t version = I32At(header, kJediKnightVersionOffset);
    if (version != kJediKnightVersion) return Refuse(Reason("version ", version, " is not 20"));

    const int32_t count = I32At(header, kJediKnightCountOffset);
    if (!CountFits(file, count, kJediKnightRecordSize)) return RefuseCount(file, count, kJediKnightRecordSize);

    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kJediKnightRecordSize>(file);
        qrx::AddEntry({.name = TextAt(record, kJediKnightNameOffset, kJediKnightNameWidth),
                       .offset = I32At(record, kPositionOffset),
                       .size = I32At(record, kSizeOffset)});
    }
    return Listed(file, kJediKnightFormat, kBackslash);
}

constexpr Slot kSlots[] = {
    {7, "*.gob", "Dark Forces (*.GOB)|Indiana Jones 3D (*.GOB)|Jedi Knight: Dark Forces 2 (*.GOB)"}};
constexpr Extension kExtensions[] = {{"GOB"}};
constexpr Signature kDarkForcesSignatures[] = {{kDarkForcesMagic}};
constexpr Signature kJediKnightSignatures[] = {{kJediKnightMagic}};

}  // namespace

extern constexpr Format kDarkForcesGob = {
    .name = "Dark Forces GOB",
    .title = "Dark Forces GOB",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kDarkForcesSignatures,
    .reader = ReadDarkForcesGob,
    .refusal = kGobRefusal,
};

extern constexpr Format kJediKnightGob = {
    .name = "Jedi Knight GOB",
    .title = "Jedi Knight GOB",
    .extensions = kExtensions,
    .signatures = kJediKnightSignatures,
    .reader = ReadJediKnightGob,
    .refusal = kGobRefusal,
};

}  // namespace qrx::multiformat
