/*
 * Turns archive entries into bytes in memory and hands them to a converter row, together with the
 * palettes the user or another archive supplied. ReadEntryBytes is the shared way in: the palette
 * search uses it, and so does the callback through which a converter asks for a sibling entry. The
 * two palette loaders fill separate fields of ConvertSettings, which ConvertBytes later passes on
 * by pointer, so they have to run before it. Failures come back as an empty optional or false,
 * mostly with a message in the caller's string.
 */
#include "convert_entry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "extract.h"
#include "palette.h"
#include "staging.h"

namespace qrx::host {

namespace {

// Larger than any palette file: a Build PALETTE.DAT with its shade and
// blending tables is some 70 KiB, a text palette of 256 lines a few KiB.
constexpr std::size_t kMaxPaletteFile = 1 << 20;

// Folds ASCII letters only and ignores the locale; bytes above 127 pass unchanged, so accented
// letters must match exactly.
char Fold(char c) {
    if (c == '\\') return '/';
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Folding maps one byte to one byte, so names of different length can be rejected at once.
// "GFX\Logo.PCX" equals "gfx/logo.pcx".
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

// Cuts after the last separator of either kind: "maps\PALETTE.DAT" gives "PALETTE.DAT". The result
// points into the argument, which must outlive it.
std::string_view BaseName(std::string_view name) {
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadAll(int fd) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        // Reads at an explicit offset, the count of bytes gathered so far, so the descriptor's own
        // position, which writing has moved, needs no rewind. The descriptor must be seekable; a
        // pipe fails here.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

const convert::ConverterRow* ConverterFor(const OpenArchive& archive, const std::string& name,
                                          const ListedEntry& entry) {
    return convert::FindConverter(archive.driver().stem(), archive.format(), name, entry.DataX, entry.DataY);
}

std::optional<std::vector<uint8_t>> ReadEntryBytes(const OpenArchive& archive, const ListedEntry& entry,
                                                   std::string* error) {
    // An anonymous file in memory: the bytes reach no folder anyone sees.
    Fd memory(::memfd_create("qrx-entry", MFD_CLOEXEC));
    if (!memory.ok()) {
        *error = std::string("cannot make a memory file: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (!WriteEntryTo(archive, entry, memory.get(), error)) return std::nullopt;
    auto bytes = ReadAll(memory.get());
    if (!bytes) *error = std::string("cannot read the entry back: ") + std::strerror(errno);
    return bytes;
}

convert::ConvertResult ConvertBytes(const OpenArchive& archive, const convert::ConverterRow& row,
                                    const std::string& name, const ListedEntry& entry,
                                    std::span<const uint8_t> bytes, const ConvertSettings& settings) {
    const std::string folder = std::filesystem::path(archive.path()).parent_path().string();
    const std::string format = archive.format();
    convert::ConvertInput input;
    input.driver = archive.driver().stem();
    input.format = format;
    input.entryName = name;
    input.dataX = entry.DataX;
    input.dataY = entry.DataY;
    input.bytes = bytes;
    input.archivePath = archive.path();
    input.archiveFolder = folder;
    // Input borrows the palettes and memo from settings, and the callback below borrows the
    // archive, so a converter must not keep any of them beyond this call.
    input.userPalette = settings.palette ? &*settings.palette : nullptr;
    input.archivePalette = settings.archivePalette ? &*settings.archivePalette : nullptr;
    input.mipmaps = settings.mipmaps;
    input.memo = settings.memo.get();
    input.readEntry = [&archive](std::string_view wanted) -> std::optional<std::vector<uint8_t>> {
        for (const ListedEntry& e : archive.entries()) {
            // Compares whole names, folders included. The first match decides: if it cannot be
            // read, the converter gets the same empty answer as for a missing entry, and later
            // duplicates are not tried.
            if (!SameName(e.FileName(), wanted)) continue;
            std::string ignored;
            return ReadEntryBytes(archive, e, &ignored);
        }
        return std::nullopt;
    };
    return row.convert(input);
}

bool EncodeOutput(const convert::OutputFile& file, int pngLevel, std::vector<uint8_t>& out, std::string* error) {
    // Without a picture the raw bytes are the output, and pngLevel plays no part.
    if (!file.picture) {
        out = file.raw;
        return true;
    }
    return convert::EncodePng(*file.picture, pngLevel, out, error);
}

// Uses plain read, so it also works on pipes, where no size is known beforehand.
std::optional<std::vector<uint8_t>> ReadUpTo(int fd, std::size_t limit, std::string* reason) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) return bytes;
        // The size gathered never exceeds limit, so the subtraction cannot wrap. With a limit of
        // 1048576, sixteen full buffers of 65536 leave 0, and one more byte fails, while a file of
        // exactly the limit passes.
        if (static_cast<std::size_t>(n) > limit - bytes.size()) {
            *reason = "longer than " + std::to_string(limit) + " bytes";
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

bool LoadPaletteFile(const std::string& path, ConvertSettings& settings, std::string* error) {
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.ok()) {
        *error = path + ": cannot open the palette: " + std::strerror(errno);
        return false;
    }
    std::string why;
    const auto bytes = ReadUpTo(in.get(), kMaxPaletteFile, &why);
    if (!bytes) {
        *error = path + ": cannot read the palette: " + why;
        return false;
    }
    // A parse failure leaves the palette empty, replacing one set earlier; a failure to open or
    // read returns before this and keeps it.
    settings.palette = convert::ParsePaletteFile(*bytes, &why);
    if (!settings.palette) *error = path + ": " + why;
    return settings.palette.has_value();
}

bool LoadPaletteFrom(const std::vector<std::unique_ptr<LoadedDriver>>& drivers, const std::string& archivePath,
                     ConvertSettings& settings, std::string* error) {
    OpenResult result = Open(drivers, archivePath, ChooseOptions{});
    if (!result.archive) {
        *error = archivePath + ": " + (result.message.empty() ? "no driver reads it" : result.message);
        return false;
    }
    for (const ListedEntry& e : result.archive->entries()) {
        const std::string name(e.FileName());
        // Matches the last path component, so a palette in any folder of the archive counts. The
        // first one in entry order settles the result, even when it fails to read or parse.
        if (!SameName(BaseName(name), "palette.dat") && !SameName(BaseName(name), "palette.lmp")) continue;
        auto bytes = ReadEntryBytes(*result.archive, e, error);
        if (!bytes) return false;
        std::string why;
        settings.archivePalette = convert::ParsePaletteFile(*bytes, &why);
        if (!settings.archivePalette) *error = archivePath + ": " + name + ": " + why;
        return settings.archivePalette.has_value();
    }
    *error = archivePath + ": holds no PALETTE.DAT or palette.lmp";
    return false;
}

}  // namespace qrx::host
