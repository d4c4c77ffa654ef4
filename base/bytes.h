// Loads and stores of a byte order: little-endian for the records that
// mirror bytes on disk, big-endian for the words of SHA-1.
#ifndef VSFX_BASE_BYTES_H
#define VSFX_BASE_BYTES_H

#include <stdint.h>

inline uint16_t loadLe16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t loadLe32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t loadLe64(const uint8_t* p) { return loadLe32(p) | (uint64_t)loadLe32(p + 4) << 32; }
inline void storeLe16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void storeLe32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
inline void storeLe64(uint8_t* p, uint64_t v) {
    storeLe32(p, (uint32_t)v);
    storeLe32(p + 4, (uint32_t)(v >> 32));
}

inline uint32_t loadBe32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
inline void storeBe32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

#endif
