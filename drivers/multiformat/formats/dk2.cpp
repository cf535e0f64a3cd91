// The two archive formats of Dungeon Keeper 2 and Theme Park World, which
// share a catalogue line: the WAD data archive (magic "DWFB", fixed records
// pointing at names stored elsewhere in the file) and the SDT sound archive
// (no signature: a count and a table of record positions), whose entries are
// listed as ".mp2" sounds.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// WAD: magic, unread bytes, the count at 72, more unread bytes, then 40-byte
// records from 88.
constexpr std::string_view kWadMagic = "DWFB";
constexpr std::size_t kWadHeaderSize = 88;
constexpr std::size_t kWadCountOffset = 72;
constexpr std::size_t kWadRecordSize = 40;
constexpr std::size_t kWadNamePositionOffset = 4;
constexpr std::size_t kWadNameLengthOffset = 8;
constexpr std::size_t kWadDataPositionOffset = 12;
constexpr std::size_t kWadDataSizeOffset = 16;

constexpr std::string_view kWadFormat = "DWFB";
constexpr std::string_view kWadGames = "Dungeon Keeper 2, ..";

// SDT: a count, then the position of each entry's record; a 40-byte record
// of head length, data size and name precedes each sound.
constexpr std::size_t kSdtPointerSize = 4;
constexpr std::size_t kSdtRecordSize = 40;
constexpr std::size_t kSdtHeadLengthOffset = 0;
constexpr std::size_t kSdtDataSizeOffset = 4;
constexpr std::size_t kSdtNameOffset = 8;
constexpr std::size_t kSdtNameWidth = 16;
constexpr std::string_view kSdtExtension = ".mp2";

constexpr std::string_view kSdtFormat = "SDT";
constexpr std::string_view kSdtGames = "Dungeon Keeper 2";

std::string ReadStoredName(qrx::FileReader& file, int64_t position, int64_t length) {
    if (position < 0 || length <= 0) return {};
    file.Seek(position);
    const std::vector<uint8_t> bytes =
        file.ReadBytes(static_cast<std::size_t>(std::min<int64_t>(length, kLongestName)));
    return qrx::TrimAtNul(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The extension is the text after the last dot of the last path component.
std::string WithSoundExtension(const std::string& name) {
    const std::size_t separator = name.find_last_of("\\/:");
    const std::size_t componentStart = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot != std::string::npos && dot >= componentStart ? dot : name.size();
    return name.substr(0, stem) + std::string(kSdtExtension);
}


int32_t ReadDk2Wad(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kWadHeaderSize>(file);
    if (!BytesAt(header, 0, kWadMagic)) return Refuse("no DWFB signature");

    const int32_t count = I32At(header, kWadCountOffset);
    if (!CountFits(file, count, kWadRecordSize)) return RefuseCount(file, count, kWadRecordSize);

    // The whole directory is read first, so the reads of names elsewhere in
    // the file do not alternate with reads of the records.
    const std::vector<uint8_t> directory = file.ReadBytes(static_cast<std::size_t>(count) * kWadRecordSize);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const std::size_t at = static_cast<std::size_t>(i - 1) * kWadRecordSize;
        const auto record = std::span(directory).subspan(at, kWadRecordSize);
        std::string name =
            ReadStoredName(file, I32At(record, kWadNamePositionOffset), I32At(record, kWadNameLengthOffset));
        qrx::AddEntry({.name = std::move(name),
                       .offset = I32At(record, kWadDataPositionOffset),
                       .size = I32At(record, kWadDataSizeOffset)});
    }
    return Listed(file, kWadFormat, kBackslash);
}

int32_t ReadSdt(qrx::FileReader& file, const std::string& /*fileName*/) {
    const int32_t count = file.I32();
    if (count <= 0) return Refuse(Reason("count ", count, " is less than 1"));
    if (!CountFits(file, count, kSdtPointerSize)) return RefuseCount(file, count, kSdtPointerSize);

    // The record positions are read at once, so the reads of the records do
    // not alternate with reads of the positions.
    const std::vector<uint8_t> positions = file.ReadBytes(static_cast<std::size_t>(count) * kSdtPointerSize);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const int64_t position = qrx::ReadLE<int32_t>(positions, static_cast<std::size_t>(i - 1) * kSdtPointerSize);
        // A record outside the file would be the file layer's zeros.
        if (!CountFitsFrom(file, position, 1, kSdtRecordSize)) {
            return RefuseCountFrom(file, position, 1, kSdtRecordSize);
        }
        file.Seek(position);
        const auto record = ReadRecord<kSdtRecordSize>(file);
        qrx::AddEntry({.name = WithSoundExtension(TextAt(record, kSdtNameOffset, kSdtNameWidth)),
                       .offset = position + I32At(record, kSdtHeadLengthOffset),
                       .size = I32At(record, kSdtDataSizeOffset)});
    }
    return Listed(file, kSdtFormat, "");
}

constexpr Slot kSlots[] = {{10, "*.wad;*.sdt", "Dungeon Keeper 2 (*.WAD;*.SDT)|Theme Park World (*.WAD;*.SDT)"}};
constexpr Extension kWadExtensions[] = {{"WAD"}};
constexpr Signature kWadSignatures[] = {{kWadMagic}};
constexpr Extension kSdtExtensions[] = {{"SDT", true}};

}  // namespace

extern constexpr Format kDk2Wad = {
    .name = "Dungeon Keeper 2 WAD",
    .title = "Dungeon Keeper 2 WAD",
    .slots = kSlots,
    .extensions = kWadExtensions,
    .signatures = kWadSignatures,
    .reader = ReadDk2Wad,
    .refusal = {kWadFormat, kWadGames},
};

extern constexpr Format kSdt = {
    .name = "SDT",
    .title = "Dungeon Keeper 2 SDT sounds",
    .extensions = kSdtExtensions,
    .reader = ReadSdt,
    .refusal = {kSdtFormat, kSdtGames},
};

}  // namespace qrx::multiformat
