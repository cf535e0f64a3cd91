/* The peer of listing a PAK archive: opens it, reads the directory in one
 * piece (64- or 72-byte records, as its length says) and prints each entry's
 * size and name, one a line.
 *
 *   pak_list ARCHIVE.pak
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kHeader = 12, kNameField = 56 };

static uint32_t u32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: pak_list ARCHIVE.pak\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    unsigned char header[kHeader];
    if (!f || fread(header, 1, kHeader, f) != kHeader || memcmp(header, "PACK", 4) != 0) {
        fprintf(stderr, "pak_list: %s: not a PAK archive\n", argv[1]);
        return 1;
    }
    const uint32_t pos = u32(header + 4), length = u32(header + 8);
    const size_t record = length % 64 == 0 ? 64 : length % 72 == 0 ? 72 : 0;
    if (fseeko(f, 0, SEEK_END) != 0) return 1;
    const int64_t size = ftello(f);
    if (record == 0 || pos > size || length > size - pos) {
        fprintf(stderr, "pak_list: %s: damaged directory\n", argv[1]);
        return 1;
    }
    unsigned char* dir = malloc(length ? length : 1);
    if (!dir || fseeko(f, pos, SEEK_SET) != 0 || fread(dir, 1, length, f) != length) {
        fprintf(stderr, "pak_list: %s: cannot read the directory\n", argv[1]);
        return 1;
    }
    for (size_t at = 0; at < length; at += record) {
        const unsigned char* r = dir + at;
        const size_t nameLength = strnlen((const char*)r, kNameField);
        printf("%u  %.*s\n", u32(r + kNameField + 4), (int)nameLength, (const char*)r);
    }
    free(dir);
    fclose(f);
    return fflush(stdout) == 0 ? 0 : 1;
}
