// GOB archives, two unrelated formats under one extension: the older one of
// Dark Forces (magic "GOB" 0x0A, a directory anywhere in the file) and the
// later one of Jedi Knight: Dark Forces 2 and Indiana Jones 3D (magic "GOB ",
// the directory right after the header). Both continue on the archive that
// ReadFormat or the GOB dispatcher opened.
#include <string>

#include "fixed_record.h"
#include "formats.h"
#include "reader.h"

namespace mf {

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

// The texts the GOB dispatcher reports for either format.
constexpr std::string_view kGobErrorFormat = "GOB";
constexpr std::string_view kGobGames = "Dark Forces, Indiana Jones 3D, ..";

int32_t RefuseGob() { return Refuse(kGobErrorFormat, kGobGames); }

}  // namespace

int32_t ReadDarkForcesGob() {
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kDarkForcesHeaderSize>(file);
    if (!BytesAt(header, 0, kDarkForcesMagic) || ReadPastEnd()) return RefuseGob();

    // The count is the directory's first field: a directory too close to the
    // end to hold it belongs to a file cut short, not to an empty archive.
    file.Seek(I32At(header, kDarkForcesDirectoryOffset));
    const int32_t count = file.I32();
    if (!CountFits(count, kDarkForcesRecordSize)) return RefuseGob();

    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kDarkForcesRecordSize>(file);
        qrx::AddEntry(TextAt(record, kDarkForcesNameOffset, kDarkForcesNameWidth), 0, 0,
                      I32At(record, kPositionOffset), I32At(record, kSizeOffset));
    }
    return Listed(kDarkForcesFormat, "");
}

int32_t ReadJediKnightGob() {
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kJediKnightHeaderSize>(file);
    // A version other than 20 is refused with the dispatcher's texts on every
    // path, so a refusal found by signature describes itself as well.
    if (!BytesAt(header, 0, kJediKnightMagic) || I32At(header, kJediKnightVersionOffset) != kJediKnightVersion) {
        return RefuseGob();
    }

    const int32_t count = I32At(header, kJediKnightCountOffset);
    if (!CountFits(count, kJediKnightRecordSize)) return RefuseGob();

    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kJediKnightRecordSize>(file);
        qrx::AddEntry(TextAt(record, kJediKnightNameOffset, kJediKnightNameWidth), 0, 0,
                      I32At(record, kPositionOffset), I32At(record, kSizeOffset));
    }
    return Listed(kJediKnightFormat, kBackslash);
}

}  // namespace mf
