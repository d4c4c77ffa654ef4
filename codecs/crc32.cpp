// CRC-32 with slicing-by-8.
//
// The byte-at-a-time form is the classic one:
//     value = table[(value ^ b) & 0xFF] ^ (value >> 8)
// Slicing processes eight bytes per step with eight tables, where
// crc32_table[k][i] is the CRC of byte i followed by k zero bytes; the result is
// bit for bit the same. On an x86-64 host, long runs are folded by carry-less
// multiplication first (crc32_clmul.cpp), several times faster.
#include "codecs/crc32.h"

#include "base/bytes.h"
#include "codecs/crc32_clmul.h"

uint32_t crc32_table[VSFX_CRC32_TABLES][256];
uint32_t crc32_value;

namespace {

#if VSFX_CRC32_CLMUL
bool use_clmul;  // set by buildCrc32Table
#endif

uint32_t crc32Slicing(uint32_t value, const uint8_t* data, size_t count) {
#if VSFX_CRC32_TABLES == 8
    while (count >= 8) {
        uint32_t a = loadLe32(data) ^ value;
        uint32_t b = loadLe32(data + 4);
        value = crc32_table[7][a & 0xFF] ^ crc32_table[6][(a >> 8) & 0xFF] ^
                crc32_table[5][(a >> 16) & 0xFF] ^ crc32_table[4][a >> 24] ^
                crc32_table[3][b & 0xFF] ^ crc32_table[2][(b >> 8) & 0xFF] ^
                crc32_table[1][(b >> 16) & 0xFF] ^ crc32_table[0][b >> 24];
        data += 8;
        count -= 8;
    }
#endif
    while (count--) value = crc32Byte(value, *data++);
    return value;
}

}  // namespace

void buildCrc32Table() {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t v = i;
        for (int k = 0; k < 8; k++) v = (v >> 1) ^ ((v & 1) ? 0xEDB88320u : 0);
        crc32_table[0][i] = v;
    }
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t v = crc32_table[0][i];
        for (int k = 1; k < VSFX_CRC32_TABLES; k++) {
            v = crc32_table[0][v & 0xFF] ^ (v >> 8);
            crc32_table[k][i] = v;
        }
    }
#if VSFX_CRC32_CLMUL
    use_clmul = crc32ClmulAvailable();
#endif
}

uint32_t crc32Update(uint32_t value, const uint8_t* data, size_t count) {
#if VSFX_CRC32_CLMUL
    if (use_clmul && count >= 64) {
        uint8_t folded[16];
        size_t taken = crc32Clmul(value, data, count, folded);
        value = crc32Slicing(0, folded, sizeof folded);
        data += taken;
        count -= taken;
    }
#endif
    return crc32Slicing(value, data, count);
}
