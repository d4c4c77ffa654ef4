// SHA-1 by the SHA instructions, for the host build on x86-64; the stub keeps
// the loop of sha1.cpp.
//
// The instructions work on four rounds at a time. The working variables A to
// D share one register, A in its top lane; the message words go four to a
// register, the earliest in the top lane, so every load is byte-reversed
// whole. sha1rnds4 runs four rounds with the round function its immediate
// names (0 to 3 for rounds 0-19, 20-39, 40-59, 60-79) and expects E already
// added to the first word; sha1nexte adds the next group's E, which is A of
// the group before rotated by 30, to its first word. Words 16 to 79 come
// from the sixteen before them four at a time: sha1msg1 XORs W(t-16) with
// W(t-14), a plain XOR brings in W(t-8), and sha1msg2 brings in W(t-3) and
// rotates.
#include "codecs/sha1_ni.h"

#if VSFX_SHA1_NI

#include <cpuid.h>
#include <immintrin.h>

#define SHA1_NI_TARGET __attribute__((target("ssse3,sse4.1,sha")))

namespace {

// The 20 groups of four rounds, unrolled at compile time (the immediate must
// be a constant). At group G, w[G % 4] holds W(4G..4G+3); once used, it is
// replaced by W(4G+16..4G+19).
template <int G>
SHA1_NI_TARGET inline void rounds(__m128i& abcd, __m128i& previous, __m128i& e, __m128i w[4]) {
    if constexpr (G < 20) {
        if constexpr (G == 0)
            e = _mm_add_epi32(e, w[0]);
        else
            e = _mm_sha1nexte_epu32(previous, w[G % 4]);
        previous = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
        if constexpr (G < 16)
            w[G % 4] = _mm_sha1msg2_epu32(
                _mm_xor_si128(_mm_sha1msg1_epu32(w[G % 4], w[(G + 1) % 4]), w[(G + 2) % 4]), w[(G + 3) % 4]);
        rounds<G + 1>(abcd, previous, e, w);
    }
}

}  // namespace

bool sha1NiAvailable() {
    // CPUID leaf 7's EBX bit 29 says SHA; asked directly, since not every
    // compiler's __builtin_cpu_supports knows the name. Asked once: in a
    // virtual machine CPUID leaves it for the host, which takes longer than
    // compressing a block, and a key derivation compresses thousands.
    static const bool available = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & (1u << 29))) return false;
        return __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
    }();
    return available;
}

SHA1_NI_TARGET void sha1Ni(uint32_t state[5], const uint8_t* data, size_t blocks) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
    __m128i e_start = _mm_set_epi32((int)state[4], 0, 0, 0);
    for (; blocks; blocks--, data += 64) {
        __m128i abcd_start = abcd;
        __m128i w[4];
        for (int i = 0; i < 4; i++) w[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)data + i), reverse);
        __m128i previous = abcd;
        __m128i e = e_start;
        rounds<0>(abcd, previous, e, w);
        // E after the last round is A of the last group's start rotated by 30.
        e_start = _mm_sha1nexte_epu32(previous, e_start);
        abcd = _mm_add_epi32(abcd, abcd_start);
    }
    _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (uint32_t)_mm_extract_epi32(e_start, 3);
}

#endif
