// CRC-32 by carry-less multiplication (PCLMULQDQ), for the host build on
// x86-64; the stub keeps the table loop of crc32.cpp.
//
// The CRC of a message is its remainder modulo the polynomial, so a 128-bit
// block may be replaced by any value with the same remainder once moved D
// bits further on: hi * (x^(D-32) mod P) ^ lo * (x^(D+32) mod P), each half
// a 64-by-33-bit carry-less product (bit-reflected, as the ZIP CRC is). Four
// blocks run side by side, 512 bits apart, and fold into one at the end. That
// one, as 16 bytes, has the CRC the bytes before it had: the table loop
// finishes from there. The running value enters as an XOR into the first
// four bytes, which is what the table loop's preset does too.
//
// The constants, (x^n mod P) bit-reflected and shifted left by one:
//   n = 4*128+32 -> 0x154442bd4    n = 4*128-32 -> 0x1c6e41596
//   n = 128+32   -> 0x1751997d0    n = 128-32   -> 0x0ccaa009e
#include "codecs/crc32_clmul.h"

#if VSFX_CRC32_CLMUL

#include <immintrin.h>

namespace {

__attribute__((target("sse2,pclmul"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

}  // namespace

bool crc32ClmulAvailable() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2"); }

__attribute__((target("sse2,pclmul"))) size_t crc32Clmul(uint32_t value, const uint8_t* data, size_t count,
                                                          uint8_t folded[16]) {
    const __m128i* p = (const __m128i*)data;
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(p), _mm_cvtsi32_si128((int)value));
    __m128i x1 = _mm_loadu_si128(p + 1);
    __m128i x2 = _mm_loadu_si128(p + 2);
    __m128i x3 = _mm_loadu_si128(p + 3);
    p += 4;
    size_t left = count - 64;
    const __m128i k512 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    while (left >= 64) {
        x0 = fold(x0, k512, _mm_loadu_si128(p));
        x1 = fold(x1, k512, _mm_loadu_si128(p + 1));
        x2 = fold(x2, k512, _mm_loadu_si128(p + 2));
        x3 = fold(x3, k512, _mm_loadu_si128(p + 3));
        p += 4;
        left -= 64;
    }
    const __m128i k128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    x0 = fold(x0, k128, x1);
    x0 = fold(x0, k128, x2);
    x0 = fold(x0, k128, x3);
    while (left >= 16) {
        x0 = fold(x0, k128, _mm_loadu_si128(p));
        p++;
        left -= 16;
    }
    _mm_storeu_si128((__m128i*)folded, x0);
    return count - left;
}

#endif
