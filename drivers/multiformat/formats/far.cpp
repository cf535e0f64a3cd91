// The FAR archives of The Sims: length-prefixed relative paths in a directory
// at the end.
#include <string>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// FAR header: "FAR!" "byAZ", an unread version, the directory position.
constexpr std::string_view kFarMagic = "FAR!";
constexpr std::string_view kFarMagicTail = "byAZ";
constexpr std::size_t kFarHeaderSize = 16;
constexpr std::size_t kFarMagicTailOffset = 4;
constexpr std::size_t kFarDirectoryOffset = 12;
// Directory: a count, then per entry three words and a length-prefixed name.
constexpr int64_t kFarCountSize = 4;
constexpr std::size_t kFarRecordNumbersSize = 12;
constexpr std::size_t kFarSizeOffset = 0;
constexpr std::size_t kFarPositionOffset = 8;
constexpr int64_t kFarNameLengthSize = 4;

constexpr std::string_view kFarFormat = "FAR";
constexpr std::string_view kFarGames = "The Sims";

bool IsFarHeader(const Record<kFarHeaderSize>& header) {
    return BytesAt(header, 0, kFarMagic) || BytesAt(header, kFarMagicTailOffset, kFarMagicTail);
}


int32_t ReadFar(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kFarHeaderSize>(file);
    if (!IsFarHeader(header)) return Refuse("no FAR!byAZ signature");
    if (ReadPastEnd(file)) return Refuse("the header is cut short");

    const int64_t directory = I32At(header, kFarDirectoryOffset);
    if (directory < 0 || directory > file.Size() - kFarCountSize) {
        return Refuse(Reason("directory at ", directory, " lies past the end of the file (", file.Size(), " bytes)"));
    }
    file.Seek(directory);
    const int32_t count = file.I32();
    if (!CountFits(file, count, kFarRecordNumbersSize + kFarNameLengthSize)) {
        return RefuseCount(file, count, kFarRecordNumbersSize + kFarNameLengthSize);
    }

    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto numbers = ReadRecord<kFarRecordNumbersSize>(file);
        std::string name = qrx::ReadDwordText(file);
        // A name running past the end of the file means the directory is cut.
        if (ReadPastEnd(file)) return Refuse(Reason("record ", i, " runs past the end of the file"));
        qrx::AddEntry({.name = std::move(name),
                       .offset = I32At(numbers, kFarPositionOffset),
                       .size = I32At(numbers, kFarSizeOffset)});
    }
    return Listed(file, kFarFormat, kBackslash);
}

constexpr Slot kSlots[] = {{15, "*.far", "The Sims (*.FAR)"}};
constexpr Extension kExtensions[] = {{"FAR"}};
constexpr Signature kSignatures[] = {{kFarMagic}};

}  // namespace

extern constexpr Format kFar = {
    .name = "FAR",
    .title = "The Sims FAR",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadFar,
    .refusal = {kFarFormat, kFarGames},
};

}  // namespace qrx::multiformat
