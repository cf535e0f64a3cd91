// The BAG sound archives of Emperor: Battle for Dune ("GABA"): a table of
// fixed-size records.
#include <string>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// BAG: magic, unread word, count, record size (always 64); records of name,
// position, size, unread word, sound type code, 16 unread bytes.
constexpr std::string_view kBagMagic = "GABA";
constexpr std::size_t kBagHeaderSize = 16;
constexpr std::size_t kBagCountOffset = 8;
constexpr std::size_t kBagRecordSizeOffset = 12;
constexpr std::size_t kBagRecordSize = 64;
constexpr std::size_t kBagNameWidth = 32;
constexpr std::size_t kBagPositionOffset = 32;
constexpr std::size_t kBagSizeOffset = 36;
constexpr std::size_t kBagTypeOffset = 44;
constexpr std::string_view kBagFormat = "BAG";
constexpr std::string_view kBagGames = "Emperor: Battle for Dune";

// Picks the extension from the record's sound type code; a code not listed here still gets a name,
// ending in "raw".
std::string_view BagTypeExtension(int32_t type) {
    switch (type) {
        case 2:
        case 6:
            return "w";
        case 12:
        case 28:
            return "cmp";
        case 37:
            return "mp3";
        default:
            return "raw";
    }
}

int32_t ReadBag(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kBagHeaderSize>(file);
    // The signature is tested here too, so a file that arrives by its extension alone is still
    // refused without it.
    if (!BytesAt(header, 0, kBagMagic)) return Refuse("no GABA signature");
    const int32_t recordSize = I32At(header, kBagRecordSizeOffset);
    // The loop below reads records of a fixed 64 bytes and never steps by the stored size, so any
    // other value would put every record after the first out of place.
    if (recordSize != static_cast<int32_t>(kBagRecordSize)) {
        return Refuse(Reason("record size ", recordSize, " is not 64"));
    }

    const int32_t count = I32At(header, kBagCountOffset);
    // Checked before the loop, so that a count the file cannot hold is refused before any entry is
    // queued.
    if (!CountFits(file, count, kBagRecordSize)) return RefuseCount(file, count, kBagRecordSize);
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kBagRecordSize>(file);
        std::string name = TextAt(record, 0, kBagNameWidth);
        // The extension is appended whatever the stored name looks like: "intro" with type 37
        // becomes "intro.mp3".
        name += '.';
        name += BagTypeExtension(I32At(record, kBagTypeOffset));
        // Position and size come straight from the record, so the table need not follow the order
        // of the data.
        qrx::AddEntry({.name = std::move(name),
                       .offset = I32At(record, kBagPositionOffset),
                       .size = I32At(record, kBagSizeOffset)});
    }
    return Listed(file, kBagFormat, "");
}

constexpr Slot kSlots[] = {{19, "*.bag;*.rfh", "Emperor: Battle for Dune (*.BAG;*.RFH)"}};
// claimedUnseen stays false, so with Deep set a BAG file needs the signature below. The slot's
// *.rfh is catalogue text only; this descriptor does not claim that extension.
constexpr Extension kExtensions[] = {{"BAG"}};
constexpr Signature kSignatures[] = {{kBagMagic}};

}  // namespace

// No extractor is set, so entries are copied out as plain byte ranges. extern gives the constant
// external linkage, which a namespace-scope constexpr would otherwise lack.
extern constexpr Format kBag = {
    .name = "BAG",
    .title = "Emperor BAG",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadBag,
    .refusal = {kBagFormat, kBagGames},
};

}  // namespace qrx::multiformat
