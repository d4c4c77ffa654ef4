#include "engine/progress.h"

#include "container/sfx_config.h"
#include "engine/unzip.h"

// bytes_done * 100 / total_size, found a bit at a time by 32 x 32-bit
// products, so the i686 stub needs no 64-bit division; at most 65535. A
// total past 4 GiB is scaled down with the count until it fits 32 bits.
uint16_t progressPercent() {
    uint64_t whole = sfx_config.total_size, done = session.bytes_done;
    while (whole >> 32) {
        whole >>= 1;
        done >>= 1;
    }
    uint32_t total = (uint32_t)whole;
    if (total == 0) return 0;
    uint64_t scaled = done * 100;
    uint32_t percent = 0;
    for (uint32_t bit = 0x8000; bit; bit >>= 1)
        if ((uint64_t)(percent | bit) * total <= scaled) percent |= bit;
    return (uint16_t)percent;
}
