// Decodes a PNG back to pixels, so tests compare pictures, not PNG bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qrx::test {

struct DecodedPng {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = 0;                 // PNG colour type: 3 paletted, 2 RGB, 6 RGBA
    std::vector<uint8_t> indices;      // paletted: one index per pixel
    std::vector<uint8_t> palette;      // paletted: PLTE as R G B triples
    std::vector<uint8_t> alphas;       // paletted: tRNS, one alpha per leading index
    std::vector<uint8_t> rgba;         // every picture: R G B A per pixel

    // The colour of pixel (x, y) as 0xRRGGBBAA.
    uint32_t At(uint32_t x, uint32_t y) const;
};

// nullopt with *error set when the bytes are not a PNG libpng reads.
std::optional<DecodedPng> DecodePng(std::span<const uint8_t> bytes, std::string* error = nullptr);
std::optional<DecodedPng> DecodePngFile(const std::string& path, std::string* error = nullptr);

}  // namespace qrx::test
