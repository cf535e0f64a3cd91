// The SAD audio bank of Black & White: chunks, one of them a sample table;
// numbered MPEG segments are joined into one entry.
#include <string>

#include "fixed_record.h"
#include "paths.h"
#include "reader.h"

namespace qrx::multiformat {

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


int32_t ReadSad(qrx::FileReader& file, const std::string& fileName) {
    const auto magic = ReadRecord<kSadMagicSize>(file);
    if (!BytesAt(magic, 0, kSadMagic)) return Refuse("no LiOnHeAd signature");

    SampleTable table;
    if (!FindSampleTable(file, table)) return Refuse("no sample table, or a chunk of negative size");
    if (!CountFitsFrom(file, table.position, table.count, kSadSampleSize)) {
        return RefuseCountFrom(file, table.position, table.count, kSadSampleSize);
    }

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
            qrx::AddEntry({.name = WithoutDrive(path), .offset = position, .size = size});
        }
    }
    // The joined segments are listed even when an ordinary sound follows the
    // last of them in the table; otherwise their data could not be reached.
    if (anySegment) {
        qrx::AddEntry({.name = JoinedSegmentName(fileName), .offset = segmentPosition, .size = segmentTotal});
    }
    return Listed(file, kSadFormat, kBackslash);
}

constexpr Slot kSlots[] = {{16, "*.sad", "Black & White (*.SAD)"}};
constexpr Extension kExtensions[] = {{"SAD"}};
constexpr Signature kSignatures[] = {{kSadMagic}};

}  // namespace

extern constexpr Format kSad = {
    .name = "SAD",
    .title = "Black & White SAD",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadSad,
    .refusal = {kSadFormat, kSadGames},
};

}  // namespace qrx::multiformat
