/*
 * Reads a compiled language file into an LngTab, with a separate reader for each supported layout.
 * ReadLanguageFile resets the table, checks the signature and picks the reader by the version
 * byte. Version 3 keeps each value right behind its entry head, while version 1 has an index of
 * fixed-size records that point to the values. Both readers set Loaded as their last step, so an
 * early return leaves it 0, whatever else was filled in.
 */
#include "lib_QLNG.h"

#include <cstddef>

#include "lng_file.h"

namespace langcompare {
namespace {

constexpr char kSignature[] = "QLNG\x1A";
// The literal's closing NUL is not counted: offset 5 already holds the version byte.
constexpr std::size_t kSignatureSize = 5;
constexpr uint32_t kHeaderSize = 44;
constexpr std::size_t kVersionAt = 5;
constexpr std::size_t kProgramIdAt = 6;
constexpr std::size_t kProgramVersionAt = 8;

// Version 3 header.
constexpr std::size_t kV3TableAt = 12;
constexpr std::size_t kV3CountAt = 16;
constexpr std::size_t kV3Value16At = 20;
constexpr std::size_t kV3Value32At = 24;
constexpr uint32_t kIdSize = 6;
// Six identifier bytes and a 16-bit value length; the value follows directly.
constexpr uint32_t kV3EntryHeadSize = kIdSize + 2;

// Version 1 header, index and footer.
constexpr std::size_t kV1CompressedAt = 9;
constexpr std::size_t kV1ScrambleAt = 10;
constexpr std::size_t kV1IndexAt = 17;
constexpr std::size_t kV1CountAt = 21;
// Identifier at 0, 32-bit value position at 6, 16-bit value length at 10.
constexpr uint32_t kV1IndexRecordSize = 12;
constexpr uint32_t kFooterSize = 6;
constexpr std::size_t kFooterCompilerAt = 4;
constexpr std::size_t kFooterByteAt = 5;

// Without a NUL, find gives npos and substr keeps the whole string.
std::string UpToNul(const std::string& bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

// The null result for an unknown byte makes ReadVersion1 print a plain OK; the footer has no
// effect on how the entries are read.
const char* FooterText(uint8_t footer) {
    switch (footer) {
        case 6: return "Footer v1";
        case 11: return "Footer v1.1";
        case 14: return "Footer v2";
        case 21: return "Footer v2.1";
        default: return nullptr;
    }
}

const char* CompilerText(uint8_t compiler) {
    switch (compiler) {
        case 1: return "QLNGC v1.0";
        case 20: return "QLNGC v2.0";
        case 99: return "QLNGC v1.1/v1.2";
        default: return "";
    }
}

void ReadVersion3(const LngFile& file, const std::string& header, LngTab& table, std::ostream& console) {
    table.LngVersion = 3;
    table.ProgramID = header.substr(kProgramIdAt, 2);
    table.ProgramVersion = static_cast<uint8_t>(header[kProgramVersionAt]);
    table.HeaderValue16 = Le16(header, kV3Value16At);
    table.HeaderValue32 = Le32(header, kV3Value32At);

    console << " + Reading extended header... ";
    int64_t pos = kHeaderSize;
    // Each text has a length byte in front: a 5 at offset 44 puts the text at 45 to 49 and the
    // next length byte at 50. The step uses the stored length, even when UpToNul shortened the
    // text.
    for (auto& text : table.ExtHeader.Texts) {
        const uint8_t length = static_cast<uint8_t>(file.ReadFilled(pos, 1)[0]);
        text = UpToNul(file.ReadFilled(pos + 1, length));
        pos += 1 + length;
    }
    console << "OK\n";

    console << " + Loading language data... ";
    const uint32_t count = Le32(header, kV3CountAt);
    // The header gives the table's place, so the position reached after the texts is dropped.
    pos = Le32(header, kV3TableAt);
    // A count larger than the table can hold ends where the file ends.
    for (uint32_t i = 0; i < count && pos < file.Size(); ++i) {
        const std::string head = file.ReadFilled(pos, kV3EntryHeadSize);
        const uint16_t length = Le16(head, kIdSize);
        table.Entries.push_back({head.substr(0, kIdSize), file.ReadClipped(pos + kV3EntryHeadSize, length)});
        // A value of 10 bytes moves on by 18. Even an empty value moves on by 8, so the loop ends
        // for any count.
        pos += kV3EntryHeadSize + length;
    }
    table.EntryCount = static_cast<int32_t>(table.Entries.size());
    console << "OK (" << table.EntryCount << " entries)\n";
    table.Loaded = 1;
}

void ReadVersion1(const LngFile& file, const std::string& header, LngTab& table, std::ostream& console) {
    console << " + Reading old header (QLNG v1)... ";
    const std::string footer = file.ReadFilled(file.Size() - kFooterSize, kFooterSize);
    if (const char* footerText = FooterText(static_cast<uint8_t>(footer[kFooterByteAt]))) {
        console << "OK (" << footerText << " / "
                << CompilerText(static_cast<uint8_t>(footer[kFooterCompilerAt])) << ")\n";
    } else {
        console << "OK\n";
    }

    // Returning here leaves Loaded at 0, so the caller does not compare this file.
    if (header[kV1CompressedAt] != 0) {
        console << " - This file identify as a compressed QLNG v1 file.\n"
                << "   Compression is broken in QLNG v1 file. Aborting.\n";
        return;
    }
    if (Le32(header, kV1ScrambleAt) != 0) {
        console << " - This file is a crypted QLNG v1 file.\n"
                << "   This program cannot decrypt old QLNG v1/v2 files.\n"
                << "   Report won't include value comparison.\n";
        // Identifiers are still read below and the table still loads; only the values are left
        // out.
        table.NoValues = 1;
    }
    table.LngVersion = static_cast<uint8_t>(header[kVersionAt]);
    table.ProgramID = UpToNul(header.substr(kProgramIdAt, 2));
    table.ProgramVersion = static_cast<uint8_t>(header[kProgramVersionAt]);

    console << " + Loading language data... ";
    const uint32_t count = Le32(header, kV1CountAt);
    // Positions count from 1; a record outside the file ends the index.
    int64_t recordPos = static_cast<int64_t>(Le32(header, kV1IndexAt)) - 1;
    // Values may point anywhere, even at the same bytes again; more value
    // bytes than the file holds can only come from a damaged index.
    int64_t valueBudget = file.Size();
    // A stored index position of 45 gives records at offsets 44, 56, 68 and so on. A stored 0
    // gives -1, which reads no entries but still counts as loaded.
    for (uint32_t i = 0; i < count && recordPos >= 0 && recordPos < file.Size(); ++i) {
        const std::string record = file.ReadFilled(recordPos, kV1IndexRecordSize);
        Internal_Tab entry{UpToNul(record.substr(0, kIdSize)), {}};
        if (table.NoValues == 0) {
            // Widened before the subtraction, since 0 - 1 in 32 bits would wrap to 4294967295.
            const int64_t valuePos = static_cast<int64_t>(Le32(record, kIdSize)) - 1;
            entry.Value = file.ReadClipped(valuePos, Le16(record, kIdSize + 4));
            // Charges the bytes really read, not the stored length. In a file of 100 bytes, three
            // values of 40 leave 60, 20 and -20, so the third stops the load.
            valueBudget -= static_cast<int64_t>(entry.Value.size());
            if (valueBudget < 0) {
                console << "\n - This QLNG v1 file is damaged: its values take more bytes than the file holds.\n";
                table.Entries.clear();
                return;
            }
        }
        table.Entries.push_back(std::move(entry));
        recordPos += kV1IndexRecordSize;
    }
    // Counts the entries read, which can be fewer than the header's count.
    table.EntryCount = static_cast<int32_t>(table.Entries.size());
    console << "OK (" << table.EntryCount << " entries)\n";
    table.Loaded = 1;
}

}  // namespace

void ReadLanguageFile(const std::string& fileName, LngTab& table, std::ostream& console) {
    table = LngTab{};
    LngFile file;
    if (!RegularFileExists(fileName) || !file.Open(fileName)) {
        console << " - File not found!\n";
        return;
    }

    console << " + Reading header... ";
    const std::string header = file.ReadFilled(0, kHeaderSize);
    console << "OK\n";

    const uint8_t version = static_cast<uint8_t>(header[kVersionAt]);
    if (header.compare(0, kSignatureSize, kSignature, kSignatureSize) != 0) {
        console << " - This is not a valid Morvane Language file.\n";
    } else if (version == 3) {
        ReadVersion3(file, header, table, console);
    } else if (version == 1) {
        ReadVersion1(file, header, table, console);
    } else {
        console << " - Unsupported version of Morvane Language file. (version " << int{version} << ")\n";
    }

    // Readers that gave up and refused headers come through here too; only the not-found case
    // returns earlier.
    console << " + Closing file... ";
    file.Close();
    console << "OK\n";
}

}  // namespace langcompare
