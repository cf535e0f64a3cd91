// Archives whose directories need more than a flat table: the Descent and
// Descent 2 HOG (magic "DHF", a chain of records each followed by its data)
// and its Descent 3 successor HOG2; the Conflict: Freespace and Freespace 2
// VP archive (records that open and close sub-directories); and the Earth
// Siege 2 VOL archive (a block of directory names, and entries whose sizes
// follow from the next entry's position).
#include <string>
#include <vector>

#include "fixed_record.h"
#include "formats.h"
#include "reader.h"

namespace mf {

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

// VP: magic, version, directory position, count; 44-byte records of data
// position, size, name and an unread word. Size 0 marks a directory record.
constexpr std::string_view kVpMagic = "VPVP";
constexpr std::size_t kVpHeaderSize = 16;
constexpr std::size_t kVpVersionOffset = 4;
constexpr std::size_t kVpDirectoryOffset = 8;
constexpr std::size_t kVpCountOffset = 12;
constexpr int32_t kVpVersion = 2;
constexpr std::size_t kVpRecordSize = 44;
constexpr std::size_t kVpPositionOffset = 0;
constexpr std::size_t kVpSizeOffset = 4;
constexpr std::size_t kVpNameOffset = 8;
constexpr std::size_t kVpNameWidth = 32;
constexpr std::string_view kVpParent = "..";
constexpr char kVpSeparator = '\\';
constexpr std::string_view kVpFormat = "VP";
constexpr std::string_view kVpGames = "Conflict Freespace, Freespace 2";

// A host receives at most this many bytes of a name; a deep VP path is cut
// there rather than copied whole into every entry below it.
constexpr std::size_t kLongestName = 255;

// VOL: magic, unread bytes, the length of the directory-name block at 10;
// after the block a count, an unread word and 18-byte records of name, type,
// directory index and data position.
constexpr std::string_view kVolMagic = "VOLN";
constexpr std::size_t kVolHeaderSize = 12;
constexpr std::size_t kVolBlockLengthOffset = 10;
constexpr int64_t kVolUnusedAfterCount = 4;
constexpr std::size_t kVolRecordSize = 18;
constexpr std::size_t kVolNameWidth = 12;
constexpr std::size_t kVolTypeOffset = 12;
constexpr std::size_t kVolDirectoryOffset = 13;
constexpr std::size_t kVolPositionOffset = 14;
constexpr std::string_view kVolFormat = "VOL";
constexpr std::string_view kVolGames = "Earth Siege 2";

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
        if (size < 0 || (position == kHogChainStart && ReadPastEnd())) return Refuse(kHogFormat, kHogGames);
        const int64_t data = position + static_cast<int64_t>(kHogRecordHeadSize);
        qrx::AddEntry(TextAt(head, 0, kHogNameWidth), 0, 0, data, size);
        position = data + size;
    }
    return Listed(kHogFormat, "");
}

int32_t ReadDescent3Hog(qrx::FileReader& file) {
    file.Seek(0);
    const auto header = ReadRecord<kHog2HeaderSize>(file);
    const int32_t count = I32At(header, kHog2CountOffset);
    if (!CountFits(count, kHog2RecordSize)) return Refuse(kHogFormat, kHogGames);

    // The header's data position is where the first entry's data begins.
    int64_t position = I32At(header, kHog2DataOffset);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kHog2RecordSize>(file);
        const int32_t size = I32At(record, kHog2SizeOffset);
        qrx::AddEntry(TextAt(record, 0, kHog2NameWidth), 0, 0, position, size);
        position += size;
    }
    return Listed(kHog2Format, "");
}

// ".." closes the innermost open sub-directory; with none open it changes nothing.
void CloseSubDirectory(std::string& path) {
    if (path.empty()) return;
    path.pop_back();
    const std::size_t last = path.rfind(kVpSeparator);
    path.erase(last == std::string::npos ? 0 : last + 1);
}

std::string VpEntryName(const std::string& path, const std::string& name) {
    std::string full = path.substr(0, kLongestName);
    full += name;
    if (full.size() > kLongestName) full.resize(kLongestName);
    return full;
}

// The texts of the block, each ended by a byte 0; a last text that the block
// cuts before its byte 0 keeps what lies inside the block.
std::vector<std::string> SplitNames(const std::vector<uint8_t>& block) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = start;
        while (end < block.size() && block[end] != 0) ++end;
        names.emplace_back(reinterpret_cast<const char*>(block.data() + start), end - start);
        start = end + 1;
    }
    return names;
}

}  // namespace

int32_t ReadHog(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto magic = ReadRecord<kMagicSize>(file);
    if (BytesAt(magic, 0, kHogMagic)) return ReadDescentHog(file);
    if (BytesAt(magic, 0, kHog2Magic)) return ReadDescent3Hog(file);
    return Refuse(kHogFormat, kHogGames);
}

int32_t ReadVp(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kVpHeaderSize>(file);
    if (!BytesAt(header, 0, kVpMagic) || I32At(header, kVpVersionOffset) != kVpVersion || ReadPastEnd()) {
        return Refuse(kVpFormat, kVpGames);
    }

    const int64_t directory = I32At(header, kVpDirectoryOffset);
    const int32_t count = I32At(header, kVpCountOffset);
    if (!CountFitsFrom(directory, count, kVpRecordSize)) return Refuse(kVpFormat, kVpGames);

    file.Seek(directory);
    std::string path;
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kVpRecordSize>(file);
        const int32_t size = I32At(record, kVpSizeOffset);
        const std::string name = TextAt(record, kVpNameOffset, kVpNameWidth);
        if (size != 0) {
            qrx::AddEntry(VpEntryName(path, name), 0, 0, I32At(record, kVpPositionOffset), size);
        } else if (name == kVpParent) {
            CloseSubDirectory(path);
        } else {
            path += name;
            path += kVpSeparator;
        }
    }
    return Listed(kVpFormat, kBackslash);
}

int32_t ReadVol(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    const int64_t fileSize = file.Size();
    file.Seek(0);
    const auto header = ReadRecord<kVolHeaderSize>(file);
    if (!BytesAt(header, 0, kVolMagic)) return Refuse(kVolFormat, kVolGames);

    const uint16_t blockLength = qrx::ReadLE<uint16_t>(header, kVolBlockLengthOffset);
    const std::vector<std::string> directories = SplitNames(file.ReadBytes(blockLength));

    file.Seek(static_cast<int64_t>(kVolHeaderSize) + blockLength);
    const uint16_t count = file.U16();
    file.Skip(kVolUnusedAfterCount);
    if (!CountFits(count, kVolRecordSize)) return Refuse(kVolFormat, kVolGames);

    // An entry's size is known once the next record's position has been read.
    std::string previousName;
    int32_t previousType = 0;
    int64_t previousPosition = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kVolRecordSize>(file);
        const uint8_t directory = record[kVolDirectoryOffset];
        // An index beyond the names read keeps only the record's own name.
        std::string name = directory < directories.size() ? directories[directory] : std::string();
        name += TextAt(record, 0, kVolNameWidth);
        const int64_t position = I32At(record, kVolPositionOffset);
        if (i > 0) qrx::AddEntry(previousName, previousType, 0, previousPosition, position - previousPosition);
        previousName = std::move(name);
        previousType = record[kVolTypeOffset];
        previousPosition = position;
    }
    if (count > 0) qrx::AddEntry(previousName, previousType, 0, previousPosition, fileSize - previousPosition);
    return Listed(kVolFormat, kBackslash);
}

}  // namespace mf
