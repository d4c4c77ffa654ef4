// The i686 stub's own 64-bit division against the host's.
#include <gtest/gtest.h>

#include "platform/win32/divide64.h"

TEST(Divide64, AgreesWithTheMachine) {
    const uint64_t top = 1ull << 63;
    const uint64_t max = ~0ull;
    const uint64_t cases[][2] = {
        {0, 1},
        {1, 1},
        {max, 1},
        {max, max},
        {max - 1, max},
        {max, 2},
        {max, top},
        {top, top + 1},
        {top + 5, top},
        {max, top + 1},
        {0xFFFFFFFFull * 100, 1},  // the meter's widest percentage
        {0xFFFFFFFFull * 100, 0xFFFFFFFFull},
        {12345ull * 100, 67890},
        {1ull << 32, (1ull << 32) - 1},
        {(1ull << 40) + 7, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(divide64(c[0], c[1]), c[0] / c[1]) << c[0] << " / " << c[1];

    // Dividends and divisors of every width.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int i = 0; i < 20000; i++) {
        uint64_t n = next() >> (next() % 64);
        uint64_t d = next() >> (next() % 64);
        if (d == 0) d = 1;
        ASSERT_EQ(divide64(n, d), n / d) << n << " / " << d;
    }
}

TEST(Divide64, ByZeroGivesAllOnes) { EXPECT_EQ(divide64(42, 0), ~0ull); }
