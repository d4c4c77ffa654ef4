// Placeholder: the table builder arrives with the decoder.
#include "codecs/huffman.h"
int buildHuffmanTable(const uint16_t*, unsigned, unsigned, const uint16_t*, const uint16_t*,
                      HuffmanEntry** table, unsigned* lookupBits) {
    *table = nullptr;
    *lookupBits = 0;
    return HUFFMAN_OVERSUBSCRIBED;
}
void freeHuffmanTable(HuffmanEntry*) {}
