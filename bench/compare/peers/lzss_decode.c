/* The peer of GZP extraction: a plain C decoder of the archive's LZSS
 * scheme, with its own 4096-byte ring window (filled with spaces, write
 * position 4078), 64 KiB input and output buffers, and no other memory.
 *
 *   lzss_decode ARCHIVE.gzp OUTDIR    writes every entry into OUTDIR
 *
 * Entries flagged 1 are expanded to their expanded size; others are copied
 * as stored. Names holding a separator, and "..", are refused.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kBuffer = 1 << 16, kWindow = 4096, kStart = kWindow - 18 };

typedef struct {
    FILE* f;
    int64_t left; /* stored bytes not yet read */
    unsigned char buf[kBuffer];
    size_t pos, end;
} Input;

/* The next stored byte; 0 once the stored bytes are used up. */
static int next(Input* in) {
    if (in->pos == in->end) {
        if (in->left <= 0) return 0;
        const size_t want = in->left < kBuffer ? (size_t)in->left : kBuffer;
        in->end = fread(in->buf, 1, want, in->f);
        in->pos = 0;
        if (in->end == 0) {
            in->left = 0;
            return 0;
        }
        in->left -= (int64_t)in->end;
    }
    return in->buf[in->pos++];
}

static Input input;

/* Output goes through one buffer whose first 4096 bytes hold the history
 * that matches copy from, so the window is the output itself. */
static unsigned char out[kWindow + kBuffer + 18];

static int flush(FILE* f, size_t* cur) {
    const size_t n = *cur - kWindow;
    const int ok = fwrite(out + kWindow, 1, n, f) == n;
    memmove(out, out + *cur - kWindow, kWindow);
    *cur = kWindow;
    return ok;
}

static int expand(FILE* f, int64_t size) {
    memset(out, ' ', kWindow);
    size_t cur = kWindow;
    unsigned r = kStart; /* window position of the next output byte */
    unsigned flags = 0;
    int64_t n = 0;
    int ok = 1;
    while (n < size) {
        if (((flags >>= 1) & 0x100) == 0) flags = (unsigned)next(&input) | 0xFF00;
        if (flags & 1) {
            out[cur++] = (unsigned char)next(&input);
            r = (r + 1) & (kWindow - 1);
            ++n;
        } else {
            const unsigned b0 = (unsigned)next(&input), b1 = (unsigned)next(&input);
            const unsigned pos = b0 | (b1 & 0xF0) << 4;
            unsigned len = (b1 & 0x0F) + 3;
            if (len > size - n) len = (unsigned)(size - n);
            unsigned distance = (r - pos) & (kWindow - 1);
            if (distance == 0) distance = kWindow;
            const unsigned char* src = out + cur - distance;
            for (unsigned k = 0; k < len; ++k) out[cur + k] = src[k];
            cur += len;
            n += len;
            r = (r + len) & (kWindow - 1);
        }
        if (cur >= kWindow + kBuffer) ok &= flush(f, &cur);
    }
    ok &= flush(f, &cur);
    return ok;
}

static int copy(FILE* f, int64_t size) {
    size_t cur = kWindow;
    int ok = 1;
    for (int64_t k = 0; k < size; ++k) {
        out[cur++] = (unsigned char)next(&input);
        if (cur == kWindow + kBuffer) ok &= flush(f, &cur);
    }
    ok &= flush(f, &cur);
    return ok;
}

static uint32_t u32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: lzss_decode ARCHIVE.gzp OUTDIR\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    unsigned char header[24];
    if (!f || fread(header, 1, 24, f) != 24 || u32(header) != 0x6608F101u) {
        fprintf(stderr, "lzss_decode: %s: not a GZP archive\n", argv[1]);
        return 1;
    }
    unsigned char dir[8];
    if (fseeko(f, (off_t)u32(header + 4), SEEK_SET) != 0 || fread(dir, 1, 8, f) != 8) {
        fprintf(stderr, "lzss_decode: %s: no directory\n", argv[1]);
        return 1;
    }
    const int32_t count = (int32_t)u32(dir + 4);
    int status = 0;
    for (int32_t i = 0; i < count; ++i) {
        unsigned char rec[18];
        char name[256];
        if (fread(rec, 1, 18, f) != 18 || fread(name, 1, rec[17], f) != rec[17]) {
            fprintf(stderr, "lzss_decode: %s: directory cut short\n", argv[1]);
            return 1;
        }
        name[rec[17]] = 0;
        const off_t next_record = ftello(f);
        const int64_t stored = (int32_t)u32(rec), expanded = (int32_t)u32(rec + 4);
        const int64_t offset = (int64_t)(int32_t)u32(rec + 12) + 16;
        if (strchr(name, '/') || strchr(name, '\\') || strcmp(name, "..") == 0 || !name[0]) {
            fprintf(stderr, "lzss_decode: refused name %s\n", name);
            status = 1;
            continue;
        }
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", argv[2], name);
        FILE* to = fopen(path, "wb");
        if (!to || fseeko(f, (off_t)offset, SEEK_SET) != 0) {
            fprintf(stderr, "lzss_decode: cannot write %s\n", path);
            return 1;
        }
        input.f = f;
        input.left = stored;
        input.pos = input.end = 0;
        const int ok = rec[16] == 1 ? expand(to, expanded) : copy(to, stored);
        if (fclose(to) != 0 || !ok) {
            fprintf(stderr, "lzss_decode: cannot write %s\n", path);
            status = 1;
        }
        fseeko(f, next_record, SEEK_SET);
    }
    fclose(f);
    return status;
}
