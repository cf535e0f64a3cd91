// The HAL archives of Mortyr ("APUK"): a table of fixed-size records.
#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// HAL: magic, count, 24 unread bytes; records of size, position, two words
// passed on as DataX and DataY, name.
constexpr std::string_view kHalMagic = "APUK";
// ReadHal never seeks, so the table must begin right after these bytes: 4 of magic, 4 of count, 24
// unread. A wrong size would shift every record.
constexpr std::size_t kHalHeaderSize = 32;
constexpr std::size_t kHalCountOffset = 4;
constexpr std::size_t kHalRecordSize = 32;
constexpr std::size_t kHalSizeOffset = 0;
constexpr std::size_t kHalPositionOffset = 4;
constexpr std::size_t kHalDataXOffset = 8;
constexpr std::size_t kHalDataYOffset = 12;
constexpr std::size_t kHalNameOffset = 16;
// Offset 16 plus width 16 gives 32, so the name field ends exactly where the record does.
constexpr std::size_t kHalNameWidth = 16;
constexpr std::string_view kHalFormat = "HAL";
constexpr std::string_view kHalGames = "Mortyr";

bool IsHalHeader(const Record<kHalHeaderSize>& header) { return BytesAt(header, 0, kHalMagic); }

int32_t ReadHal(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kHalHeaderSize>(file);
    if (!IsHalHeader(header)) return Refuse("no APUK signature");

    const int32_t count = I32At(header, kHalCountOffset);
    // Checked before the loop, so a refused count adds no entries.
    if (!CountFits(file, count, kHalRecordSize)) return RefuseCount(file, count, kHalRecordSize);
    for (int32_t i = 0; i < count; ++i) {
        // With the header at 0, records 0, 1 and 2 are read from 32, 64 and 96.
        const auto record = ReadRecord<kHalRecordSize>(file);
        // The position comes from the record, not from a running sum, so table order need not
        // match data order.
        qrx::AddEntry({.name = TextAt(record, kHalNameOffset, kHalNameWidth),
                       .offset = I32At(record, kHalPositionOffset),
                       .size = I32At(record, kHalSizeOffset),
                       .dataX = I32At(record, kHalDataXOffset),
                       .dataY = I32At(record, kHalDataYOffset)});
    }
    return Listed(file, kHalFormat, "");
}

constexpr Slot kSlots[] = {{25, "*.hal", "Mortyr (*.HAL)"}};
constexpr Extension kExtensions[] = {{"HAL"}};
// Shares its constant with IsHalHeader, which keeps both in step.
constexpr Signature kSignatures[] = {{kHalMagic}};

}  // namespace

// Without extern, a namespace-scope constexpr object would have internal linkage.
extern constexpr Format kHal = {
    .name = "HAL",
    .title = "Mortyr HAL",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadHal,
    .refusal = {kHalFormat, kHalGames},
};

}  // namespace qrx::multiformat
