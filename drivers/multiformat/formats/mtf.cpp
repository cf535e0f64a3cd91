// Darkstone MTF archives: an entry count instead of a signature; entries are
// compressed or stored, and expanded on extraction.
#include <array>
#include <string>

#include "extract.h"
#include "fixed_record.h"
#include "mtf_decoder.h"
#include "percent.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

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

int32_t ReadMtf(qrx::FileReader& file, const std::string& /*fileName*/) {
    const int32_t count = static_cast<int32_t>(file.U32() & kMtfCountMask);
    if (count == 0) return Refuse("count 0");
    if (!CountFits(file, count, kMtfNameLengthSize + kMtfNumbersSize)) {
        return RefuseCount(file, count, kMtfNameLengthSize + kMtfNumbersSize);
    }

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
        if (ReadPastEnd(file)) return Refuse(Reason("record ", i, " runs past the end of the file"));
        qrx::AddEntry({.name = std::move(name),
                       .offset = I32At(numbers, kMtfPositionOffset),
                       .size = I32At(numbers, kMtfSizeOffset)});
    }
    return Listed(file, kMtfFormat, kBackslash, false, true);
}

bool ExtractMtf(const qrx::File& archive, int64_t offset, int64_t size, int32_t /*dataX*/, int32_t /*dataY*/,
                qrx::File& out) {
    std::array<uint8_t, kMtfHeadSize> head{};
    archive.ReadAt(offset, head.data(), head.size());
    if (IsMtfCompressed(head)) return ExpandMtfFile(archive, offset + static_cast<int64_t>(kMtfHeadSize), size, out);
    return CopyPlain(archive, offset, size, out);
}

constexpr Slot kSlots[] = {{20, "*.mtf", "Darkstone (*.MTF)"}};
constexpr Extension kExtensions[] = {{"MTF", true}};

}  // namespace

extern constexpr Format kMtf = {
    .name = "MTF",
    .title = "Darkstone MTF",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadMtf,
    .refusal = {kMtfFormat, kMtfGames},
    .extractor = ExtractMtf,
};

}  // namespace qrx::multiformat
