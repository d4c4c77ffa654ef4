// The Deflate decoder.
//
// Input comes byte by byte from nextByte, output goes through a 32768-byte
// circular window that is handed to copyFromWindow each time it fills. Those
// two seams fix what the outside sees; the inside is shaped for speed:
//
// - Bits are kept in a 64-bit buffer. While at least 16 input bytes are
//   buffered, refills read eight bytes at once straight from in_cursor
//   (archive_input stays the owner: in_cursor and in_avail are handed back
//   before every nextByte call and at the end). Near the end of a chunk the
//   decoder falls back to nextByte, one byte at a time and only when a code
//   really needs more bits, so a valid stream never asks for a byte past its
//   end. Whole bytes read ahead of the stream's end are handed back.
// - Decoding tables are packed 32-bit entries in fixed arrays (no allocation
//   while decoding): an 11-bit root for literal/length codes and an 8-bit root
//   for distances, with one level of sub-tables for longer codes. They are
//   built with the same completeness rules as buildHuffmanTable, so the
//   results are the same.
// - While the window has room for a whole match, the main loop decodes up to
//   three literals per refill and copies matches 16 or 32 bytes at a time;
//   the bytes written past a match's end are put back afterwards, because
//   they are still live history of the previous window round.
#include "codecs/inflate.h"

#include "codecs/huffman.h"
#include "engine/archive_input.h"
#include "engine/output_stage.h"
#include "base/text.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the bit input loads little-endian words"
#endif

Inflater inflater;

const uint16_t length_bases[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                   35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t length_extras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t distance_bases[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                     33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t distance_extras[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The decoder's byte variable: nextByte leaves it unchanged at the end of the
// input, so the last byte is seen again as filler.
static uint16_t input_byte;

// ---------------------------------------------------------------------------
// The bit input of the table walk (decodeSymbol), as plain as it gets.

static void needBits(unsigned n) {
    while (inflater.bitCount < n) {
        nextByte(&input_byte);
        inflater.bitBuffer |= (uint32_t)(input_byte & 0xFF) << inflater.bitCount;
        inflater.bitCount = (uint16_t)(inflater.bitCount + 8);
    }
}

static void dropBits(unsigned n) {
    inflater.bitBuffer >>= n;
    inflater.bitCount = (uint16_t)(inflater.bitCount - n);
}

const HuffmanEntry* decodeSymbol(const HuffmanEntry* table, unsigned lookupBits) {
    if (!table) return nullptr;
    needBits(lookupBits);
    const HuffmanEntry* entry = &table[inflater.bitBuffer & ((1u << lookupBits) - 1)];
    while (entry->op > OP_LITERAL) {
        if (entry->op == OP_INVALID) return nullptr;
        dropBits(entry->bits);
        unsigned j = entry->op - 16u;
        needBits(j);
        entry = &entry->subtable[inflater.bitBuffer & ((1u << j) - 1)];
    }
    dropBits(entry->bits);
    return entry;
}

// ---------------------------------------------------------------------------
// Packed decoding tables.
//
//   bit 31       literal (value is the byte)
//   bits 16..30  value: literal, length or distance base, code-length symbol,
//                or the index of a sub-table
//   bit 14       exceptional: sub-table link, end of block, or no symbol
//   bit 13       sub-table link (bits 8..11: its index bits)
//   bit 12       end of block
//   bits 8..11   code bits at this level (for a link: the sub-table's bits)
//   bits 0..7    bits to drop: code bits plus extra bits (link: root bits)

namespace {

enum : uint32_t {
    ENTRY_LITERAL = 0x80000000u,
    ENTRY_EXCEPTIONAL = 0x4000u,
    ENTRY_SUBTABLE = 0x2000u,
    ENTRY_END = 0x1000u,
};

enum {
    LITLEN_ROOT_BITS = 11,
    DISTANCE_ROOT_BITS = 8,
    CODELEN_ROOT_BITS = 7,
    // A complete code with a root of 11 (8) bits and codes of at most 15 bits
    // needs at most 2048 + 921 (256 + 416) entries: a sub-table of 2^j entries
    // holds at least j + 1 codes.
    LITLEN_TABLE_SIZE = 3072,
    DISTANCE_TABLE_SIZE = 768,
    CODELEN_TABLE_SIZE = 128,
    FIXED_LITLEN_TABLE_SIZE = 1 << LITLEN_ROOT_BITS,
    FIXED_DISTANCE_TABLE_SIZE = 1 << DISTANCE_ROOT_BITS,
    MAX_LENGTHS = 286 + 30,
    // Room the fast loop needs in the window: two literals, a longest match
    // and the 32 bytes after it that its copy saves and restores.
    FAST_OUT_LIMIT = WINDOW_BUFFER_SIZE - 260 - 32,
    // Input the fast loop needs: two eight-byte refills.
    FAST_IN_MARGIN = 16,
};

enum TableKind { KIND_LITLEN, KIND_DISTANCE, KIND_CODELEN };

struct DecodeTable {
    uint32_t* entries;
    unsigned root_bits;
};

uint32_t litlen_entries[LITLEN_TABLE_SIZE];
uint32_t distance_entries[DISTANCE_TABLE_SIZE];
uint32_t codelen_entries[CODELEN_TABLE_SIZE];
uint32_t fixed_litlen_entries[FIXED_LITLEN_TABLE_SIZE];
uint32_t fixed_distance_entries[FIXED_DISTANCE_TABLE_SIZE];
unsigned fixed_litlen_bits, fixed_distance_bits;
bool fixed_built;

inline uint32_t entryDrop(uint32_t e) { return e & 0xFF; }
inline uint32_t entryCodeBits(uint32_t e) { return (e >> 8) & 0xF; }
inline uint32_t entryValue(uint32_t e) { return (e >> 16) & 0x7FFF; }
// The value of an entry that is not a literal: bit 31 is clear.
inline uint32_t entryBase(uint32_t e) { return e >> 16; }
inline uint32_t lowBits(uint64_t v, unsigned n) { return (uint32_t)v & ((1u << n) - 1); }

uint32_t invalidEntry(unsigned bits) { return ENTRY_EXCEPTIONAL | (bits << 8) | bits; }

uint32_t symbolEntry(TableKind kind, unsigned sym, unsigned bits) {
    uint32_t code = (bits << 8) | bits;
    switch (kind) {
    case KIND_LITLEN:
        if (sym < 256) return ENTRY_LITERAL | (sym << 16) | code;
        if (sym == 256) return ENTRY_EXCEPTIONAL | ENTRY_END | code;
        if (sym > 285) return invalidEntry(bits);
        return ((uint32_t)length_bases[sym - 257] << 16) | (code + length_extras[sym - 257]);
    case KIND_DISTANCE:
        if (sym > 29) return invalidEntry(bits);
        return ((uint32_t)distance_bases[sym] << 16) | (code + distance_extras[sym]);
    default:
        return (sym << 16) | code;
    }
}

// Builds a packed table for n code lengths (each 0..15). The result follows
// buildHuffmanTable: 0 complete (or one code of length 1, or no code), 1
// incomplete, 2 over-subscribed. The table is made for result 0, and for
// result 1 when accept_incomplete is set (the fixed distance code). An empty
// code gets a table whose every entry is "no symbol".
int buildDecodeTable(const uint8_t* lengths, unsigned n, TableKind kind, unsigned wanted_bits,
                     bool accept_incomplete, uint32_t* table, unsigned capacity,
                     unsigned* root_bits) {
    unsigned count[16] = {};
    for (unsigned sym = 0; sym < n; sym++) count[lengths[sym]]++;
    if (count[0] == n) {
        for (unsigned j = 0; j < (1u << wanted_bits); j++) table[j] = invalidEntry(0);
        *root_bits = wanted_bits;
        return HUFFMAN_COMPLETE;
    }
    unsigned jmin = 1, g = 15;
    while (count[jmin] == 0) jmin++;
    while (count[g] == 0) g--;

    int y = 1 << jmin;
    for (unsigned len = jmin; len < g; len++) {
        y -= (int)count[len];
        if (y < 0) return HUFFMAN_OVERSUBSCRIBED;
        y <<= 1;
    }
    y -= (int)count[g];
    if (y < 0) return HUFFMAN_OVERSUBSCRIBED;
    int result = (y != 0 && g != 1) ? HUFFMAN_INCOMPLETE : HUFFMAN_COMPLETE;
    if (result != HUFFMAN_COMPLETE && !accept_incomplete) return result;

    // The root always has the requested width (shorter codes are
    // replicated), so the fast loop can mask with a constant.
    unsigned root = wanted_bits;
    unsigned root_size = 1u << root;
    *root_bits = root;
    if (y != 0) {
        // Patterns no code takes: they need as many bits as the longest code
        // before they count as invalid. (An incomplete code never has
        // sub-tables here: it is one 1-bit code or the 5-bit fixed distance
        // code.)
        for (unsigned j = 0; j < root_size; j++) table[j] = invalidEntry(g);
    }

    // Symbols in canonical order: by length, then by symbol.
    uint16_t sorted[288];
    unsigned offset[17];
    offset[1] = 0;
    for (unsigned len = 1; len <= 15; len++) offset[len + 1] = offset[len] + count[len];
    unsigned m = offset[16];
    for (unsigned sym = 0; sym < n; sym++)
        if (lengths[sym]) sorted[offset[lengths[sym]]++] = (uint16_t)sym;

    unsigned placed[16] = {};
    unsigned next_free = root_size;
    unsigned open_prefix = ~0u, sub_start = 0, sub_bits = 0;
    unsigned code = 0;  // current code, bits reversed
    for (unsigned p = 0; p < m; p++) {
        unsigned sym = sorted[p];
        unsigned len = lengths[sym];
        if (len <= root) {
            uint32_t entry = symbolEntry(kind, sym, len);
            for (unsigned j = code; j < root_size; j += 1u << len) table[j] = entry;
        } else {
            unsigned prefix = code & (root_size - 1);
            if (prefix != open_prefix) {
                // A sub-table as wide as the longest code under this prefix:
                // widen while the codes of the next lengths leave patterns.
                unsigned left = count[len] - placed[len];
                unsigned jt = len - root, zmax = g - root;
                unsigned f = 1u << jt;
                if (f > left && jt < zmax) {
                    f -= left;
                    unsigned l = len;
                    while (++jt < zmax) {
                        f <<= 1;
                        l++;
                        if (f <= count[l]) break;
                        f -= count[l];
                    }
                }
                if (next_free + (1u << jt) > capacity) return HUFFMAN_INCOMPLETE;
                sub_start = next_free;
                sub_bits = jt;
                next_free += 1u << jt;
                table[prefix] =
                    ENTRY_EXCEPTIONAL | ENTRY_SUBTABLE | (sub_start << 16) | (jt << 8) | root;
                open_prefix = prefix;
            }
            unsigned bits = len - root;
            uint32_t entry = symbolEntry(kind, sym, bits);
            for (unsigned j = code >> root; j < (1u << sub_bits); j += 1u << bits)
                table[sub_start + j] = entry;
        }
        placed[len]++;
        // Next code in reversed bit order; a longer next code just has more
        // zero bits on top.
        unsigned bit = 1u << (len - 1);
        while (code & bit) {
            code ^= bit;
            bit >>= 1;
        }
        code |= bit;
    }
    return result;
}

void buildFixedTables() {
    uint8_t lengths[288];
    for (unsigned i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    buildDecodeTable(lengths, 288, KIND_LITLEN, LITLEN_ROOT_BITS, false, fixed_litlen_entries,
                     FIXED_LITLEN_TABLE_SIZE, &fixed_litlen_bits);
    for (unsigned i = 0; i < 30; i++) lengths[i] = 5;
    buildDecodeTable(lengths, 30, KIND_DISTANCE, DISTANCE_ROOT_BITS, true, fixed_distance_entries,
                     FIXED_DISTANCE_TABLE_SIZE, &fixed_distance_bits);
    fixed_built = true;
}

// ---------------------------------------------------------------------------
// Bit input.
//
// Invariant: the bits of buf above count are zero or are the stream's next
// bits, so a refill may OR a byte in again.

struct BitInput {
    uint64_t buf;
    unsigned count;
    const uint8_t* cur;   // archive_input.in_cursor, held here while decoding
    const uint8_t* end;   // cur + in_avail
    const uint8_t* base;  // start of the bytes taken from the current chunk
    unsigned beyond;      // times the input reported its end
};

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return v;
}

inline void store64(uint8_t* p, uint64_t v) { __builtin_memcpy(p, &v, 8); }

// Tops the buffer up to 56..63 bits from the next eight bytes (there must be
// eight), consuming only the whole bytes that fit.
inline void refillFast(BitInput& in) {
    in.buf |= load64(in.cur) << in.count;
    in.cur += (63 - in.count) >> 3;
    in.count |= 56;
}

inline void consume(BitInput& in, unsigned n) {
    in.buf >>= n;
    in.count -= n;
}

void handBack(BitInput& in) {
    archive_input.in_cursor = in.cur;
    archive_input.in_avail = (uint32_t)(in.end - in.cur);
}

// At least one more byte. False once the input has run out twice: a valid
// stream never asks for more than one byte past its end.
bool pull(BitInput& in) {
    if (in.end - in.cur >= 8) {
        refillFast(in);
        return true;
    }
    handBack(in);
    const uint8_t* before = in.cur;
    if (nextByte(&input_byte)) {
        // Compared on the cursor's side: before is null at an entry's first byte.
        if (archive_input.in_cursor - 1 != before) in.base = archive_input.in_cursor - 1;
    } else {
        if (++in.beyond >= 2) return false;
        if (before > in.base) input_byte = before[-1];
    }
    in.cur = archive_input.in_cursor;
    in.end = in.cur + archive_input.in_avail;
    in.buf |= (uint64_t)(input_byte & 0xFF) << in.count;
    in.count += 8;
    return true;
}

inline bool need(BitInput& in, unsigned n) {
    while (in.count < n)
        if (!pull(in)) return false;
    return true;
}

// Decodes one code with only the bytes it needs; sub-table links are
// followed (their root bits dropped). The caller drops the entry's bits.
bool decodeCareful(BitInput& in, const DecodeTable& t, uint32_t* out) {
    const uint32_t* table = t.entries;
    unsigned bits = t.root_bits;
    uint32_t e;
    for (;;) {
        e = table[lowBits(in.buf, bits)];
        unsigned known = (e & ENTRY_SUBTABLE) ? entryDrop(e) : entryCodeBits(e);
        if (in.count >= known) break;
        if (!pull(in)) return false;
    }
    if (e & ENTRY_SUBTABLE) {
        consume(in, entryDrop(e));
        table += entryValue(e);
        bits = entryCodeBits(e);
        for (;;) {
            e = table[lowBits(in.buf, bits)];
            if (in.count >= entryCodeBits(e)) break;
            if (!pull(in)) return false;
        }
    }
    *out = e;
    return true;
}

// ---------------------------------------------------------------------------
// Output.

// Set once the window has been handed on in this stream: from then on every
// distance up to 32768 reaches bytes of the stream. Before, a distance
// beyond the bytes produced so far would read what an earlier stream (or
// the zero fill) left in the window: invalid data.
bool window_filled;

void flushWindow() {
    copyFromWindow(WINDOW_SIZE);
    window_filled = true;
}

inline void copy16(uint8_t* dst, const uint8_t* src) { __builtin_memcpy(dst, src, 16); }

// Copies len bytes forward as if one at a time, eight at a time. Both ends
// must stay within the window (dst + len and src + len at most WINDOW_SIZE),
// so the words may run into the 8 spare bytes. The bytes written past the
// end are restored: they are older history that later matches may read.
inline void copyBytes(uint8_t* dst, const uint8_t* src, unsigned len) {
    uint8_t* end = dst + len;
    uint64_t keep = load64(end);
    if (src >= dst || dst - src >= 8) {
        do {
            store64(dst, load64(src));
            dst += 8;
            src += 8;
        } while (dst < end);
    } else if (dst - src == 1) {
        uint64_t v = 0x0101010101010101ull * *src;
        do {
            store64(dst, v);
            dst += 8;
        } while (dst < end);
    } else {
        // Overlapping: each step copies one period of the pattern.
        size_t step = (size_t)(dst - src);
        do {
            store64(dst, load64(src));
            dst += step;
            src += step;
        } while (dst < end);
    }
    store64(end, keep);
}

// The fast loop's copy: the source lies before the destination and the
// window has 32 bytes of room after the match, so most matches take one or
// two 16-byte moves.
inline void copyNear(uint8_t* dst, const uint8_t* src, unsigned len) {
    uint8_t* end = dst + len;
    uint8_t keep[32];
    copy16(keep, end);
    copy16(keep + 16, end + 16);
    size_t gap = (size_t)(dst - src);
    if (gap >= 16) {
        copy16(dst, src);
        copy16(dst + 16, src + 16);
        while (len > 32) {
            dst += 32;
            src += 32;
            len -= 32;
            copy16(dst, src);
            copy16(dst + 16, src + 16);
        }
    } else if (gap >= 8) {
        do {
            store64(dst, load64(src));
            dst += 8;
            src += 8;
        } while (dst < end);
    } else if (gap == 1) {
        uint64_t v = 0x0101010101010101ull * *src;
        do {
            store64(dst, v);
            store64(dst + 8, v);
            dst += 16;
        } while (dst < end);
    } else {
        // A short period: lay down whole periods until there are 8 bytes of
        // them, then copy words from that many bytes back (a multiple of the
        // period, so the pattern stays the same).
        uint8_t* start = dst;
        do {
            store64(dst, load64(src));
            dst += gap;
            src += gap;
        } while (dst < start + 8);
        src = start;
        while (dst < end) {
            store64(dst, load64(src));
            dst += 8;
            src += 8;
        }
    }
    copy16(end, keep);
    copy16(end + 16, keep + 16);
}

// A match anywhere: the source wraps around the window, the destination
// stops at the window's end to hand it on.
unsigned copyMatch(uint8_t* w, unsigned pos, unsigned distance, unsigned length) {
    unsigned src = (pos - distance) & (WINDOW_SIZE - 1);
    while (length) {
        unsigned top = src > pos ? src : pos;
        unsigned chunk = WINDOW_SIZE - top;
        if (chunk > length) chunk = length;
        length -= chunk;
        copyBytes(w + pos, w + src, chunk);
        pos += chunk;
        src += chunk;
        if (pos == WINDOW_SIZE) {
            flushWindow();
            pos = 0;
        }
        src &= WINDOW_SIZE - 1;
    }
    return pos;
}

inline void put(uint8_t* w, unsigned& pos, uint8_t byte) {
    w[pos++] = byte;
    if (pos == WINDOW_SIZE) {
        flushWindow();
        pos = 0;
    }
}

// ---------------------------------------------------------------------------
// Blocks.

struct Decoder {
    BitInput in;
    uint8_t* window;
    unsigned pos;
};

// The fast loop. Everything lives in locals (registers) and nothing it calls
// sees them, except the rare match whose source wraps around the window.
// Returns FAST_CAREFUL when the input or the window runs short, otherwise the
// block's result.
enum { FAST_CAREFUL = -1 };

int fastCodes(Decoder& d, const DecodeTable& lit, const DecodeTable& dist) {
    if (d.in.end - d.in.cur < FAST_IN_MARGIN || d.pos > FAST_OUT_LIMIT) return FAST_CAREFUL;
    uint64_t buf = d.in.buf;
    unsigned count = d.in.count;
    const uint8_t* cur = d.in.cur;
    const uint8_t* const in_limit = d.in.end - FAST_IN_MARGIN;
    uint8_t* const w = d.window;
    uint8_t* out = w + d.pos;
    uint8_t* const out_limit = w + FAST_OUT_LIMIT;
    const uint32_t* const lit_table = lit.entries;
    const uint32_t* const dist_table = dist.entries;
    const uint32_t lit_mask = (1u << LITLEN_ROOT_BITS) - 1;
    const uint32_t dist_mask = (1u << DISTANCE_ROOT_BITS) - 1;
    int result = FAST_CAREFUL;

#define REFILL()                                  \
    do {                                          \
        buf |= load64(cur) << count;              \
        cur += (63 - count) >> 3;                 \
        count |= 56;                              \
    } while (0)
#define CONSUME(n)     \
    do {               \
        buf >>= (n);   \
        count -= (n);  \
    } while (0)

    // At the top of the loop at least 56 bits are in hand and e is the
    // literal/length entry of the next code: the lookup for the next code is
    // made before the refill and the copy of the current one, so its latency
    // overlaps them.
    REFILL();
    uint32_t e = lit_table[buf & lit_mask];
    while (cur <= in_limit && out <= out_limit) {
        if (e & ENTRY_LITERAL) {
            CONSUME(entryDrop(e));
            *out++ = (uint8_t)(e >> 16);
            e = lit_table[buf & lit_mask];
            if (e & ENTRY_LITERAL) {
                CONSUME(entryDrop(e));
                *out++ = (uint8_t)(e >> 16);
                e = lit_table[buf & lit_mask];
                if (e & ENTRY_LITERAL) {
                    // Three codes of at most 15 bits leave 11 bits: enough
                    // to look up the next one before refilling.
                    CONSUME(entryDrop(e));
                    *out++ = (uint8_t)(e >> 16);
                    e = lit_table[buf & lit_mask];
                    REFILL();
                    continue;
                }
            }
        }
        // At least 26 bits: a sub-table step and a length with its extra
        // bits take at most 11 + 4 + 5.
        if (e & ENTRY_EXCEPTIONAL) {
            if (e & ENTRY_SUBTABLE) {
                CONSUME(entryDrop(e));
                e = lit_table[entryBase(e) + lowBits(buf, entryCodeBits(e))];
                if (e & ENTRY_LITERAL) {
                    CONSUME(entryDrop(e));
                    *out++ = (uint8_t)(e >> 16);
                    e = lit_table[buf & lit_mask];
                    REFILL();
                    continue;
                }
            }
            if (e & ENTRY_EXCEPTIONAL) {
                if (e & ENTRY_END) {
                    CONSUME(entryDrop(e));
                    result = INFLATE_OK;
                } else {
                    result = INFLATE_INVALID;
                }
                break;
            }
        }
        uint64_t saved = buf;
        CONSUME(entryDrop(e));
        unsigned length = entryBase(e) + (lowBits(saved, entryDrop(e)) >> entryCodeBits(e));

        // A distance takes at most 8 + 7 + 13 bits.
        REFILL();
        e = dist_table[buf & dist_mask];
        if (e & ENTRY_EXCEPTIONAL) {
            if (!(e & ENTRY_SUBTABLE)) {
                result = INFLATE_INVALID;
                break;
            }
            CONSUME(entryDrop(e));
            e = dist_table[entryBase(e) + lowBits(buf, entryCodeBits(e))];
            if (e & ENTRY_EXCEPTIONAL) {
                result = INFLATE_INVALID;
                break;
            }
        }
        saved = buf;
        CONSUME(entryDrop(e));
        unsigned distance = entryBase(e) + (lowBits(saved, entryDrop(e)) >> entryCodeBits(e));

        // 28 bits or more are left: look up the next code, refill, copy.
        e = lit_table[buf & lit_mask];
        REFILL();
        if (distance <= (size_t)(out - w)) {
            copyNear(out, out - distance, length);
            out += length;
        } else if (!window_filled) {
            result = INFLATE_INVALID;  // before the start of the stream's output
            break;
        } else {
            // The source is in the previous round of the window, after the
            // destination; unless it runs into the window's end, a forward
            // copy does it.
            const uint8_t* src = out + (WINDOW_SIZE - distance);
            if (src + length <= w + WINDOW_SIZE) {
                copyBytes(out, src, length);
                out += length;
            } else {
                out = w + copyMatch(w, (unsigned)(out - w), distance, length);
            }
        }
    }
#undef REFILL
#undef CONSUME

    d.in.buf = buf;
    d.in.count = count;
    d.in.cur = cur;
    d.pos = (unsigned)(out - w);
    return result;
}

int inflateCodes(Decoder& d, const DecodeTable& lit, const DecodeTable& dist) {
    for (;;) {
        int result = fastCodes(d, lit, dist);
        if (result != FAST_CAREFUL) return result;

        // One code at a time, input fetched only as needed, every output
        // byte checked against the window's end.
        BitInput& in = d.in;
        uint32_t e;
        if (!decodeCareful(in, lit, &e)) return INFLATE_INVALID;
        if (e & ENTRY_LITERAL) {
            consume(in, entryDrop(e));
            put(d.window, d.pos, (uint8_t)(e >> 16));
            continue;
        }
        if (e & ENTRY_EXCEPTIONAL) {
            if (!(e & ENTRY_END)) return INFLATE_INVALID;
            consume(in, entryDrop(e));
            return INFLATE_OK;
        }
        if (!need(in, entryDrop(e))) return INFLATE_INVALID;
        unsigned length = entryValue(e) + (lowBits(in.buf, entryDrop(e)) >> entryCodeBits(e));
        consume(in, entryDrop(e));
        if (!decodeCareful(in, dist, &e) || (e & ENTRY_EXCEPTIONAL) || !need(in, entryDrop(e)))
            return INFLATE_INVALID;
        unsigned distance = entryValue(e) + (lowBits(in.buf, entryDrop(e)) >> entryCodeBits(e));
        consume(in, entryDrop(e));
        if (distance > d.pos && !window_filled) return INFLATE_INVALID;
        d.pos = copyMatch(d.window, d.pos, distance, length);
    }
}

int inflateStored(Decoder& d) {
    BitInput& in = d.in;
    consume(in, in.count & 7);
    if (!need(in, 16)) return INFLATE_INVALID;
    unsigned length = (unsigned)(in.buf & 0xFFFF);
    consume(in, 16);
    if (!need(in, 16)) return INFLATE_INVALID;
    if ((unsigned)(in.buf & 0xFFFF) != (length ^ 0xFFFF)) return INFLATE_INVALID;
    consume(in, 16);

    // Whole bytes already in the bit buffer come first.
    while (length && in.count >= 8) {
        put(d.window, d.pos, (uint8_t)in.buf);
        consume(in, 8);
        length--;
    }
    if (length) in.buf = 0;  // drop bits read ahead: the bytes are taken directly now
    while (length) {
        size_t avail = (size_t)(in.end - in.cur);
        if (avail) {
            unsigned n = WINDOW_SIZE - d.pos;
            if (n > length) n = length;
            if (n > avail) n = (unsigned)avail;
            byteCopy(d.window + d.pos, in.cur, n);
            in.cur += n;
            d.pos += n;
            length -= n;
            if (d.pos == WINDOW_SIZE) {
                flushWindow();
                d.pos = 0;
            }
        } else {
            if (!pull(in)) return INFLATE_INVALID;
            put(d.window, d.pos, (uint8_t)in.buf);
            consume(in, 8);
            length--;
        }
    }
    return INFLATE_OK;
}

int inflateFixed(Decoder& d) {
    if (!fixed_built) buildFixedTables();
    DecodeTable lit = {fixed_litlen_entries, fixed_litlen_bits};
    DecodeTable dist = {fixed_distance_entries, fixed_distance_bits};
    return inflateCodes(d, lit, dist);
}

const uint8_t CODELEN_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

int inflateDynamic(Decoder& d) {
    BitInput& in = d.in;
    if (!need(in, 14)) return INFLATE_INVALID;
    unsigned nl = 257 + (unsigned)(in.buf & 31);
    unsigned nd = 1 + (unsigned)((in.buf >> 5) & 31);
    unsigned nc = 4 + (unsigned)((in.buf >> 10) & 15);
    consume(in, 14);
    if (nl > 286 || nd > 30) return INFLATE_INVALID;

    uint8_t lengths[MAX_LENGTHS];
    for (unsigned j = 0; j < 19; j++) lengths[j] = 0;
    for (unsigned j = 0; j < nc; j++) {
        if (!need(in, 3)) return INFLATE_INVALID;
        lengths[CODELEN_ORDER[j]] = (uint8_t)(in.buf & 7);
        consume(in, 3);
    }
    DecodeTable codelen = {codelen_entries, 0};
    int result = buildDecodeTable(lengths, 19, KIND_CODELEN, CODELEN_ROOT_BITS, false,
                                  codelen_entries, CODELEN_TABLE_SIZE, &codelen.root_bits);
    if (result) return result;

    unsigned total = nl + nd, i = 0;
    uint8_t previous = 0;
    while (i < total) {
        uint32_t e;
        if (!decodeCareful(in, codelen, &e) || (e & ENTRY_EXCEPTIONAL)) return INFLATE_INVALID;
        consume(in, entryDrop(e));
        unsigned sym = entryValue(e);
        if (sym < 16) {
            lengths[i++] = (uint8_t)sym;
            previous = (uint8_t)sym;
            continue;
        }
        unsigned extra = sym == 16 ? 2 : sym == 17 ? 3 : 7;
        if (!need(in, extra)) return INFLATE_INVALID;
        unsigned repeat = (sym == 16 ? 3 : sym == 17 ? 3 : 11) + lowBits(in.buf, extra);
        consume(in, extra);
        if (i + repeat > total) return INFLATE_INVALID;
        uint8_t value = sym == 16 ? previous : 0;
        while (repeat--) lengths[i++] = value;
        previous = value;
    }

    DecodeTable lit = {litlen_entries, 0};
    result = buildDecodeTable(lengths, nl, KIND_LITLEN, LITLEN_ROOT_BITS, false, litlen_entries,
                              LITLEN_TABLE_SIZE, &lit.root_bits);
    if (result) return result;
    DecodeTable dist = {distance_entries, 0};
    result = buildDecodeTable(lengths + nl, nd, KIND_DISTANCE, DISTANCE_ROOT_BITS, false,
                              distance_entries, DISTANCE_TABLE_SIZE, &dist.root_bits);
    if (result) return result;
    return inflateCodes(d, lit, dist);
}

}  // namespace

int inflate() {
    Decoder d;
    d.in.buf = 0;
    d.in.count = 0;
    d.in.cur = archive_input.in_cursor;
    d.in.end = d.in.cur + archive_input.in_avail;
    d.in.base = d.in.cur;
    d.in.beyond = 0;
    d.window = inflater.window;
    d.pos = 0;
    window_filled = false;
    input_byte = 0;  // no byte of this stream delivered yet

    int result;
    for (;;) {
        if (!need(d.in, 3)) {
            result = INFLATE_INVALID;
            break;
        }
        unsigned final_block = (unsigned)(d.in.buf & 1);
        unsigned type = (unsigned)((d.in.buf >> 1) & 3);
        consume(d.in, 3);
        if (type == 0)
            result = inflateStored(d);
        else if (type == 1)
            result = inflateFixed(d);
        else if (type == 2)
            result = inflateDynamic(d);
        else
            result = INFLATE_RESERVED;
        if (result != INFLATE_OK || final_block) break;
    }

    if (result == INFLATE_OK) {
        // Whole bytes read ahead of the stream's end go back to the input.
        size_t ahead = d.in.count >> 3;
        size_t taken = (size_t)(d.in.cur - d.in.base);
        if (ahead > taken) ahead = taken;
        d.in.cur -= ahead;
        d.in.count -= (unsigned)ahead * 8;
    }
    handBack(d.in);
    inflater.bitCount = (uint16_t)(d.in.count < 32 ? d.in.count : 32);
    inflater.bitBuffer = (uint32_t)d.in.buf;
    if (d.in.count < 32) inflater.bitBuffer &= (1u << d.in.count) - 1;
    inflater.windowPos = (uint16_t)d.pos;
    if (result == INFLATE_OK) copyFromWindow(d.pos);
    return result;
}
