// The SYN archives of Breakneck, Excessive Speed and N.I.C.E.2 ("FNYS"): a
// table of fixed-size records.
#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// SYN: magic, count, 8 unread bytes; records of name, position, size.
constexpr std::string_view kSynMagic = "FNYS";
constexpr std::size_t kSynHeaderSize = 16;
constexpr std::size_t kSynCountOffset = 4;
// The name fills bytes 0 to 23, the position 24 to 27 and the size 28 to 31, which makes up the 32
// bytes without a gap.
constexpr std::size_t kSynRecordSize = 32;
constexpr std::size_t kSynNameWidth = 24;
constexpr std::size_t kSynPositionOffset = 24;
constexpr std::size_t kSynSizeOffset = 28;
constexpr std::string_view kSynFormat = "SYN";
constexpr std::string_view kSynGames = "Breakneck, N.I.C.E.2, ..";

bool IsSynHeader(const Record<kSynHeaderSize>& header) { return BytesAt(header, 0, kSynMagic); }

int32_t ReadSyn(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kSynHeaderSize>(file);
    // The signature is tested first, so bytes 4 to 7 of another kind of file are not taken for a
    // count.
    if (!IsSynHeader(header)) return Refuse("no FNYS signature");

    const int32_t count = I32At(header, kSynCountOffset);
    // A count that does not fit is refused here, before any entry is queued.
    if (!CountFits(file, count, kSynRecordSize)) return RefuseCount(file, count, kSynRecordSize);
    // The records follow the header directly and are read in sequence without a seek: record i
    // starts at byte 16 + 32 * i, so record 2 starts at 80.
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kSynRecordSize>(file);
        qrx::AddEntry({.name = TextAt(record, 0, kSynNameWidth),
                       .offset = I32At(record, kSynPositionOffset),
                       .size = I32At(record, kSynSizeOffset)});
    }
    return Listed(file, kSynFormat, "");
}

constexpr Slot kSlots[] = {{21, "*.syn", "Breakneck (*.SYN)|Excessive Speed (*.SYN)|N.I.C.E.2 (*.SYN)"}};
constexpr Extension kExtensions[] = {{"SYN"}};
// Shares kSynMagic with IsSynHeader, so the declared signature and the reader's own check cannot
// drift apart.
constexpr Signature kSignatures[] = {{kSynMagic}};

}  // namespace

extern constexpr Format kSyn = {
    .name = "SYN",
    .title = "Breakneck SYN",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadSyn,
    .refusal = {kSynFormat, kSynGames},
};

}  // namespace qrx::multiformat
