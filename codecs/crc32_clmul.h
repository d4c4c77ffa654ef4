// Crc32Clmul: the host's CRC-32 fold by carry-less multiplication, where the
// compiler and the processor have it (crc32.cpp asks and falls back).
#ifndef VSFX_CODECS_CRC32_CLMUL_H
#define VSFX_CODECS_CRC32_CLMUL_H

#include <stddef.h>
#include <stdint.h>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(VSFX_FREESTANDING)
#define VSFX_CRC32_CLMUL 1

// True when the processor has the instructions crc32Clmul uses.
bool crc32ClmulAvailable();

// Folds count (at least 64) bytes with the running value into the 16 bytes
// of folded, whose CRC from 0 is the CRC of those bytes from value; returns
// how many bytes it took (all but fewer than 16).
size_t crc32Clmul(uint32_t value, const uint8_t* data, size_t count, uint8_t folded[16]);
#else
#define VSFX_CRC32_CLMUL 0
#endif

#endif
