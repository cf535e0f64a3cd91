// Build ART tiles as PNG. A tile is stored column by column (x outer, y
// inner); its size comes from the listing's data X/Y. The colours come from
// --palette, else from a PALETTE.DAT beside the ART file; without either the
// tile keeps its indexes over a grey ramp. Index 255 is see-through, as the
// engine draws it.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "converter.h"
#include "palette.h"

namespace qrx::convert {

namespace {

constexpr std::string_view kPaletteFile = "PALETTE.DAT";
constexpr uint8_t kTransparentIndex = 255;
constexpr std::uintmax_t kMaxPaletteFile = 1 << 20;  // PALETTE.DAT holds shade tables too, some KiB

// The PALETTE.DAT in folder, whatever its letter case; empty when there is none.
std::filesystem::path FindPaletteFile(std::string_view folder) {
    std::error_code ec;
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (SameText(it->path().filename().string(), kPaletteFile) && it->is_regular_file(ec)) return it->path();
    }
    return {};
}

std::optional<std::vector<uint8_t>> ReadSmallFile(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPaletteFile) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

// The tile's column-major indexes turned into rows; none when the bytes are
// not exactly width x height.
std::optional<Picture> DecodeArtTile(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                                     const Palette& palette) {
    if (width == 0 || height == 0 || bytes.size() / width != height || bytes.size() % width != 0) return std::nullopt;
    Picture p = Picture::Indexed(width, height, palette);
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t y = 0; y < height; ++y) {
            p.pixels[static_cast<std::size_t>(y) * width + x] = bytes[static_cast<std::size_t>(x) * height + y];
        }
    }
    p.transparent = kTransparentIndex;
    return p;
}

// Every tile of an ART file lacks its palette alike: the warning is given
// with the first tile of each ART file only, not once per tile.
bool FirstMissingPaletteOf(std::string_view archivePath) {
    static std::mutex mutex;
    static std::string lastWarned;
    const std::lock_guard<std::mutex> lock(mutex);
    if (lastWarned == archivePath) return false;
    lastWarned = archivePath;
    return true;
}

}  // namespace

bool AcceptsArtTile(std::string_view, int32_t dataX, int32_t dataY) { return dataX > 0 && dataY > 0; }

ConvertResult ConvertArtTile(const ConvertInput& in) {
    ConvertResult result;
    std::optional<Palette> palette;
    if (in.userPalette) palette = *in.userPalette;
    std::string missing;
    if (!palette) {
        // The tiles of a folder share its PALETTE.DAT: read once a run.
        PaletteLookup beside = LookUpPalette(in.memo, "art", in.archiveFolder, [&in]() -> PaletteLookup {
            const std::filesystem::path found = FindPaletteFile(in.archiveFolder);
            if (found.empty()) {
                return {std::nullopt,
                        "no " + std::string(kPaletteFile) + " beside the ART file, no --palette and no --palette-from"};
            }
            const auto bytes = ReadSmallFile(found);
            if (auto vga = bytes ? Vga6Palette(*bytes) : std::nullopt) return {vga, {}};
            return {std::nullopt,
                    found.string() + " is not a Build palette and neither --palette nor --palette-from was given"};
        });
        palette = beside.palette;
        missing = std::move(beside.missing);
    }
    // The game's own palette beside the ART file beats one from an archive named on the command line.
    if (!palette && in.archivePalette) palette = *in.archivePalette;
    if (!palette) {
        if (FirstMissingPaletteOf(in.archivePath)) result.warning = missing + "; tiles use a grey ramp";
        palette = GreyPalette();
    }
    std::optional<Picture> tile =
        DecodeArtTile(in.bytes, static_cast<uint32_t>(in.dataX), static_cast<uint32_t>(in.dataY), *palette);
    if (!tile) {
        result.warning = "tile of " + std::to_string(in.bytes.size()) + " bytes is not " + std::to_string(in.dataX) +
                         " x " + std::to_string(in.dataY) + "; written as extracted";
        return result;
    }
    result.files.push_back({".png", std::move(*tile), {}});
    return result;
}

}  // namespace qrx::convert
