// Builds multi-level decoding tables for canonical Huffman codes.
//
// Codes of equal length are consecutive numbers in symbol order, shorter codes
// first (RFC 1951 3.2.2). The stream sends a code's most significant bit first
// but the bit input hands out the least significant bit first, so tables are
// indexed by the code reversed and the code counter below counts in reversed
// bit order: "add one" propagates the carry from the top bit downwards.
//
// Codes up to L bits are resolved by the root table; a longer code's first L
// bits select a link to a sub-table indexed by the following bits. A sub-table
// is sized to the codes that share its prefix, so deep but rare codes do not
// blow up the memory. Every table of one build is a block with a hidden chain
// slot in front, so freeing the root frees the lot.
#include "codecs/huffman.h"

#include "platform/platform.h"

namespace {

enum {
    MAX_CODE_LENGTH = 16,
    MAX_SYMBOLS = 288,
    MAX_LEVELS = 17,
};

}  // namespace

int buildHuffmanTable(const uint16_t* lengths, unsigned n, unsigned s, const uint16_t* bases,
                      const uint16_t* extras, HuffmanEntry** table, unsigned* lookupBits) {
    if (n > MAX_SYMBOLS) n = MAX_SYMBOLS;

    // 1. Codes per length. A length beyond the limit cannot be placed at all.
    unsigned c[MAX_CODE_LENGTH + 1] = {};
    for (unsigned sym = 0; sym < n; sym++) {
        if (lengths[sym] > MAX_CODE_LENGTH) return HUFFMAN_OVERSUBSCRIBED;
        c[lengths[sym]]++;
    }

    // 2. No codes at all.
    if (c[0] == n) {
        *table = nullptr;
        *lookupBits = 0;
        return HUFFMAN_COMPLETE;
    }

    // 3. Root width, clamped to the code lengths present.
    int jmin = 1;
    while (c[jmin] == 0) jmin++;
    int g = MAX_CODE_LENGTH;
    while (c[g] == 0) g--;
    int L = (int)*lookupBits;
    if (L < jmin) L = jmin;
    if (L > g) L = g;
    *lookupBits = (unsigned)L;

    // 4. Kraft test; the unused patterns of the longest length become spare
    // codes, placed after the real ones and marked invalid.
    int y = 1 << jmin;
    for (int len = jmin; len < g; len++) {
        y -= (int)c[len];
        if (y < 0) return HUFFMAN_OVERSUBSCRIBED;
        y <<= 1;
    }
    y -= (int)c[g];
    if (y < 0) return HUFFMAN_OVERSUBSCRIBED;
    c[g] += (unsigned)y;

    // 5. Symbols by length, then by symbol.
    uint16_t list[MAX_SYMBOLS];
    unsigned offset[MAX_CODE_LENGTH + 2];
    offset[1] = 0;
    for (int len = 1; len <= MAX_CODE_LENGTH; len++) {
        unsigned real = len == g ? c[len] - (unsigned)y : c[len];
        offset[len + 1] = offset[len] + real;
    }
    unsigned m = offset[MAX_CODE_LENGTH + 1];
    for (unsigned sym = 0; sym < n; sym++)
        if (lengths[sym]) list[offset[lengths[sym]]++] = (uint16_t)sym;

    // 6. Fill.
    HuffmanEntry* level_table[MAX_LEVELS];
    unsigned level_pattern[MAX_LEVELS];
    HuffmanEntry* root = nullptr;
    HuffmanEntry* newest = nullptr;  // last table of the chain
    unsigned i = 0;                  // current code, bits reversed
    unsigned p = 0;                  // position in list
    int h = -1;                      // current level
    int w = -L;                      // bits resolved above the current level
    unsigned z = 0;                  // entries in the current table
    level_pattern[0] = 0;

    for (int k = jmin; k <= g; k++) {
        for (unsigned left = c[k]; left > 0; left--) {
            while (k > w + L) {
                h++;
                w += L;
                // Start with this code's remaining bits; widen while the codes
                // of the next lengths leave patterns of this prefix unused.
                // A code that reaches past this level (k - w > L) opens an
                // L-bit table here and goes on one level deeper.
                int zmax = g - w < L ? g - w : L;
                int jt = k - w < zmax ? k - w : zmax;
                unsigned f = 1u << jt;
                if (f > left && jt < zmax) {
                    f -= left;
                    int len = k;
                    while (++jt < zmax) {
                        f <<= 1;
                        len++;
                        if (f <= c[len]) break;
                        f -= c[len];
                    }
                }
                z = 1u << jt;

                HuffmanEntry* block =
                    (HuffmanEntry*)platform.alloc(((size_t)z + 1) * sizeof(HuffmanEntry));
                if (!block) {
                    freeHuffmanTable(root);
                    return HUFFMAN_NO_MEMORY;
                }
                block[0].subtable = nullptr;
                if (newest)
                    newest[-1].subtable = block + 1;
                else
                    root = block + 1;
                newest = block + 1;
                level_table[h] = newest;
                level_pattern[h] = i;

                if (h > 0) {
                    HuffmanEntry& link = level_table[h - 1][i >> (w - L)];
                    link.op = (uint8_t)(16 + jt);
                    link.bits = (uint8_t)L;
                    link.subtable = newest;
                }
            }

            HuffmanEntry entry = {};
            entry.bits = (uint8_t)(k - w);
            if (p >= m) {
                entry.op = OP_INVALID;
            } else {
                unsigned sym = list[p++];
                if (sym < s) {
                    entry.op = sym < 256 ? (uint8_t)OP_LITERAL : (uint8_t)OP_END;
                    entry.value = (uint16_t)sym;
                } else {
                    entry.op = (uint8_t)extras[sym - s];
                    entry.value = bases[sym - s];
                }
            }
            for (unsigned j = i >> w; j < z; j += 1u << (k - w)) level_table[h][j] = entry;

            unsigned bit = 1u << (k - 1);
            while (i & bit) {
                i ^= bit;
                bit >>= 1;
            }
            i |= bit;

            while ((i & ((1u << w) - 1)) != level_pattern[h]) {
                h--;
                w -= L;
            }
        }
    }

    *table = root;
    return (y != 0 && g != 1) ? HUFFMAN_INCOMPLETE : HUFFMAN_COMPLETE;
}

void freeHuffmanTable(HuffmanEntry* table) {
    while (table) {
        HuffmanEntry* block = table - 1;
        table = block->subtable;
        platform.release(block);
    }
}
