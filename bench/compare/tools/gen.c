/* Fixture bytes for the side-by-side benchmark, the same on every machine:
 *   gen random SIZE SEED   SIZE bytes of pseudo-random data on standard output
 *   gen text SIZE SEED     SIZE bytes of text-like data (words, numbers, lines)
 *                          that compresses about as well as game scripts and logs
 *   gen lzss               LZSS of standard input on standard output: 4096-byte
 *                          window, write position 4078, flag bits least significant
 *                          first, matches of 3 to 18 bytes found through hash chains
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Writes benchmark input to standard output in one of three modes chosen by main. The random and
   text modes draw from this one generator state, which main must seed first, so a given seed and
   size repeat the same draws. The LZSS mode leaves the state alone: it loads the whole of standard
   input, then compresses it greedily. Output goes through put, which ends the program on a short
   write, and main flushes last. */
static uint64_t state;

static uint64_t next(void) { /* splitmix64 */
    /* The step is odd, so the state passes through all 2^64 values before it repeats; a seed of 0
       works too. */
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

static void put(const void* p, size_t n) {
    if (fwrite(p, 1, n, stdout) != n) {
        perror("gen: write");
        exit(1);
    }
}

static void random_bytes(uint64_t size) {
    static uint64_t block[8192];
    while (size > 0) {
        /* The whole 64 KiB block is filled even when less is written, so a shorter output is a
           prefix of a longer one with the same seed. */
        for (size_t i = 0; i < 8192; ++i) block[i] = next();
        const size_t n = size < sizeof block ? (size_t)size : sizeof block;
        put(block, n);
        size -= n;
    }
}

static void text_bytes(uint64_t size) {
    enum { kWords = 2048 };
    static char words[kWords][12];
    for (int w = 0; w < kWords; ++w) {
        /* Lengths are 2 to 10 letters, so a word and its terminator fit in 12 bytes. */
        const int len = 2 + (int)(next() % 9);
        for (int c = 0; c < len; ++c) words[w][c] = (char)('a' + next() % 26);
        words[w][len] = 0;
    }
    /* A pass starts at 179 at most and adds up to 10 letters, 6 characters of number and a space,
       so a line stays below 256. */
    static char line[256];
    uint64_t written = 0;
    while (written < size) {
        size_t n = 0;
        /* Skewed word choice: a few words are common, as in real text. */
        while (n < 180) {
            const uint64_t r = next();
            const uint64_t a = r % kWords, b = (r >> 16) % kWords, c = (r >> 32) % kWords;
            /* Multiplying three draws pulls the index towards 0: three draws of 1024 give 512,
               then 256. The largest result is 2043, inside the table. */
            const int w = (int)(a * b / kWords * c / kWords);
            const size_t len = strlen(words[w]);
            memcpy(line + n, words[w], len);
            n += len;
            if ((r >> 48) % 13 == 0) n += (size_t)sprintf(line + n, " %u", (unsigned)((r >> 40) % 100000));
            line[n++] = ' ';
        }
        line[n - 1] = '\n';
        /* The last line is cut to the exact size and may lack its newline. */
        if (n > size - written) n = (size_t)(size - written);
        put(line, n);
        written += n;
    }
}

enum {
    kWindow = 4096,
    kStart = kWindow - 18,
    kMinMatch = 3,
    kMaxMatch = 18,
    kHashBits = 15,
    kChain = 48,
};

static unsigned hash3(const unsigned char* p) {
    /* Reads three bytes, which the caller must have. "abc" gives 2083. Different triples may
       collide, so the search compares the bytes themselves. */
    return ((unsigned)p[0] << 10 ^ (unsigned)p[1] << 5 ^ p[2]) & ((1u << kHashBits) - 1);
}

static void lzss(void) {
    size_t cap = 1 << 20, size = 0;
    unsigned char* in = malloc(cap);
    size_t got;
    while (in && (got = fread(in + size, 1, cap - size, stdin)) > 0) {
        size += got;
        /* Growing as soon as the buffer is full keeps the next request above zero; a zero-byte
           read would look like the end of input. */
        if (size == cap) in = realloc(in, cap *= 2);
    }
    if (!in) {
        fprintf(stderr, "gen: out of memory\n");
        exit(1);
    }
    static int32_t head[1 << kHashBits];
    static int32_t prev[kWindow];
    /* Bytes of 0xFF make each entry -1, which means no earlier position. */
    memset(head, -1, sizeof head);

    unsigned char group[1 + 8 * 2];
    size_t groupSize = 1;
    int item = 0;
    group[0] = 0;
    size_t n = 0;
    while (n < size) {
        size_t best = 0, bestAt = 0;
        if (size - n >= kMinMatch) {
            const unsigned h = hash3(in + n);
            const size_t limit = size - n < kMaxMatch ? size - n : kMaxMatch;
            int32_t at = head[h];
            /* Candidates run from newest to oldest. Those 4096 or more bytes back are out of
               reach, and at most 48 are tried to bound the time. */
            for (int chain = 0; at >= 0 && n - (size_t)at < kWindow && chain < kChain; ++chain) {
                /* The match may run past n: in a run of equal bytes, distance 1 still gives 18,
                   because a decoder copies forward byte by byte. */
                size_t len = 0;
                while (len < limit && in[(size_t)at + len] == in[n + len]) ++len;
                if (len > best) {
                    best = len;
                    bestAt = (size_t)at;
                    if (len == limit) break;
                }
                const int32_t older = prev[at & (kWindow - 1)];
                if (older >= at) break;
                at = older;
            }
        }
        size_t step;
        if (best >= kMinMatch) {
            /* Input offset 0 sits at window position 4078. A match there of length 5 is stored as
               EE F2: the low eight bits, then the high four bits beside length minus 3. */
            const unsigned pos = (unsigned)(bestAt + kStart) & (kWindow - 1);
            group[groupSize++] = (unsigned char)(pos & 0xFF);
            group[groupSize++] = (unsigned char)(((pos >> 4) & 0xF0) | (best - kMinMatch));
            step = best;
        } else {
            group[0] |= (unsigned char)(1u << item);
            group[groupSize++] = in[n];
            step = 1;
        }
        /* Positions inside a match are indexed as well, so later matches can start there. The last
           two bytes are left out, since hash3 needs three. */
        for (size_t i = 0; i < step; ++i, ++n) {
            if (size - n >= kMinMatch) {
                const unsigned h = hash3(in + n);
                prev[n & (kWindow - 1)] = head[h];
                head[h] = (int32_t)n;
            }
        }
        if (++item == 8) {
            put(group, groupSize);
            group[0] = 0;
            groupSize = 1;
            item = 0;
        }
    }
    /* Unused flag bits stay 0 and carry no end mark, so a decoder has to know the expanded size. */
    if (item > 0) put(group, groupSize);
    free(in);
}

int main(int argc, char** argv) {
    if (argc == 4 && (strcmp(argv[1], "random") == 0 || strcmp(argv[1], "text") == 0)) {
        const uint64_t size = strtoull(argv[2], NULL, 10);
        state = strtoull(argv[3], NULL, 10);
        if (argv[1][0] == 'r') random_bytes(size); else text_bytes(size);
    } else if (argc == 2 && strcmp(argv[1], "lzss") == 0) {
        lzss();
    } else {
        fprintf(stderr, "usage: gen random|text SIZE SEED | gen lzss\n");
        return 2;
    }
    /* Buffered bytes may fail to be written only now, so the exit status depends on this flush. */
    if (fflush(stdout) != 0) {
        perror("gen: write");
        return 1;
    }
    return 0;
}
