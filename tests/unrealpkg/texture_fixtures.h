// Export data of palettes and textures for the package builder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "unreal_fixtures.h"

namespace qrx::test::unreal {

// One stored mip map: its sides, its pixel bytes, and the stored pixel data
// size (-1: the number of pixel bytes).
struct MipMapSpec {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;
    int32_t storedSize = -1;
};

using TextureDataAt = std::function<std::vector<uint8_t>(int64_t)>;

// A mip map list: the count byte, then per mip map (from version 63) the file
// offset where its pixels end, the pixel data size, the pixels, and the
// sides with their bit counts.
inline void WriteMipMaps(ByteWriter& w, int version, int64_t dataOffset, const std::vector<MipMapSpec>& maps) {
    w.u8(static_cast<uint8_t>(maps.size()));
    for (const MipMapSpec& m : maps) {
        const int32_t stored = m.storedSize < 0 ? static_cast<int32_t>(m.pixels.size()) : m.storedSize;
        ByteWriter size;
        Compact(size, stored);
        if (version >= 63) {
            const int64_t end = dataOffset + static_cast<int64_t>(w.size()) + 4 +
                                static_cast<int64_t>(size.size() + m.pixels.size());
            w.i32(static_cast<int32_t>(end));
        }
        w.raw(size.bytes()).raw(m.pixels);
        w.i32(m.width).i32(m.height).u8(0).u8(0);
    }
}

// A texture's data: its property block, its mip maps and, when given, the compressed ones.
inline TextureDataAt TextureData(const ByteWriter& properties, int version, std::vector<MipMapSpec> maps,
                                 std::optional<std::vector<MipMapSpec>> compressed = std::nullopt) {
    return [props = properties.bytes(), version, maps, compressed](int64_t at) {
        ByteWriter w;
        w.raw(props);
        WriteMipMaps(w, version, at, maps);
        if (compressed) WriteMipMaps(w, version, at, *compressed);
        return w.bytes();
    };
}

// A palette's data: an empty property block, the colours (red, green, blue,
// alpha) and, from version 75, one 32-bit value.
inline std::vector<uint8_t> PaletteData(PackageBuilder& b, const std::vector<std::array<uint8_t, 4>>& colours) {
    ByteWriter w;
    Properties(b, w).End();
    Compact(w, static_cast<int32_t>(colours.size()));
    for (const auto& c : colours) w.raw({c[0], c[1], c[2], c[3]});
    if (b.version() >= 75) w.i32(0);
    return w.bytes();
}

}  // namespace qrx::test::unreal
