/*
 * Turns palette bytes into 256 RGB colours, from raw 8-bit or 6-bit triples or from JASC or GIMP
 * text. ParsePaletteFile chooses by the leading magic first and by size after that. Text goes
 * through TextPalette, which hands its lines to ReadTriple and judges the final count; raw bytes
 * go to Vga6Palette or Rgb8Palette.
 */
#include "palette.h"

#include <sstream>
#include <string_view>

namespace qrx::convert {

namespace {

constexpr std::string_view kJascMagic = "JASC-PAL";
constexpr std::string_view kGimpMagic = "GIMP Palette";
constexpr int kVgaMax = 63;
constexpr int kColours = 256;

bool StartsWith(std::span<const uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::string_view(reinterpret_cast<const char*>(bytes.data()), magic.size()) == magic;
}

// Needs three numbers from 0 to 255 at the start of the line and ignores what follows, such as a
// colour name. Other lines leave palette and count unchanged.
bool ReadTriple(const std::string& line, Palette& palette, int& count) {
    std::istringstream fields(line);
    int r, g, b;
    if (!(fields >> r >> g >> b)) return false;
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
    // Colours past the last index are counted but not stored, so TextPalette can report how many
    // the file lists.
    if (count < kColours) palette[count] = {uint8_t(r), uint8_t(g), uint8_t(b)};
    ++count;
    return true;
}

// Colours after the header lines; lines that are not three numbers (names,
// comments, "Columns:") are skipped. Unlisted colours stay black.
std::optional<Palette> TextPalette(std::span<const uint8_t> bytes, std::size_t headerLines, std::string* error) {
    std::istringstream text(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::string line;
    // The condition itself consumes the header lines. For JASC this drops the stated colour count,
    // which is not compared with the colours found.
    for (std::size_t i = 0; i < headerLines && std::getline(text, line); ++i) {
    }
    Palette palette{};
    int count = 0;
    while (std::getline(text, line)) {
        if (!line.empty() && line[0] == '#') continue;
        ReadTriple(line, palette, count);
    }
    if (count == 0) {
        if (error) *error = "the palette file lists no colours";
        return std::nullopt;
    }
    // Dropping the colours past the last index would draw pictures wrongly without a word.
    if (count > kColours) {
        if (error) *error = "the palette file lists " + std::to_string(count) + " colours, more than " +
                            std::to_string(kColours);
        return std::nullopt;
    }
    return palette;
}

}  // namespace

std::optional<Palette> Rgb8Palette(std::span<const uint8_t> bytes) {
    // Bytes after the first 768 are ignored, so longer data is accepted.
    if (bytes.size() < kPaletteBytes) return std::nullopt;
    Palette palette;
    for (std::size_t i = 0; i < 256; ++i) palette[i] = {bytes[i * 3], bytes[i * 3 + 1], bytes[i * 3 + 2]};
    return palette;
}

std::optional<Palette> Vga6Palette(std::span<const uint8_t> bytes) {
    if (bytes.size() < kPaletteBytes) return std::nullopt;
    for (std::size_t i = 0; i < kPaletteBytes; ++i) {
        // One value above 63 shows that the triples are not 6-bit, and callers can then try
        // another reading.
        if (bytes[i] > kVgaMax) return std::nullopt;
    }
    // Repeats the top two bits at the bottom so that the full range is reached: 63 becomes 252 | 3
    // = 255, where a plain shift would stop at 252, and 32 becomes 130.
    auto widen = [](uint8_t v) { return uint8_t((v << 2) | (v >> 4)); };
    Palette palette;
    for (std::size_t i = 0; i < 256; ++i) {
        palette[i] = {widen(bytes[i * 3]), widen(bytes[i * 3 + 1]), widen(bytes[i * 3 + 2])};
    }
    return palette;
}

std::optional<Palette> ParsePaletteFile(std::span<const uint8_t> bytes, std::string* error) {
    // JASC: magic, version, count, then the colours.
    if (StartsWith(bytes, kJascMagic)) return TextPalette(bytes, 3, error);
    // Only the magic line is dropped here; the "Name:" and "Columns:" lines fail in ReadTriple and
    // are skipped there.
    if (StartsWith(bytes, kGimpMagic)) return TextPalette(bytes, 1, error);
    if (bytes.size() < kPaletteBytes) {
        if (error) *error = "a palette needs 768 bytes of RGB, or JASC-PAL or GIMP palette text";
        return std::nullopt;
    }
    // Exactly 768 bytes is a plain 8-bit palette; a Build PALETTE.DAT carries
    // shade tables after its 6-bit colours.
    if (bytes.size() > kPaletteBytes) {
        // A longer file with a value above 63 in its first 768 bytes falls through and is read as
        // 8-bit. A file of exactly 768 bytes is never widened, even if all its values are small.
        if (auto vga = Vga6Palette(bytes)) return vga;
    }
    return Rgb8Palette(bytes);
}

}  // namespace qrx::convert
