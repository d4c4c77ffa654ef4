#include "creator/deflate_chunks.h"

#include "image/deflate_walk.h"

bool openDeflateEnd(std::vector<uint8_t>& stream) {
    uint64_t final_header, end, unpacked;
    if (!walkDeflateStream(stream.data(), stream.size(), &final_header, &end, &unpacked)) return false;

    stream[(size_t)(final_header >> 3)] &= (uint8_t) ~(1u << (final_header & 7));
    if (end & 7) stream[(size_t)(end >> 3)] &= (uint8_t)((1u << (end & 7)) - 1);
    // Three zero bits (not final, stored), zeros to the byte boundary.
    stream.resize((size_t)((end + 3 + 7) / 8), 0);
    static const uint8_t empty_stored[4] = {0x00, 0x00, 0xFF, 0xFF};
    stream.insert(stream.end(), empty_stored, empty_stored + 4);
    return true;
}

namespace {

const uint32_t CRC32_POLYNOMIAL = 0xEDB88320;  // reflected: bit 31 is x^0

// a(x) * b(x) modulo the CRC polynomial, both in the reflected form.
uint32_t multiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ CRC32_POLYNOMIAL : b >> 1;
    }
    return product;
}

}  // namespace

uint32_t crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
    // Appending B shifts A's remainder by 8 * length_b bits: multiply by
    // x^(8 * length_b), found by repeated squaring of x^8.
    uint32_t power = 1u << 31;  // x^0
    uint32_t square = 1u << 23;  // x^8
    for (uint64_t n = length_b; n; n >>= 1) {
        if (n & 1) power = multiplyModP(power, square);
        square = multiplyModP(square, square);
    }
    return multiplyModP(crc_a, power) ^ crc_b;
}
