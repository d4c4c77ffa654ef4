// Multi-level Huffman decoding tables for Deflate.
//
// A root table indexed by the next `lookupBits` bits of the stream (bit order
// reversed, since Deflate sends codes most significant bit first); entries
// either give a symbol or link to a sub-table indexed by the bits after them.
// The tables of one build form a chain through a hidden slot in front of each
// block, so one call releases them all.
#ifndef VSFX_CODECS_HUFFMAN_H
#define VSFX_CODECS_HUFFMAN_H

#include <stdint.h>

enum {
    OP_END = 15,      // end of block (symbol 256)
    OP_LITERAL = 16,  // a simple symbol
    OP_INVALID = 99,  // a pattern no code uses, or an invalid symbol
    // 0..13: extra bits of a length or distance base; 17..31: link to 2^(op-16) entries
};

struct HuffmanEntry {
    uint8_t op;    // what the entry is (above)
    uint8_t bits;  // stream bits this entry accounts for at its level
    union {
        uint16_t value;          // symbol or base
        HuffmanEntry* subtable;  // link target (and, in the hidden slot, the chain)
    };
};

// Results of buildHuffmanTable.
enum {
    HUFFMAN_COMPLETE = 0,        // complete, a single 1-bit code, or no codes at all
    HUFFMAN_INCOMPLETE = 1,      // built; unused patterns are OP_INVALID
    HUFFMAN_OVERSUBSCRIBED = 2,  // nothing built
    HUFFMAN_NO_MEMORY = 3        // a block could not be had; nothing left allocated
};

// Builds the table for n code lengths (symbols below s are simple). On result
// 0 or 1, *table receives the root (null for an empty code) and *lookupBits
// the bit count it was built with. On result 2 or 3, *table is left as it was;
// the caller reports a shortage of memory as it sees fit.
int buildHuffmanTable(const uint16_t* lengths, unsigned n, unsigned s,
                      const uint16_t* bases, const uint16_t* extras,
                      HuffmanEntry** table, unsigned* lookupBits);

// Releases every block of the chain that starts at table (null: nothing).
void freeHuffmanTable(HuffmanEntry* table);

// Decodes the next code of the stream with table through the decoder's bit
// input (Inflater's bitBuffer and bitCount, fed by nextByte) and consumes its
// bits. Returns the entry (op 0..16), or null for a pattern no code uses and
// for an empty table (null table). Lives with the bit input, in inflate.cpp.
const HuffmanEntry* decodeSymbol(const HuffmanEntry* table, unsigned lookupBits);

#endif
