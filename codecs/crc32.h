// Crc32: the CRC-32 of the ZIP format (reflected polynomial 0xEDB88320).
//
// The tables are computed by buildCrc32Table during initialisation, never at
// load time (the stub has no static constructors). Callers keep the running
// value themselves: preset 0xFFFFFFFF, complement at the end.
#ifndef VSFX_CODECS_CRC32_H
#define VSFX_CODECS_CRC32_H

#include <stddef.h>
#include <stdint.h>

// crc32_table[0] is the classic byte table; the host's other seven serve
// the slicing-by-8 loop and give the same results. The stub has the byte
// table alone and runs the classic loop: a third of the speed, for a quarter
// of a kilobyte less code.
#ifdef VSFX_FREESTANDING
#define VSFX_CRC32_TABLES 1
#else
#define VSFX_CRC32_TABLES 8
#endif
extern uint32_t crc32_table[VSFX_CRC32_TABLES][256];

// Builds the tables. Idempotent.
void buildCrc32Table();

// One CRC step of value with byte b (the cipher's key update uses it too).
inline uint32_t crc32Byte(uint32_t value, uint8_t b) {
    return crc32_table[0][(value ^ b) & 0xFF] ^ (value >> 8);
}

// Runs value over count bytes; no preset, no complement.
uint32_t crc32Update(uint32_t value, const uint8_t* data, size_t count);

// The running value of the entry or image being checked.
extern uint32_t crc32_value;

#endif
