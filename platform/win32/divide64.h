// Unsigned 64-bit division by shift and subtract, a bit at a time: the i686
// stub's __udivdi3 (crt_free.cpp), kept apart so that the host's tests can
// hold it against the machine's own division.
#ifndef VSFX_PLATFORM_WIN32_DIVIDE64_H
#define VSFX_PLATFORM_WIN32_DIVIDE64_H

#include <stdint.h>

// divide64 returns n / d, and all ones when d is 0.
inline uint64_t divide64(uint64_t n, uint64_t d) {
    uint64_t q = 0, r = 0;
    for (int bit = 63; bit >= 0; bit--) {
        // r holds at most the bits of n above this one, so it never
        // overflows: r < 2^63 before the shift.
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= (uint64_t)1 << bit;
        }
    }
    return q;
}

#endif
