// Archives with a fixed directory table: the DRS resource file of Age of
// Empires 2: Age of Kings (numbered entries, named by their first bytes), the
// FFL files of Alien vs Predator (the "RFFL" archive, and COMMON.FFL, a chain
// of records), and the RES file of Evil Islands (names kept in a block at the
// end of the file).
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "fixed_record.h"
#include "formats.h"
#include "reader.h"

namespace mf {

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

// RFFL: magic, an unread word, the count, unread bytes, then records of data
// position, size and a NUL-ended name padded to a multiple of four bytes.
constexpr std::string_view kRfflMagic = "RFFL";
constexpr std::size_t kRfflHeaderSize = 20;
constexpr std::size_t kRfflCountOffset = 8;
constexpr int64_t kRfflRecordHeadSize = 8;
constexpr int64_t kRfflNameAlignment = 4;
constexpr int64_t kRfflSmallestRecord = kRfflRecordHeadSize + kRfflNameAlignment;
constexpr std::string_view kRfflFormat = "RFFL";
constexpr std::string_view kFflGames = "Alien vs Predator";

// COMMON.FFL: records of a marker, a NUL-ended name, an unread word and the
// data size, then the data; the marker 0xFFFF ends the chain.
constexpr std::string_view kCommonFflName = "COMMON.FFL";
constexpr uint16_t kCommonFflEnd = 0xFFFF;
constexpr int64_t kCommonFflUnused = 4;
constexpr int64_t kCommonFflFieldsSize = 8;  // the unread word and the size belong to the entry
constexpr std::string_view kCommonFflFormat = "CFFL";
constexpr std::string_view kCommonFflErrorFormat = "FFL";

// RES: magic, count, table position, length of the name block at the end of
// the file; 22-byte records of an unread word, size, data position, an
// unread word, name length and name position inside the block.
constexpr std::string_view kResMagic = "\x3C\xE2\x9C\x01";
constexpr std::size_t kResHeaderSize = 16;
constexpr std::size_t kResCountOffset = 4;
constexpr std::size_t kResTableOffset = 8;
constexpr std::size_t kResBlockLengthOffset = 12;
constexpr std::size_t kResRecordSize = 22;
constexpr std::size_t kResSizeOffset = 4;
constexpr std::size_t kResPositionOffset = 8;
constexpr std::size_t kResNameLengthOffset = 16;
constexpr std::size_t kResNamePositionOffset = 18;
constexpr std::string_view kResFormat = "EIRES";
constexpr std::string_view kResGames = "Evil Islands";

// A host receives at most this many bytes of a name, so no more is copied.
constexpr std::size_t kLongestName = 255;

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

int32_t ReadCommonFfl(qrx::FileReader& file) {
    file.Seek(0);
    uint16_t marker = file.U16();
    int32_t count = 0;
    while (marker != kCommonFflEnd && !file.AtEnd()) {
        std::string name = qrx::TrimAtNul(qrx::ReadNulText(file));
        const int64_t position = file.Tell();
        file.Skip(kCommonFflUnused);
        const int32_t size = file.I32();
        // A negative size would walk the chain backwards, possibly for ever;
        // a first record cut short is a cut file, not an archive of one entry.
        if (size < 0 || (count == 0 && ReadPastEnd())) return Refuse(kCommonFflErrorFormat, kFflGames);
        qrx::AddEntry(std::move(name), 0, 0, position, int64_t{size} + kCommonFflFieldsSize);
        ++count;
        file.Skip(size);
        marker = file.U16();
    }
    if (count == 0) return Refuse(kCommonFflErrorFormat, kFflGames);
    return Listed(kCommonFflFormat, "");
}

}  // namespace

int32_t ReadDrs(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kDrsHeaderSize>(file);
    if (!BytesAt(header, 0, kDrsCopyright)) return Refuse(kDrsFormat, kDrsGames);

    // Writers that leave the number of tables at 0 still fill in the first
    // table record, which has always been read.
    const int32_t storedTables = I32At(header, kDrsTableCountOffset);
    const int32_t tableCount = storedTables == 0 ? 1 : storedTables;
    if (ReadPastEnd() || !CountFitsFrom(kDrsTablesStart, tableCount, kDrsTableRecordSize)) {
        return Refuse(kDrsFormat, kDrsGames);
    }
    const std::vector<uint8_t> tableRecords = file.ReadBytes(static_cast<std::size_t>(tableCount) * kDrsTableRecordSize);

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
        if (!CountFitsFrom(table.position, table.count, kDrsRecordSize) ||
            table.count > file.Size() / static_cast<int64_t>(kDrsRecordSize) - total) {
            return Refuse(kDrsFormat, kDrsGames);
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
            qrx::AddEntry(DrsNumber(I32At(record, kDrsNumberOffset)) + DrsExtension(file.file(), position), 0, 0,
                          position, I32At(record, kDrsSizeOffset));
        }
    }
    return Listed(kDrsFormat, "");
}

int32_t ReadFfl(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    file.Seek(0);
    const auto header = ReadRecord<kRfflHeaderSize>(file);
    if (!BytesAt(header, 0, kRfflMagic)) {
        if (qrx::UpperAscii(qrx::BaseNameOf(fileName)) == kCommonFflName) return ReadCommonFfl(file);
        return Refuse(kRfflFormat, kFflGames);
    }

    const int32_t count = I32At(header, kRfflCountOffset);
    if (!CountFits(count, kRfflSmallestRecord)) return Refuse(kRfflFormat, kFflGames);

    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        // The file must still hold the record's head and its name's byte 0.
        if (file.Remaining() <= kRfflRecordHeadSize) return Refuse(kRfflFormat, kFflGames);
        const int64_t position = file.I32();
        const int64_t size = file.I32();
        const std::string stored = qrx::ReadNulText(file);
        if (stored.empty() || stored.back() != '\0') return Refuse(kRfflFormat, kFflGames);
        const int64_t storedLength = static_cast<int64_t>(stored.size());
        file.Skip((kRfflNameAlignment - storedLength % kRfflNameAlignment) % kRfflNameAlignment);
        qrx::AddEntry(qrx::TrimAtNul(stored), 0, 0, position, size);
    }
    return Listed(kRfflFormat, kBackslash);
}

int32_t ReadRes(const std::string& fileName) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    qrx::FileReader& file = Archive();
    const int64_t fileSize = file.Size();
    file.Seek(0);
    const auto header = ReadRecord<kResHeaderSize>(file);
    const int64_t table = I32At(header, kResTableOffset);
    if (!BytesAt(header, 0, kResMagic) || ReadPastEnd() || table > fileSize) return Refuse(kResFormat, kResGames);

    const int32_t count = I32At(header, kResCountOffset);
    const int64_t blockLength = I32At(header, kResBlockLengthOffset);
    if (blockLength < 0 || blockLength > fileSize || !CountFitsFrom(table, count, kResRecordSize)) {
        return Refuse(kResFormat, kResGames);
    }

    file.Seek(fileSize - blockLength);
    const std::vector<uint8_t> block = file.ReadBytes(static_cast<std::size_t>(blockLength));

    file.Seek(table);
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kResRecordSize>(file);
        // A name reaching outside the block keeps the part that lies inside it.
        const int64_t namePosition = I32At(record, kResNamePositionOffset);
        std::string name;
        if (namePosition >= 0 && namePosition < static_cast<int64_t>(block.size())) {
            const std::size_t start = static_cast<std::size_t>(namePosition);
            const std::size_t length = std::min<std::size_t>(
                {qrx::ReadLE<uint16_t>(record, kResNameLengthOffset), block.size() - start, kLongestName});
            name = qrx::TrimAtNul(std::string_view(reinterpret_cast<const char*>(block.data() + start), length));
        }
        qrx::AddEntry(std::move(name), 0, 0, I32At(record, kResPositionOffset), I32At(record, kResSizeOffset));
    }
    return Listed(kResFormat, kBackslash);
}

}  // namespace mf
