// Archives that open with their entry count (or their own length) instead of
// a signature, so that the count is at best tested for plausibility:
// - Nascar Racing DAT;
// - Terminal Velocity POD;
// - Moto Racer BKF;
// - MDK SNI sound archives;
// - Darkstone MTF (entries compressed or stored, expanded on extraction).
#include <algorithm>
#include <string>

#include "fixed_record.h"
#include "formats.h"
#include "reader.h"

namespace mf {

namespace {

// DAT: a 16-bit count, then records of an unread half-word, size, an unread
// word, name and position.
constexpr int32_t kDatMaxCount = 1000;
constexpr std::size_t kDatRecordSize = 27;
constexpr std::size_t kDatSizeOffset = 2;
constexpr std::size_t kDatNameOffset = 10;
constexpr std::size_t kDatNameWidth = 13;
constexpr std::size_t kDatPositionOffset = 23;
constexpr std::string_view kDatFormat = "DAT";
constexpr std::string_view kDatGames = "Nascar Racing";

// POD: count and 80 unread bytes; records of name, size, position.
constexpr std::size_t kPodHeaderSize = 84;
constexpr std::size_t kPodCountOffset = 0;
constexpr std::size_t kPodRecordSize = 40;
constexpr std::size_t kPodNameWidth = 32;
constexpr std::size_t kPodSizeOffset = 32;
constexpr std::size_t kPodPositionOffset = 36;
constexpr std::string_view kPodFormat = "POD";
constexpr std::string_view kPodGames = "Terminal Velocity";

// BKF: count, then records of name, position, size.
constexpr std::size_t kBkfRecordSize = 44;
constexpr std::size_t kBkfNameWidth = 36;
constexpr std::size_t kBkfPositionOffset = 36;
constexpr std::size_t kBkfSizeOffset = 40;
constexpr std::string_view kBkfFormat = "BKF";
constexpr std::string_view kBkfGames = "Moto Racer";

// SNI: the file's length minus 4, the archive's own name, an unread word,
// the count; records of name, an unread word, position P, size. An entry's
// data begin 4 bytes after P.
constexpr std::size_t kSniHeaderSize = 24;
constexpr std::size_t kSniLengthOffset = 0;
constexpr int64_t kSniLengthBias = 4;
constexpr std::size_t kSniOwnNameOffset = 4;
constexpr std::size_t kSniOwnNameWidth = 12;
constexpr std::size_t kSniCountOffset = 20;
constexpr std::size_t kSniRecordSize = 24;
constexpr std::size_t kSniNameWidth = 12;
constexpr std::size_t kSniPositionOffset = 16;
constexpr std::size_t kSniSizeOffset = 20;
constexpr int64_t kSniDataBias = 4;
constexpr std::string_view kSniSoundExtension = ".SND";
constexpr std::string_view kSniWaveExtension = ".WAV";
constexpr std::string_view kSniFormat = "SNI";
constexpr std::string_view kSniGames = "MDK";

// MTF: the low 16 bits of the first word count the records; each record is
// a length-prefixed name, position and size.
constexpr uint32_t kMtfCountMask = 0xFFFF;
constexpr int64_t kMtfNameLengthSize = 4;
constexpr std::size_t kMtfNumbersSize = 8;
constexpr std::size_t kMtfPositionOffset = 0;
constexpr std::size_t kMtfSizeOffset = 4;
constexpr uint8_t kMtfProgressStep = 5;
constexpr std::string_view kMtfFormat = "MTF";
constexpr std::string_view kMtfGames = "Darkstone";

bool IsPlausibleDatCount(int32_t count) { return count > 0 && count <= kDatMaxCount; }

bool IsSniHeader(const Record<kSniHeaderSize>& header, int64_t fileSize) {
    return I32At(header, kSniLengthOffset) == fileSize - kSniLengthBias;
}

// The archive's own extension, dot included and upper-cased; sounds stored
// in a .SND archive are wave files.
std::string SniSoundExtension(const std::string& ownName) {
    const std::string base = qrx::BaseNameOf(ownName);
    const auto dot = base.rfind('.');
    if (dot == std::string::npos) return {};
    const std::string extension = qrx::UpperAscii(std::string_view(base).substr(dot));
    return extension == kSniSoundExtension ? std::string(kSniWaveExtension) : extension;
}

}  // namespace

int32_t ReadDat(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const int32_t count = file.U16();
    if (!IsPlausibleDatCount(count) || !CountFits(count, kDatRecordSize)) return Refuse(kDatFormat, kDatGames);
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kDatRecordSize>(file);
        qrx::AddEntry(TextAt(record, kDatNameOffset, kDatNameWidth), 0, 0, I32At(record, kDatPositionOffset),
                      I32At(record, kDatSizeOffset));
    }
    return Listed(kDatFormat, "");
}

int32_t ReadPod(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kPodHeaderSize>(file);
    const int32_t count = I32At(header, kPodCountOffset);
    if (count < 1 || !CountFits(count, kPodRecordSize)) return Refuse(kPodFormat, kPodGames);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kPodRecordSize>(file);
        qrx::AddEntry(TextAt(record, 0, kPodNameWidth), 0, 0, I32At(record, kPodPositionOffset),
                      I32At(record, kPodSizeOffset));
    }
    return Listed(kPodFormat, kBackslash);
}

int32_t ReadBkf(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    // BKF files have nothing else to refuse them by: list the records the
    // file holds, as long as it holds its count and the first record claimed.
    const int32_t storedCount = file.I32();
    const int64_t count = std::clamp<int64_t>(storedCount, 0, file.Remaining() / kBkfRecordSize);
    if (ReadPastEnd() || (storedCount > 0 && count == 0)) return Refuse(kBkfFormat, kBkfGames);
    for (int64_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kBkfRecordSize>(file);
        qrx::AddEntry(TextAt(record, 0, kBkfNameWidth), 0, 0, I32At(record, kBkfPositionOffset),
                      I32At(record, kBkfSizeOffset));
    }
    return Listed(kBkfFormat, kBackslash);
}

int32_t ReadSni(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kSniHeaderSize>(file);
    if (!IsSniHeader(header, file.Size())) return Refuse(kSniFormat, kSniGames);

    const std::string extension = SniSoundExtension(TextAt(header, kSniOwnNameOffset, kSniOwnNameWidth));
    const int32_t count = I32At(header, kSniCountOffset);
    file.Seek(kSniHeaderSize);
    if (!CountFits(count, kSniRecordSize)) return Refuse(kSniFormat, kSniGames);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kSniRecordSize>(file);
        qrx::AddEntry(TextAt(record, 0, kSniNameWidth) + extension, 0, 0,
                      int64_t{I32At(record, kSniPositionOffset)} + kSniDataBias, I32At(record, kSniSizeOffset));
    }
    return Listed(kSniFormat, "");
}

int32_t ReadMtf(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const int32_t count = static_cast<int32_t>(file.U32() & kMtfCountMask);
    if (count == 0 || !CountFits(count, kMtfNameLengthSize + kMtfNumbersSize)) return Refuse(kMtfFormat, kMtfGames);

    uint8_t lastPercent = 0;
    for (int32_t i = 1; i <= count; ++i) {
        const uint8_t percent = qrx::PercentOf(i, count);
        if (percent >= lastPercent + kMtfProgressStep) {
            qrx::ReportPercent(percent);
            lastPercent = percent;
        }
        std::string name = qrx::ReadDwordText(file);
        const auto numbers = ReadRecord<kMtfNumbersSize>(file);
        // A name running past the end of the file means the directory is cut.
        if (file.Tell() > file.Size()) return Refuse(kMtfFormat, kMtfGames);
        qrx::AddEntry(std::move(name), 0, 0, I32At(numbers, kMtfPositionOffset), I32At(numbers, kMtfSizeOffset));
    }
    return Listed(kMtfFormat, kBackslash, false, true);
}

}  // namespace mf
