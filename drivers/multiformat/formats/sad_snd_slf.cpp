// Sound and data archives: the SAD audio bank of Black & White (chunks, one
// of them a sample table; numbered MPEG segments are joined into one entry),
// the SND sound archive of Heroes of Might & Magic 3 (a table of names split
// into base name and extension), and the SLF library of Jagged Alliance 2 (a
// path prefix in the header, the directory at the end of the file).
#include <string>

#include "fixed_record.h"
#include "formats.h"
#include "reader.h"

namespace mf {

namespace {

// SAD: magic, then chunks of a 32-byte name, a data size and the data.
constexpr std::string_view kSadMagic = "LiOnHeAd";
constexpr std::size_t kSadMagicSize = 8;
constexpr std::size_t kSadChunkHeadSize = 36;
constexpr std::size_t kSadChunkNameWidth = 32;
constexpr std::size_t kSadChunkSizeOffset = 32;
constexpr std::string_view kSadWaveChunk = "LHAudioWaveData";
constexpr std::string_view kSadTableChunk = "LHAudioBankSampleTable";
constexpr int64_t kSadTableSkip = 4;  // the table's records begin after 4 bytes

// SAD sample record: source path, unread words, size, position in the wave data.
constexpr std::size_t kSadSampleSize = 640;
constexpr std::size_t kSadPathWidth = 260;
constexpr std::size_t kSadSizeOffset = 268;
constexpr std::size_t kSadPositionOffset = 272;
constexpr std::string_view kSegmentPrefix = "SECT";
constexpr std::string_view kSegmentSuffix = ".MPG";
constexpr std::string_view kSegmentExtension = ".mpg";
constexpr std::string_view kDriveSuffix = ":\\";  // the second and third characters of C:\...

constexpr std::string_view kSadFormat = "SAD";
constexpr std::string_view kSadGames = "Black & White";

// SND: a count, then 48-byte records of a name field, data position and size.
constexpr int32_t kSndMostEntries = 10000;
constexpr std::size_t kSndRecordSize = 48;
constexpr std::size_t kSndNameWidth = 40;
constexpr std::size_t kSndPositionOffset = 40;
constexpr std::size_t kSndSizeOffset = 44;
constexpr std::string_view kSndFormat = "H3SND";
constexpr std::string_view kSndGames = "Heroes of Might & Magic 3";

// SLF: library name, path prefix, count, an unread word and a fixed 12-byte
// mark; 280-byte records of name, data position, size and unread bytes fill
// the end of the file.
constexpr std::size_t kSlfHeaderSize = 532;
constexpr std::size_t kSlfPrefixOffset = 256;
constexpr std::size_t kSlfPrefixWidth = 256;
constexpr std::size_t kSlfCountOffset = 512;
constexpr std::size_t kSlfMarkOffset = 520;
constexpr std::string_view kSlfMark{"\xFF\xFF\x00\x02\x01\x00\x00\x00\x00\x00\x00\x00", 12};
constexpr std::size_t kSlfRecordSize = 280;
constexpr std::size_t kSlfNameWidth = 256;
constexpr std::size_t kSlfPositionOffset = 256;
constexpr std::size_t kSlfSizeOffset = 260;
constexpr std::string_view kSlfFormat = "SLF";
constexpr std::string_view kSlfGames = "Jagged Alliance 2";

struct SampleTable {
    int64_t waveBase = 0;
    int64_t position = 0;
    int64_t count = 0;
};

// Walks the chunks to the end of the file or to a chunk without a name.
// False when a chunk's size is negative, which would walk backwards, and when
// the file ends inside a chunk before the sample table was found: a file cut
// short has lost its table, it does not hold an empty one.
bool FindSampleTable(qrx::FileReader& file, SampleTable& table) {
    const int64_t fileSize = file.Size();
    int64_t position = static_cast<int64_t>(kSadMagicSize);
    bool found = false;
    while (position < fileSize) {
        file.Seek(position);
        const auto head = ReadRecord<kSadChunkHeadSize>(file);
        if (ReadPastEnd(file)) return found;
        const std::string name = TextAt(head, 0, kSadChunkNameWidth);
        if (name.empty()) break;
        const int32_t size = I32At(head, kSadChunkSizeOffset);
        if (size < 0) return false;
        const int64_t data = position + static_cast<int64_t>(kSadChunkHeadSize);
        if (name == kSadWaveChunk) {
            table.waveBase = data;
        } else if (name == kSadTableChunk) {
            table.position = data + kSadTableSkip;
            table.count = size / static_cast<int64_t>(kSadSampleSize);
            found = true;
        }
        position = data + size;
    }
    return found || position <= fileSize;
}

bool IsMpegSegment(const std::string& path) {
    const std::string base = qrx::UpperAscii(qrx::BaseNameOf(path));
    return base.starts_with(kSegmentPrefix) && base.ends_with(kSegmentSuffix);
}

std::string WithoutDrive(const std::string& path) {
    return path.size() >= 3 && path.compare(1, kDriveSuffix.size(), kDriveSuffix) == 0 ? path.substr(3) : path;
}

// The archive's own name without folders, its extension replaced by ".mpg".
std::string JoinedSegmentName(const std::string& fileName) {
    const std::string base = qrx::BaseNameOf(fileName);
    const std::size_t dot = base.rfind('.');
    return base.substr(0, dot == std::string::npos ? base.size() : dot) + std::string(kSegmentExtension);
}

}  // namespace

int32_t ReadSad(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto magic = ReadRecord<kSadMagicSize>(file);
    if (!BytesAt(magic, 0, kSadMagic)) return Refuse(kSadFormat, kSadGames);

    SampleTable table;
    if (!FindSampleTable(file, table)) return Refuse(kSadFormat, kSadGames);
    if (!CountFitsFrom(table.position, table.count, kSadSampleSize)) return Refuse(kSadFormat, kSadGames);

    file.Seek(table.position);
    bool anySegment = false;
    int64_t segmentPosition = 0;
    int64_t segmentTotal = 0;
    for (int64_t i = 0; i < table.count; ++i) {
        const auto record = ReadRecord<kSadSampleSize>(file);
        const int32_t size = I32At(record, kSadSizeOffset);
        if (size <= 0) continue;
        const std::string path = TextAt(record, 0, kSadPathWidth);
        const int64_t position = table.waveBase + I32At(record, kSadPositionOffset);
        if (IsMpegSegment(path)) {
            if (!anySegment) segmentPosition = position;
            anySegment = true;
            segmentTotal += size;
        } else {
            qrx::AddEntry(WithoutDrive(path), 0, 0, position, size);
        }
    }
    // The joined segments are listed even when an ordinary sound follows the
    // last of them in the table; otherwise their data could not be reached.
    if (anySegment) qrx::AddEntry(JoinedSegmentName(fileName), 0, 0, segmentPosition, segmentTotal);
    return Listed(kSadFormat, kBackslash);
}

int32_t ReadSnd(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const int32_t count = file.I32();
    if (count > kSndMostEntries || !CountFits(count, kSndRecordSize)) return Refuse(kSndFormat, kSndGames);

    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kSndRecordSize>(file);
        // The field holds the base name, a byte 0, the extension and a byte 0.
        const std::string base = TextAt(record, 0, kSndNameWidth);
        const std::size_t extensionStart = base.size() + 1;
        const std::string extension =
            extensionStart < kSndNameWidth ? TextAt(record, extensionStart, kSndNameWidth - extensionStart) : "";
        qrx::AddEntry(base + "." + extension, 0, 0, I32At(record, kSndPositionOffset), I32At(record, kSndSizeOffset));
    }
    return Listed(kSndFormat, "");
}

int32_t ReadSlf(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    const int64_t fileSize = file.Size();
    file.Seek(0);
    const auto header = ReadRecord<kSlfHeaderSize>(file);
    if (!BytesAt(header, kSlfMarkOffset, kSlfMark)) return Refuse(kSlfFormat, kSlfGames);

    const std::string prefix = TextAt(header, kSlfPrefixOffset, kSlfPrefixWidth);
    const int32_t count = I32At(header, kSlfCountOffset);
    if (!CountFits(count, kSlfRecordSize)) return Refuse(kSlfFormat, kSlfGames);

    file.Seek(fileSize - int64_t{count} * static_cast<int64_t>(kSlfRecordSize));
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kSlfRecordSize>(file);
        qrx::AddEntry(prefix + TextAt(record, 0, kSlfNameWidth), 0, 0, I32At(record, kSlfPositionOffset),
                      I32At(record, kSlfSizeOffset));
    }
    return Listed(kSlfFormat, kBackslash);
}

}  // namespace mf
