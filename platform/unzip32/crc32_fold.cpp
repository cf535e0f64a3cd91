#include "crc32_fold.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define UNZIP32_FOLDING_CRC 1
#include <immintrin.h>
#endif

namespace unzip32 {

#ifdef UNZIP32_FOLDING_CRC

namespace {

// The polynomial bit-reflected, as ZIP stores its CRCs.
constexpr uint32_t kPolynomial = 0xEDB88320;
// Below this the folding's setup costs more than a byte at a time.
constexpr std::size_t kFoldMinimum = 64;

struct ByteTable {
    uint32_t entry[256];
};

constexpr ByteTable MakeByteTable() {
    ByteTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t.entry[i] = c;
    }
    return t;
}

constexpr ByteTable kByteTable = MakeByteTable();

// On the register form of the CRC (not inverted).
uint32_t ByteAtATime(uint32_t state, const uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) state = kByteTable.entry[(state ^ data[i]) & 0xFF] ^ (state >> 8);
    return state;
}

// The folding constants are x^k mod P for the reflected polynomial P: k1/k2
// fold 512 bits ahead, k3/k4 128 bits, k5 64 to 32 bits; then P itself and
// floor(x^64 / P) for the Barrett reduction.
alignas(16) constexpr uint64_t kFold512[2] = {0x0154442BD4, 0x01C6E41596};
alignas(16) constexpr uint64_t kFold128[2] = {0x01751997D0, 0x00CCAA009E};
alignas(16) constexpr uint64_t kFold64[2] = {0x0163CD6124, 0};
alignas(16) constexpr uint64_t kBarrett[2] = {0x01DB710641, 0x01F7011641};

__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i acc, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// size is at least kFoldMinimum and a multiple of 16; state in register form.
__attribute__((target("pclmul,sse4.1"))) uint32_t Folded(uint32_t state, const uint8_t* data, std::size_t size) {
    __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = Load(data + 16);
    __m128i x3 = Load(data + 32);
    __m128i x4 = Load(data + 48);
    data += 64;
    size -= 64;
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
    // Four lanes at once, so the multiplications overlap.
    while (size >= 64) {
        x1 = Fold(x1, k, Load(data));
        x2 = Fold(x2, k, Load(data + 16));
        x3 = Fold(x3, k, Load(data + 32));
        x4 = Fold(x4, k, Load(data + 48));
        data += 64;
        size -= 64;
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    while (size >= 16) {
        x1 = Fold(x1, k, Load(data));
        data += 16;
        size -= 16;
    }
    // 128 bits to 64.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2b);
    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

uint32_t FoldingCrc(uint32_t crc, const uint8_t* data, std::size_t size) {
    uint32_t state = ~crc;
    if (size >= kFoldMinimum) {
        const std::size_t folded = size & ~static_cast<std::size_t>(15);
        state = Folded(state, data, folded);
        data += folded;
        size -= folded;
    }
    return ~ByteAtATime(state, data, size);
}

}  // namespace

Crc32Function FoldingCrc32() {
    static const Crc32Function chosen =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") ? &FoldingCrc : nullptr;
    return chosen;
}

#else

Crc32Function FoldingCrc32() { return nullptr; }

#endif

}  // namespace unzip32
