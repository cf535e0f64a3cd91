/*
 * Turns a Picture into PNG bytes in the caller's vector. EncodePng checks the picture, builds the
 * row pointers and colour tables that libpng wants, and passes them as a PngJob to RunPngJob,
 * which makes the writing calls in the order libpng needs. Output comes back through OnWrite, and
 * a libpng error leaves through OnError, which jumps to the setjmp in RunPngJob. Both callbacks
 * reach the same WriteState.
 */
#include "png_writer.h"

#include <png.h>

#include <csetjmp>

namespace qrx::convert {

namespace {

struct WriteState {
    std::vector<uint8_t>* out;
    std::string message;
};

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    state->out->insert(state->out->end(), data, data + length);
}

void OnFlush(png_structp) {}

// libpng requires that an error handler does not return. The text is copied into the state first,
// because the jump abandons the frames that may hold it.
void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    state->message = message ? message : "PNG error";
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The libpng handles of one encoding, released on every path.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // info stays null when its creation failed, so a null pointer is passed in its place; libpng
    // ignores a null png.
    ~PngWrite() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Everything libpng may jump out of, kept in a function of its own whose
// only local state lives behind one pointer, so nothing is clobbered.
struct PngJob {
    png_structp png;
    png_infop info;
    const Picture* picture;
    png_const_bytep* rows;
    png_color* plte;
    png_byte* trns;
    int trnsCount;
    int level;
    bool indexed;
    bool opaque;  // RGBA without any see-through pixel: written as RGB
};

bool RunPngJob(const PngJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_set_compression_level(job->png, job->level);
    png_set_IHDR(job->png, job->info, job->picture->width, job->picture->height, 8,
                 job->indexed  ? PNG_COLOR_TYPE_PALETTE
                 : job->opaque ? PNG_COLOR_TYPE_RGB
                               : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job->indexed) {
        png_set_PLTE(job->png, job->info, job->plte, 256);
        if (job->trnsCount > 0) png_set_tRNS(job->png, job->info, job->trns, job->trnsCount, nullptr);
    }
    png_write_info(job->png, job->info);
    // Must follow png_write_info: the header already says RGB, while the rows still hold four
    // bytes per pixel.
    if (job->opaque) png_set_filler(job->png, 0, PNG_FILLER_AFTER);  // drops the alpha bytes of each row
    png_write_image(job->png, const_cast<png_bytepp>(job->rows));
    png_write_end(job->png, job->info);
    return true;
}

}  // namespace

bool EncodePng(const Picture& picture, int zlibLevel, std::vector<uint8_t>& out, std::string* error) {
    const bool indexed = picture.kind == Picture::Kind::Indexed;
    const std::size_t channels = indexed ? 1 : 4;
    // The exact size match keeps every row pointer inside pixels: a 2 x 3 RGBA picture must hold
    // 24 bytes.
    if (picture.width == 0 || picture.height == 0 || picture.width > PNG_UINT_31_MAX ||
        picture.height > PNG_UINT_31_MAX ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height * channels) {
        if (error) *error = "the picture's size does not match its pixels";
        return false;
    }
    if (zlibLevel < 0 || zlibLevel > 9) {
        if (error) *error = "the zlib level must be 0 to 9";
        return false;
    }

    // Cleared only after the checks, so a rejected picture leaves the caller's bytes as they were.
    out.clear();
    // Declared before handles, so it outlives the libpng structs that point to it.
    WriteState state{&out, {}};
    PngWrite handles;
    handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (!handles.png) {
        if (error) *error = "out of memory";
        return false;
    }
    png_set_write_fn(handles.png, &state, OnWrite, OnFlush);
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info) {
        if (error) *error = "out of memory";
        return false;
    }
    std::vector<png_const_bytep> rows(picture.height);
    const std::size_t stride = static_cast<std::size_t>(picture.width) * channels;
    for (uint32_t y = 0; y < picture.height; ++y) rows[y] = picture.pixels.data() + y * stride;
    png_color plte[256];
    png_byte trns[256];
    // tRNS lists alphas for the leading indices only: up to the transparent one.
    const int trnsCount = indexed && picture.transparent ? *picture.transparent + 1 : 0;
    if (indexed) {
        for (int i = 0; i < 256; ++i) plte[i] = {picture.palette[i].r, picture.palette[i].g, picture.palette[i].b};
        // Transparent index 3 gives trnsCount 4 and the alphas 255, 255, 255, 0; later indices are
        // opaque by PNG's rule.
        for (int i = 0; i < trnsCount; ++i) trns[i] = 255;
        if (trnsCount > 0) trns[trnsCount - 1] = 0;
    }

    bool opaque = !indexed;
    // Looks at each fourth byte, the alpha, and stops at the first that is not 255.
    for (std::size_t i = 3; opaque && i < picture.pixels.size(); i += 4) opaque = picture.pixels[i] == 255;
    const PngJob job{handles.png, handles.info, &picture, rows.data(), plte, trns, trnsCount, zlibLevel, indexed, opaque};
    if (!RunPngJob(&job)) {
        if (error) *error = state.message;
        // Drops the part of the PNG written before the error.
        out.clear();
        return false;
    }
    return true;
}

}  // namespace qrx::convert
