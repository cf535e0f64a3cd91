// The DRS resource file of Age of Empires 2: Age of Kings: a table of tables
// of numbered entries, each named by its number and its first bytes.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// DRS: the Ensemble text, unread bytes, the number of tables at 56, then from
// 64 one 12-byte record per table (type, table position, entry count); each
// table holds 12-byte records of entry number, data position and size.
constexpr std::string_view kDrsCopyright = "Copyright (c) 1997 Ensemble Studios.";
constexpr std::size_t kDrsHeaderSize = 64;
constexpr std::size_t kDrsTableCountOffset = 56;
constexpr int64_t kDrsTablesStart = 64;
constexpr std::size_t kDrsTableRecordSize = 12;
constexpr std::size_t kDrsTablePositionOffset = 4;
constexpr std::size_t kDrsTableEntriesOffset = 8;
constexpr std::size_t kDrsRecordSize = 12;
constexpr std::size_t kDrsNumberOffset = 0;
constexpr std::size_t kDrsPositionOffset = 4;
constexpr std::size_t kDrsSizeOffset = 8;
constexpr std::size_t kDrsNameDigits = 10;
constexpr std::string_view kDrsFormat = "DRS";
constexpr std::string_view kDrsGames = "Age of Empires 2: Age of Kings";

// The first bytes of an entry's data tell its kind; a RIFF file is a wave
// when bytes 8 to 11 say so.
constexpr std::string_view kSlpMagic = "2.0N";
constexpr std::string_view kRiffMagic = "RIFF";
constexpr std::string_view kWaveMagic = "WAVE";
constexpr std::size_t kRiffKindOffset = 8;

// Reads the first bytes straight from the file, so that the buffered reads
// of the table are not disturbed (bytes past the end count as 0).
std::string DrsExtension(const qrx::File& file, int64_t position) {
    Record<kRiffKindOffset + kWaveMagic.size()> head{};
    file.ReadAt(position, head.data(), head.size());
    if (BytesAt(head, 0, kSlpMagic)) return ".slp";
    if (!BytesAt(head, 0, kRiffMagic)) return ".txt";
    return BytesAt(head, kRiffKindOffset, kWaveMagic) ? ".wav" : ".raw";
}

// The number with leading zeros to ten digits, the last ten of a longer one.
std::string DrsNumber(int32_t number) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%010d", number);
    const std::string_view text = digits;
    return std::string(text.substr(text.size() - kDrsNameDigits));
}


int32_t ReadDrs(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kDrsHeaderSize>(file);
    if (!BytesAt(header, 0, kDrsCopyright)) return Refuse("no Ensemble Studios copyright text");

    // Writers that leave the number of tables at 0 still fill in the first
    // table record, which has always been read.
    const int32_t storedTables = I32At(header, kDrsTableCountOffset);
    const int32_t tableCount = storedTables == 0 ? 1 : storedTables;
    if (ReadPastEnd(file)) return Refuse("the header is cut short");
    if (!CountFitsFrom(file, kDrsTablesStart, tableCount, kDrsTableRecordSize)) {
        return RefuseCountFrom(file, kDrsTablesStart, tableCount, kDrsTableRecordSize);
    }
    const std::vector<uint8_t> tableRecords =
        file.ReadBytes(static_cast<std::size_t>(tableCount) * kDrsTableRecordSize);

    // Each table is bounded by the file, and all of them together too, so
    // overlapping tables cannot list more entries than the file has records.
    struct Table {
        int64_t position;
        int32_t count;
    };
    std::vector<Table> tables;
    int64_t total = 0;
    for (int32_t t = 0; t < tableCount; ++t) {
        const auto record = std::span(tableRecords).subspan(static_cast<std::size_t>(t) * kDrsTableRecordSize,
                                                            kDrsTableRecordSize);
        const Table table{I32At(record, kDrsTablePositionOffset), I32At(record, kDrsTableEntriesOffset)};
        if (!CountFitsFrom(file, table.position, table.count, kDrsRecordSize)) {
            return RefuseCountFrom(file, table.position, table.count, kDrsRecordSize);
        }
        if (table.count > file.Size() / static_cast<int64_t>(kDrsRecordSize) - total) {
            return Refuse(
                Reason("the tables together claim more records than the file's ", file.Size(), " bytes hold"));
        }
        total += table.count;
        tables.push_back(table);
    }

    int64_t done = 0;
    for (const Table& table : tables) {
        file.Seek(table.position);
        for (int32_t i = 0; i < table.count; ++i) {
            ProgressEach(++done, total);
            const auto record = ReadRecord<kDrsRecordSize>(file);
            const int32_t position = I32At(record, kDrsPositionOffset);
            qrx::AddEntry({.name = DrsNumber(I32At(record, kDrsNumberOffset)) + DrsExtension(file.file(), position),
                           .offset = position,
                           .size = I32At(record, kDrsSizeOffset)});
        }
    }
    return Listed(file, kDrsFormat, "");
}

constexpr Slot kSlots[] = {{5, "*.drs", "Age of Empires 2: Age of Kings (*.DRS)"}};
constexpr Extension kExtensions[] = {{"DRS"}};
constexpr Signature kSignatures[] = {{kDrsCopyright}};

}  // namespace

extern constexpr Format kDrs = {
    .name = "DRS",
    .title = "Age of Empires DRS",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadDrs,
    .refusal = {kDrsFormat, kDrsGames},
};

}  // namespace qrx::multiformat
