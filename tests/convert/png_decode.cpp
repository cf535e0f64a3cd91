/*
 * Decodes an in-memory PNG with libpng into both its stored form (indices, palette, alphas) and
 * plain RGBA pixels. The file variant loads all bytes and passes them to the memory variant. There
 * libpng pulls its input through OnRead, while OnError keeps the message and jumps back to the
 * setjmp point, which turns any failure into nullopt. One ReadState serves as both the I/O and the
 * error pointer, so it has to outlive the libpng handles.
 */
#include "png_decode.h"

#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace qrx::test {

namespace {

// pos never exceeds bytes.size(), because OnRead advances it only after checking the length.
struct ReadState {
    std::span<const uint8_t> bytes;
    std::size_t pos = 0;
    std::string message;
};

void OnRead(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    // Comparing with the remainder cannot wrap: with 10 bytes and pos 8, a request for 3 exceeds 2
    // and fails. png_error does not return.
    if (length > state->bytes.size() - state->pos) png_error(png, "read past the end of the PNG");
    std::copy_n(state->bytes.data() + state->pos, length, data);
    state->pos += length;
}

void OnError(png_structp png, png_const_charp message) {
    // The text is copied before the jump, since libpng may have built it in a stack buffer that
    // the jump discards.
    static_cast<ReadState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Frees the handles on the normal return and on the error return alike.
    ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

uint32_t DecodedPng::At(uint32_t x, uint32_t y) const {
    // x and y must lie inside the picture; nothing here checks them. At width 3, pixel (2, 1)
    // starts at byte (1 * 3 + 2) * 4 = 20.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return uint32_t(rgba[i]) << 24 | uint32_t(rgba[i + 1]) << 16 | uint32_t(rgba[i + 2]) << 8 | rgba[i + 3];
}

std::optional<DecodedPng> DecodePng(std::span<const uint8_t> bytes, std::string* error) {
    ReadState state{bytes, 0, {}};
    PngRead h;
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    h.info = png_create_info_struct(h.png);
    // Declared ahead of setjmp, so a jump back stays within their scope and the return destroys
    // them.
    DecodedPng out;
    std::vector<uint8_t> raw;
    std::vector<png_bytep> rows;
    // Zero on the direct call; nonzero when OnError jumps here.
    if (setjmp(png_jmpbuf(h.png))) {
        if (error) *error = state.message;
        return std::nullopt;
    }
    png_set_read_fn(h.png, &state, OnRead);
    png_read_info(h.png, h.info);
    out.width = png_get_image_width(h.png, h.info);
    out.height = png_get_image_height(h.png, h.info);
    out.colorType = png_get_color_type(h.png, h.info);
    // The loops below read one byte per sample, whereas a 4-bit palette image packs two pixels
    // into each byte.
    if (png_get_bit_depth(h.png, h.info) != 8) png_error(h.png, "not 8 bits per sample");
    png_colorp plte = nullptr;
    int plteCount = 0;
    if (png_get_PLTE(h.png, h.info, &plte, &plteCount)) {
        for (int i = 0; i < plteCount; ++i) out.palette.insert(out.palette.end(), {plte[i].red, plte[i].green, plte[i].blue});
    }
    png_bytep trns = nullptr;
    int trnsCount = 0;
    if (png_get_tRNS(h.png, h.info, &trns, &trnsCount, nullptr) && trns) out.alphas.assign(trns, trns + trnsCount);
    png_read_update_info(h.png, h.info);
    const std::size_t stride = png_get_rowbytes(h.png, h.info);
    raw.resize(stride * out.height);
    rows.resize(out.height);
    // These pointers go into raw, which must not be resized from here on.
    for (uint32_t y = 0; y < out.height; ++y) rows[y] = raw.data() + y * stride;
    png_read_image(h.png, rows.data());
    png_read_end(h.png, nullptr);

    const std::size_t n = static_cast<std::size_t>(out.width) * out.height;
    out.rgba.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t* px = out.rgba.data() + i * 4;
        const std::size_t y = i / out.width, x = i % out.width;
        const uint8_t* row = raw.data() + y * stride;
        switch (out.colorType) {
            case PNG_COLOR_TYPE_PALETTE: {
                const uint8_t index = row[x];
                out.indices.push_back(index);
                // With two colours (6 bytes) index 1 reaches byte 5 and passes; index 2 would need
                // byte 8 and is refused.
                if (index * 3u + 2 >= out.palette.size()) png_error(h.png, "index past the palette");
                px[0] = out.palette[index * 3];
                px[1] = out.palette[index * 3 + 1];
                px[2] = out.palette[index * 3 + 2];
                // tRNS may be shorter than the palette; the indices it leaves out are opaque.
                px[3] = index < out.alphas.size() ? out.alphas[index] : 255;
                break;
            }
            case PNG_COLOR_TYPE_RGB: std::copy_n(row + x * 3, 3, px), px[3] = 255; break;
            case PNG_COLOR_TYPE_RGBA: std::copy_n(row + x * 4, 4, px); break;
            case PNG_COLOR_TYPE_GRAY: px[0] = px[1] = px[2] = row[x], px[3] = 255; break;
            default: png_error(h.png, "colour type not handled by the test decoder");
        }
    }
    return out;
}

std::optional<DecodedPng> DecodePngFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodePng(bytes, error);
}

}  // namespace qrx::test
