/*
 * Turns a flat byte string into one conversion and runs it inside a given folder. ParseConvertCase
 * and SerializeConvertCase are the two directions of one layout, and RowOf finds the number that
 * goes into its first byte. RunConvertOnce picks the row by that number, writes the content out as
 * an archive, sets palettes, companion and entry lookups from the flag bits, converts and encodes,
 * then empties the folder. The number after the last row leads to the palette-file parser instead.
 */
#include "convert_harness.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "converter.h"
#include "palette.h"
#include "palette_memo.h"
#include "png_writer.h"

namespace qrx::fuzz {

namespace {

// The bytes are joined as unsigned and made signed at the end, so a high top byte gives a negative
// value: FE FF FF FF reads as -2. Four bytes must follow at; the caller checks that.
int32_t Le32(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                uint32_t(b[at + 3]) << 24);
}

void PutLe32(std::string& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void Write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void EncodeAll(const convert::ConvertResult& result) {
    std::vector<uint8_t> png;
    for (const convert::OutputFile& file : result.files) {
        if (file.picture) convert::EncodePng(*file.picture, 1, png, nullptr);
    }
}

}  // namespace

ConvertCase ParseConvertCase(std::span<const uint8_t> data) {
    ConvertCase c;
    // Input shorter than the head gives the default case: row 0, no flags, no content. From here
    // on the fixed offsets are in range.
    if (data.size() < kConvertHeadSize) return c;
    c.row = data[0];
    c.flags = data[1];
    c.dataX = Le32(data, 2);
    c.dataY = Le32(data, 6);
    c.name = data[10];
    std::string_view rest(reinterpret_cast<const char*>(data.data()) + kConvertHeadSize, data.size() - kConvertHeadSize);
    // The first marker splits the rest. Without one, everything is content and the companion stays
    // empty.
    if (const auto marker = rest.find(kConvertCompanionMarker); marker != std::string_view::npos) {
        c.companion = std::string(rest.substr(marker + kConvertCompanionMarker.size()));
        rest = rest.substr(0, marker);
    }
    c.content = std::string(rest);
    return c;
}

std::string SerializeConvertCase(const ConvertCase& c) {
    std::string out;
    out.push_back(static_cast<char>(c.row));
    out.push_back(static_cast<char>(c.flags));
    PutLe32(out, c.dataX);
    PutLe32(out, c.dataY);
    out.push_back(static_cast<char>(c.name));
    // Eleven bytes are out by now (1 + 1 + 4 + 4 + 1), so this adds the five reserved zeros and
    // the content starts at 16.
    out.append(kConvertHeadSize - out.size(), '\0');
    out += c.content;
    if (!c.companion.empty()) out += std::string(kConvertCompanionMarker) + c.companion;
    return out;
}

uint8_t RowOf(std::string_view driver, std::string_view format, std::string_view entryName, int32_t dataX,
              int32_t dataY) {
    const auto rows = convert::Converters();
    const convert::ConverterRow* row = convert::FindConverter(driver, format, entryName, dataX, dataY);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Compares addresses, not contents, so FindConverter must return an element of this same
        // table. A null result matches no row and gives the count.
        if (&rows[i] == row) return static_cast<uint8_t>(i);
    }
    return static_cast<uint8_t>(rows.size());
}

void RunConvertOnce(const ConvertCase& c, const std::string& folder) {
    const auto rows = convert::Converters();
    // With 10 rows, 0 to 9 convert, 10 parses a palette file and 11 or more ends here.
    if (c.row > rows.size()) return;
    if (c.row == rows.size()) {
        std::string why;
        convert::ParsePaletteFile(Bytes(c.content), &why);
        return;
    }
    const convert::ConverterRow& row = rows[c.row];
    // The modulo makes every byte value a valid choice: with eight names, 10 picks index 2,
    // "{GRATE.pmm".
    const std::string_view name = kEntryNames[c.name % std::size(kEntryNames)];
    // The host converts only what the row accepts.
    if (row.accepts && !row.accepts(name, c.dataX, c.dataY)) return;

    const std::filesystem::path dir(folder);
    const std::string archive = (dir / "in.pkg").string();
    Write(archive, c.content);
    if (c.flags & kFlagBeside) Write(dir / "PALETTE.DAT", c.companion);

    convert::Palette user{};
    for (int i = 0; i < 256; ++i) user[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    const convert::Palette fromArchive = convert::GreyPalette();
    convert::PaletteMemo memo;
    convert::ConvertInput in;
    in.driver = row.driver;
    in.format = row.format;
    in.entryName = name;
    in.dataX = c.dataX;
    in.dataY = c.dataY;
    in.bytes = Bytes(c.content);
    in.archivePath = archive;
    in.archiveFolder = folder;
    in.userPalette = (c.flags & kFlagUserPalette) ? &user : nullptr;
    in.archivePalette = (c.flags & kFlagArchivePalette) ? &fromArchive : nullptr;
    in.mipmaps = (c.flags & kFlagMipmaps) != 0;
    in.memo = &memo;
    // Plays the archive's other entries: kFlagEntryAny answers each name, kFlagEntryWad just the
    // exact "gfx.wad", and nullopt means there is no such entry.
    in.readEntry = [&c](std::string_view wanted) -> std::optional<std::vector<uint8_t>> {
        const bool answers = (c.flags & kFlagEntryAny) || ((c.flags & kFlagEntryWad) && wanted == "gfx.wad");
        if (!answers) return std::nullopt;
        return std::vector<uint8_t>(c.companion.begin(), c.companion.end());
    };
    // Twice through one memo: the second picture of an archive takes the remembered palette.
    EncodeAll(row.convert(in));
    EncodeAll(row.convert(in));

    // A PALETTE.DAT left behind would still lie beside the archive in the next run, whose flags
    // may not ask for it. The returns further up come before the first write, so they leave
    // nothing to remove.
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(dir, ignored)) {
        std::filesystem::remove_all(item.path(), ignored);
    }
}

}  // namespace qrx::fuzz
