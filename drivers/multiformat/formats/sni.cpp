// MDK SNI sound archives: they open with their own length instead of a
// signature.
#include <string>

#include "fixed_record.h"
#include "paths.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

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

int32_t ReadSni(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kSniHeaderSize>(file);
    if (!IsSniHeader(header, file.Size())) {
        return Refuse(Reason("the stored length ", I32At(header, kSniLengthOffset), " is not the file's size (",
                             file.Size(), " bytes) less 4"));
    }

    const std::string extension = SniSoundExtension(TextAt(header, kSniOwnNameOffset, kSniOwnNameWidth));
    const int32_t count = I32At(header, kSniCountOffset);
    file.Seek(kSniHeaderSize);
    if (!CountFits(file, count, kSniRecordSize)) return RefuseCount(file, count, kSniRecordSize);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kSniRecordSize>(file);
        qrx::AddEntry({.name = TextAt(record, 0, kSniNameWidth) + extension,
                       .offset = int64_t{I32At(record, kSniPositionOffset)} + kSniDataBias,
                       .size = I32At(record, kSniSizeOffset)});
    }
    return Listed(file, kSniFormat, "");
}

constexpr Slot kSlots[] = {{36, "*.sni", "MDK (*.SNI)"}};
constexpr Extension kExtensions[] = {{"SNI", true}};

}  // namespace

extern constexpr Format kSni = {
    .name = "SNI",
    .title = "MDK SNI",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadSni,
    .refusal = {kSniFormat, kSniGames},
};

}  // namespace qrx::multiformat
