#include "image/deflate_walk.h"

#include <vector>

namespace {

// Bits of the stream, least significant first within each byte (RFC 1951,
// 3.1.1). Reads past the end see zeros; callers check `fits` before they
// consume.
struct BitReader {
    const uint8_t* data;
    size_t size;
    uint64_t pos = 0;  // in bits

    bool fits(uint64_t bits) const { return pos + bits <= (uint64_t)size * 8; }
    uint32_t peek(unsigned count) const {  // count <= 16
        size_t at = (size_t)(pos >> 3);
        uint32_t word = 0;
        if (at + 4 <= size) {
            word = data[at] | (uint32_t)data[at + 1] << 8 | (uint32_t)data[at + 2] << 16 |
                   (uint32_t)data[at + 3] << 24;
        } else {
            for (size_t i = 0; i < 4 && at + i < size; i++) word |= (uint32_t)data[at + i] << (8 * i);
        }
        return (word >> (pos & 7)) & ((1u << count) - 1);
    }
    bool take(unsigned count, uint32_t* value) {
        if (!fits(count)) return false;
        *value = count ? peek(count) : 0;
        pos += count;
        return true;
    }
    bool skip(uint64_t count) {
        if (!fits(count)) return false;
        pos += count;
        return true;
    }
};

// A canonical Huffman code as one lookup table indexed by the next
// max_length bits: each entry is symbol << 4 | length, 0 for a pattern no
// code uses.
struct Code {
    uint16_t table[1 << 15];
    unsigned max_length;
};

const unsigned MAX_CODE_LENGTH = 15;

bool buildCode(const uint8_t* lengths, unsigned count, Code* code) {
    unsigned length_count[MAX_CODE_LENGTH + 1] = {};
    for (unsigned i = 0; i < count; i++) length_count[lengths[i]]++;
    length_count[0] = 0;
    // Over-subscribed codes are invalid; incomplete ones are allowed (a
    // single distance code, for one).
    int left = 1;
    unsigned max_length = 0;
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; len++) {
        left = left * 2 - (int)length_count[len];
        if (left < 0) return false;
        if (length_count[len]) max_length = len;
    }
    uint32_t next[MAX_CODE_LENGTH + 2] = {};
    uint32_t c = 0;
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; len++) {
        c = (c + length_count[len - 1]) << 1;
        next[len] = c;
    }
    code->max_length = max_length;
    size_t size = (size_t)1 << max_length;
    for (size_t i = 0; i < size; i++) code->table[i] = 0;
    for (unsigned symbol = 0; symbol < count; symbol++) {
        unsigned len = lengths[symbol];
        if (!len) continue;
        uint32_t value = next[len]++, reversed = 0;
        for (unsigned b = 0; b < len; b++) reversed |= ((value >> b) & 1) << (len - 1 - b);
        for (size_t i = reversed; i < size; i += (size_t)1 << len) code->table[i] = (uint16_t)(symbol << 4 | len);
    }
    return true;
}

// The next symbol, or -1 for a pattern no code uses or a cut stream.
int decode(BitReader& in, const Code& code) {
    if (!code.max_length) return -1;
    uint16_t entry = code.table[in.peek(code.max_length)];
    unsigned len = entry & 15;
    if (!len || !in.skip(len)) return -1;
    return entry >> 4;
}

unsigned lengthExtraBits(int symbol) {  // 257..285
    if (symbol < 265 || symbol == 285) return 0;
    return (unsigned)(symbol - 261) / 4;
}

unsigned distanceExtraBits(int symbol) {  // 0..29
    return symbol < 4 ? 0 : (unsigned)symbol / 2 - 1;
}

// The code lengths of a dynamic block's header (RFC 1951, 3.2.7).
bool readDynamicCodes(BitReader& in, Code* litlen, Code* distance) {
    uint32_t hlit, hdist, hclen;
    if (!in.take(5, &hlit) || !in.take(5, &hdist) || !in.take(4, &hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    if (hlit > 286 || hdist > 30) return false;
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t code_lengths[19] = {};
    for (unsigned i = 0; i < hclen; i++) {
        uint32_t v;
        if (!in.take(3, &v)) return false;
        code_lengths[order[i]] = (uint8_t)v;
    }
    if (!buildCode(code_lengths, 19, litlen)) return false;  // litlen as scratch for the length code
    uint8_t lengths[286 + 30] = {};
    unsigned total = hlit + hdist;
    for (unsigned i = 0; i < total;) {
        int symbol = decode(in, *litlen);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i++] = (uint8_t)symbol;
            continue;
        }
        uint32_t repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0 || !in.take(2, &repeat)) return false;
            value = lengths[i - 1];
            repeat += 3;
        } else if (symbol == 17) {
            if (!in.take(3, &repeat)) return false;
            repeat += 3;
        } else {
            if (!in.take(7, &repeat)) return false;
            repeat += 11;
        }
        if (i + repeat > total) return false;
        while (repeat--) lengths[i++] = value;
    }
    if (!lengths[256]) return false;  // no end-of-block code
    return buildCode(lengths, hlit, litlen) && buildCode(lengths + hlit, hdist, distance);
}

void fixedCodes(Code* litlen, Code* distance) {
    uint8_t lengths[288];
    for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    buildCode(lengths, 288, litlen);
    uint8_t distances[30];
    for (int i = 0; i < 30; i++) distances[i] = 5;
    buildCode(distances, 30, distance);
}

// The match length of symbol 257..285 without its extra bits.
unsigned lengthBase(int symbol) {
    if (symbol == 285) return 258;
    if (symbol < 265) return (unsigned)symbol - 254;
    unsigned extra = lengthExtraBits(symbol);
    return 3 + (4u << extra) + ((unsigned)(symbol - 261) % 4 << extra);
}

// The symbols of one Huffman-coded block, up to and with its end code;
// *unpacked grows by the bytes they stand for.
bool walkSymbols(BitReader& in, const Code& litlen, const Code& distance, uint64_t* unpacked) {
    for (;;) {
        int symbol = decode(in, litlen);
        if (symbol < 0) return false;
        if (symbol < 256) {
            ++*unpacked;
            continue;
        }
        if (symbol == 256) return true;
        uint32_t extra;
        if (symbol > 285 || !in.take(lengthExtraBits(symbol), &extra)) return false;
        *unpacked += lengthBase(symbol) + extra;
        int d = decode(in, distance);
        if (d < 0 || d > 29 || !in.skip(distanceExtraBits(d))) return false;
    }
}

}  // namespace

bool walkDeflateStream(const uint8_t* data, size_t size, uint64_t* final_header, uint64_t* end, uint64_t* unpacked) {
    BitReader in{data, size};
    // Two tables of 64 KiB: on the heap, since callers run on worker threads.
    std::vector<Code> codes(2);
    Code& litlen = codes[0];
    Code& distance = codes[1];
    *unpacked = 0;
    for (;;) {
        uint64_t header = in.pos;
        uint32_t final, type;
        if (!in.take(1, &final) || !in.take(2, &type)) return false;
        if (type == 0) {
            in.pos = (in.pos + 7) & ~(uint64_t)7;
            uint32_t len, nlen;
            if (!in.take(16, &len) || !in.take(16, &nlen) || (len ^ nlen) != 0xFFFF) return false;
            if (!in.skip((uint64_t)len * 8)) return false;
            *unpacked += len;
        } else if (type == 1 || type == 2) {
            if (type == 1)
                fixedCodes(&litlen, &distance);
            else if (!readDynamicCodes(in, &litlen, &distance))
                return false;
            if (!walkSymbols(in, litlen, distance, unpacked)) return false;
        } else {
            return false;
        }
        if (final) {
            *final_header = header;
            break;
        }
    }
    *end = in.pos;
    return (*end + 7) / 8 == size;  // no bytes after the final block
}

bool deflateUnpackedSize(const uint8_t* data, size_t size, uint64_t* unpacked) {
    uint64_t final_header, end;
    return walkDeflateStream(data, size, &final_header, &end, unpacked);
}

