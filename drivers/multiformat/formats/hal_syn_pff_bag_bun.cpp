// Archives that open with a four-letter signature and keep their directory as
// a table of fixed-size records:
// - Mortyr HAL ("APUK");
// - SYN of Breakneck, Excessive Speed and N.I.C.E.2 ("FNYS");
// - PFF of Comanche 4 and the Delta Force games ("PFF3", records of a stated size);
// - Emperor: Battle for Dune BAG sound archives ("GABA");
// - Monkey Island 3 BUN ("LB83", numbers big-endian).
#include <string>

#include "fixed_record.h"
#include "formats.h"
#include "reader.h"

namespace mf {

namespace {

// HAL: magic, count, 24 unread bytes; records of size, position, two words
// passed on as DataX and DataY, name.
constexpr std::string_view kHalMagic = "APUK";
constexpr std::size_t kHalHeaderSize = 32;
constexpr std::size_t kHalCountOffset = 4;
constexpr std::size_t kHalRecordSize = 32;
constexpr std::size_t kHalSizeOffset = 0;
constexpr std::size_t kHalPositionOffset = 4;
constexpr std::size_t kHalDataXOffset = 8;
constexpr std::size_t kHalDataYOffset = 12;
constexpr std::size_t kHalNameOffset = 16;
constexpr std::size_t kHalNameWidth = 16;
constexpr std::string_view kHalFormat = "HAL";
constexpr std::string_view kHalGames = "Mortyr";

// SYN: magic, count, 8 unread bytes; records of name, position, size.
constexpr std::string_view kSynMagic = "FNYS";
constexpr std::size_t kSynHeaderSize = 16;
constexpr std::size_t kSynCountOffset = 4;
constexpr std::size_t kSynRecordSize = 32;
constexpr std::size_t kSynNameWidth = 24;
constexpr std::size_t kSynPositionOffset = 24;
constexpr std::size_t kSynSizeOffset = 28;
constexpr std::string_view kSynFormat = "SYN";
constexpr std::string_view kSynGames = "Breakneck, N.I.C.E.2, ..";

// PFF: an unread word, magic, count, record size, directory position. Only
// the first 32 bytes of a record are read: unread word, position, size,
// unread word, name.
constexpr std::string_view kPffMagic = "PFF3";
constexpr std::size_t kPffHeaderSize = 20;
constexpr std::size_t kPffMagicOffset = 4;
constexpr std::size_t kPffCountOffset = 8;
constexpr std::size_t kPffRecordSizeOffset = 12;
constexpr std::size_t kPffDirectoryOffset = 16;
constexpr std::size_t kPffRecordUsed = 32;
constexpr std::size_t kPffPositionOffset = 4;
constexpr std::size_t kPffSizeOffset = 8;
constexpr std::size_t kPffNameOffset = 16;
constexpr std::size_t kPffNameWidth = 16;
constexpr std::string_view kPffFormat = "PFF3";
constexpr std::string_view kPffGames = "Comanche 4, Delta Force 1/2, Delta Force: Land Warrior, ..";

// BAG: magic, unread word, count, record size (always 64); records of name,
// position, size, unread word, sound type code, 16 unread bytes.
constexpr std::string_view kBagMagic = "GABA";
constexpr std::size_t kBagHeaderSize = 16;
constexpr std::size_t kBagCountOffset = 8;
constexpr std::size_t kBagRecordSizeOffset = 12;
constexpr std::size_t kBagRecordSize = 64;
constexpr std::size_t kBagNameWidth = 32;
constexpr std::size_t kBagPositionOffset = 32;
constexpr std::size_t kBagSizeOffset = 36;
constexpr std::size_t kBagTypeOffset = 44;
constexpr std::string_view kBagFormat = "BAG";
constexpr std::string_view kBagGames = "Emperor: Battle for Dune";

// BUN: magic, then big-endian directory position, count and an unread word;
// records of name, extension, big-endian position and size.
constexpr std::string_view kBunMagic = "LB83";
constexpr std::size_t kBunHeaderSize = 16;
constexpr std::size_t kBunDirectoryOffset = 4;
constexpr std::size_t kBunCountOffset = 8;
constexpr std::size_t kBunRecordSize = 20;
constexpr std::size_t kBunNameWidth = 8;
constexpr std::size_t kBunExtensionOffset = 8;
constexpr std::size_t kBunExtensionWidth = 4;
constexpr std::size_t kBunPositionOffset = 12;
constexpr std::size_t kBunSizeOffset = 16;
constexpr std::string_view kBunFormat = "BUN";
constexpr std::string_view kBunGames = "Monkey Island 3";

bool IsHalHeader(const Record<kHalHeaderSize>& header) { return BytesAt(header, 0, kHalMagic); }
bool IsSynHeader(const Record<kSynHeaderSize>& header) { return BytesAt(header, 0, kSynMagic); }
bool IsPffHeader(const Record<kPffHeaderSize>& header) {
    return BytesAt(header, kPffMagicOffset, kPffMagic) &&
           I32At(header, kPffRecordSizeOffset) >= static_cast<int32_t>(kPffRecordUsed);
}
bool IsBagHeader(const Record<kBagHeaderSize>& header) {
    return BytesAt(header, 0, kBagMagic) && I32At(header, kBagRecordSizeOffset) == static_cast<int32_t>(kBagRecordSize);
}
bool IsBunHeader(const Record<kBunHeaderSize>& header) { return BytesAt(header, 0, kBunMagic); }

// count records of stride bytes from directory, of which the last needs only
// its first used bytes, all inside the file.
bool StridedRecordsFit(int64_t directory, int64_t count, int64_t stride, int64_t used, int64_t fileSize) {
    if (count < 0 || directory < 0 || directory > fileSize) return false;
    if (count == 0) return true;
    if (directory > fileSize - used) return false;
    return count - 1 <= (fileSize - directory - used) / stride;
}

std::string_view BagTypeExtension(int32_t type) {
    switch (type) {
        case 2:
        case 6:
            return "w";
        case 12:
        case 28:
            return "cmp";
        case 37:
            return "mp3";
        default:
            return "raw";
    }
}

}  // namespace

int32_t ReadHal(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kHalHeaderSize>(file);
    if (!IsHalHeader(header)) return Refuse(kHalFormat, kHalGames);

    const int32_t count = I32At(header, kHalCountOffset);
    if (!CountFits(count, kHalRecordSize)) return Refuse(kHalFormat, kHalGames);
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kHalRecordSize>(file);
        qrx::AddEntry(TextAt(record, kHalNameOffset, kHalNameWidth), I32At(record, kHalDataXOffset),
                      I32At(record, kHalDataYOffset), I32At(record, kHalPositionOffset), I32At(record, kHalSizeOffset));
    }
    return Listed(kHalFormat, "");
}

int32_t ReadSyn(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kSynHeaderSize>(file);
    if (!IsSynHeader(header)) return Refuse(kSynFormat, kSynGames);

    const int32_t count = I32At(header, kSynCountOffset);
    if (!CountFits(count, kSynRecordSize)) return Refuse(kSynFormat, kSynGames);
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kSynRecordSize>(file);
        qrx::AddEntry(TextAt(record, 0, kSynNameWidth), 0, 0, I32At(record, kSynPositionOffset),
                      I32At(record, kSynSizeOffset));
    }
    return Listed(kSynFormat, "");
}

int32_t ReadPff(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kPffHeaderSize>(file);
    if (!IsPffHeader(header) || ReadPastEnd()) return Refuse(kPffFormat, kPffGames);

    const int32_t count = I32At(header, kPffCountOffset);
    const int64_t stride = I32At(header, kPffRecordSizeOffset);
    const int64_t directory = I32At(header, kPffDirectoryOffset);
    if (!StridedRecordsFit(directory, count, stride, kPffRecordUsed, file.Size())) return Refuse(kPffFormat, kPffGames);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        file.Seek(directory + (i - 1) * stride);
        const auto record = ReadRecord<kPffRecordUsed>(file);
        qrx::AddEntry(TextAt(record, kPffNameOffset, kPffNameWidth), 0, 0, I32At(record, kPffPositionOffset),
                      I32At(record, kPffSizeOffset));
    }
    return Listed(kPffFormat, "");
}

int32_t ReadBag(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kBagHeaderSize>(file);
    if (!IsBagHeader(header)) return Refuse(kBagFormat, kBagGames);

    const int32_t count = I32At(header, kBagCountOffset);
    if (!CountFits(count, kBagRecordSize)) return Refuse(kBagFormat, kBagGames);
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kBagRecordSize>(file);
        std::string name = TextAt(record, 0, kBagNameWidth);
        name += '.';
        name += BagTypeExtension(I32At(record, kBagTypeOffset));
        qrx::AddEntry(std::move(name), 0, 0, I32At(record, kBagPositionOffset), I32At(record, kBagSizeOffset));
    }
    return Listed(kBagFormat, "");
}

int32_t ReadBun(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kBunHeaderSize>(file);
    if (!IsBunHeader(header) || ReadPastEnd()) return Refuse(kBunFormat, kBunGames);

    const int64_t directory = static_cast<uint32_t>(BigEndianI32At(header, kBunDirectoryOffset));
    const int32_t count = BigEndianI32At(header, kBunCountOffset);
    if (!CountFitsFrom(directory, count, kBunRecordSize)) return Refuse(kBunFormat, kBunGames);
    file.Seek(directory);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kBunRecordSize>(file);
        // The dot stays even when the extension is empty.
        std::string name = TextAt(record, 0, kBunNameWidth);
        name += '.';
        name += TextAt(record, kBunExtensionOffset, kBunExtensionWidth);
        qrx::AddEntry(std::move(name), 0, 0, BigEndianI32At(record, kBunPositionOffset),
                      BigEndianI32At(record, kBunSizeOffset));
    }
    return Listed(kBunFormat, "");
}

}  // namespace mf
