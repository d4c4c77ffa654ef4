// The Deflate decoder.
//
// Input comes from the byte source of inflate_seams, output goes to its
// window sink. Those seams fix what the outside sees; the inside is shaped
// for speed:
//
// - Bits are kept in a 64-bit buffer. While at least 16 input bytes are in
//   hand, refills read eight bytes at once straight from the source's
//   in_cursor (the source stays the owner: in_cursor and in_avail are handed
//   back before every next_byte call and at the end). Near the end of a
//   chunk the decoder falls back to next_byte, one byte at a time and only
//   when a code really needs more bits, so a valid stream never asks for a
//   byte past its end. Whole bytes read ahead of the stream's end are handed
//   back.
// - Decoding tables are packed 32-bit entries in fixed arrays (no allocation
//   while decoding): an 11-bit root for literal/length codes and an 8-bit root
//   for distances, with one level of sub-tables for longer codes. They are
//   built with the same completeness rules as buildHuffmanTable, so the
//   results are the same.
// - Output goes into one flat buffer: the last window of history, then the
//   room being filled. When the room is full it is handed on and its last
//   window moves to the front, so a match never wraps and the bytes after
//   the output are never history: copies move whole words and may run past
//   a match's end. While the room can take a whole match, the main loop
//   decodes up to three literals per refill and copies matches 32 bytes at
//   a time.
#include "codecs/inflate.h"

#include <stddef.h>

#include "codecs/huffman.h"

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

// The decoder's byte variable: next_byte leaves it unchanged at the end of the
// input, so the last byte is seen again as filler.
static uint16_t input_byte;

// ---------------------------------------------------------------------------
// The bit input of the table walk (decodeSymbol), as plain as it gets.

static void needBits(unsigned n) {
    while (inflater.bitCount < n) {
        inflate_seams.next_byte(&input_byte);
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
// The extra bits' value of a length or distance entry, from the bits that
// were in hand before it was dropped. Bits 12..15 of such an entry are clear,
// so bits 8..13 are the code's length (a shift takes six bits).
inline uint32_t entryExtra(uint32_t e, uint64_t saved) {
    return lowBits(saved, entryDrop(e)) >> ((e >> 8) & 63);
}

uint32_t invalidEntry(unsigned bits) { return ENTRY_EXCEPTIONAL | (bits << 8) | bits; }

// A length or distance entry. Past the first 2 * 2^g symbols, which carry
// no extra bits, the symbols come in groups of 2^g with one extra bit more
// per group, and each base follows the previous one's range: lengths have
// groups of four from 3 (symbol 285 stands apart), distances of two from 1.
uint32_t baseEntry(unsigned x, unsigned g, unsigned first, uint32_t code) {
    unsigned extra = 0, base = first + x;
    if (x >= 2u << g) {
        extra = (x >> g) - 1;
        base = first + (((1u << g) | (x & ((1u << g) - 1))) << extra);
    }
    return ((uint32_t)base << 16) | (code + extra);
}

uint32_t symbolEntry(TableKind kind, unsigned sym, unsigned bits) {
    uint32_t code = (bits << 8) | bits;
    switch (kind) {
    case KIND_LITLEN:
        if (sym < 256) return ENTRY_LITERAL | (sym << 16) | code;
        if (sym == 256) return ENTRY_EXCEPTIONAL | ENTRY_END | code;
        if (sym > 285) return invalidEntry(bits);
        if (sym == 285) return (258u << 16) | code;
        return baseEntry(sym - 257, 2, 3, code);
    case KIND_DISTANCE:
        if (sym > 29) return invalidEntry(bits);
        return baseEntry(sym, 1, 1, code);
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
    unsigned g = 15;
    while (count[g] == 0) g--;

    // Codes of each length still free; fewer than none is over-subscribed.
    int y = 1;
    for (unsigned len = 1; len <= g; len++) {
        y = 2 * y - (int)count[len];
        if (y < 0) return HUFFMAN_OVERSUBSCRIBED;
    }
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
    const uint8_t* cur;   // the source's in_cursor, held here while decoding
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
    inflate_seams.source->in_cursor = in.cur;
    inflate_seams.source->in_avail = (uint32_t)(in.end - in.cur);
}

// At least one more byte. False once the input has run out twice: a valid
// stream never asks for more than one byte past its end.
bool pull(BitInput& in) {
    if (in.end - in.cur >= 8) {
        refillFast(in);
        return true;
    }
    handBack(in);
    const ByteSource& source = *inflate_seams.source;
    const uint8_t* before = in.cur;
    if (inflate_seams.next_byte(&input_byte)) {
        // Compared on the cursor's side: before is null at an entry's first byte.
        if (source.in_cursor - 1 != before) in.base = source.in_cursor - 1;
    } else {
        if (++in.beyond >= 2) return false;
        if (before > in.base) input_byte = before[-1];
    }
    in.cur = source.in_cursor;
    in.end = in.cur + source.in_avail;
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

// The output goes into a room: the place the sink offered for decoding in
// place, or else the part of inflater.window after its first WINDOW_SIZE
// bytes, which hold history. Distances reach back to `history` at most.
struct Decoder {
    BitInput in;
    uint8_t* history;   // the stream's oldest output still at hand
    uint8_t* out;       // where the next output byte goes
    uint8_t* handed;    // the output before it has gone to the sink
    uint8_t* room_end;
    bool in_place;      // the room is the sink's place
};

// The room is full: hand on what has not gone yet, move up to one window of
// the latest output to the front of the decoder's own buffer as history,
// and go on in the room after it.
void slide(Decoder& d) {
    inflate_seams.sink(d.handed, (uint32_t)(d.room_end - d.handed));
    uint8_t* room = inflater.window + WINDOW_SIZE;
    size_t keep = (size_t)(d.room_end - d.history);
    if (keep > WINDOW_SIZE) keep = WINDOW_SIZE;
    __builtin_memcpy(room - keep, d.room_end - keep, keep);
    d.history = room - keep;
    d.out = d.handed = room;
    d.room_end = room + WINDOW_ROOM;
    d.in_place = false;
}

inline void put(Decoder& d, uint8_t byte) {
    *d.out++ = byte;
    if (d.out == d.room_end) slide(d);
}

// The stub decodes with the careful loop alone and copies a byte at a time:
// about half the speed, for 2 KB less code in a program whose size counts.
// The host can be told to do the same (inflateUseLoops), so that tests and
// the fuzz target cover the stub's way too.
#ifdef VSFX_FREESTANDING
const bool careful_only = true;
const bool word_copies = false;
#else
bool careful_only = false;
bool word_copies = true;
#endif

inline void copy16(uint8_t* dst, const uint8_t* src) { __builtin_memcpy(dst, src, 16); }
inline void copy32(uint8_t* dst, const uint8_t* src) { __builtin_memcpy(dst, src, 32); }

// Copies len bytes (len > 0) from src to dst, src before dst, as if one at a
// time, so a short distance repeats its pattern. Whole words are moved: up
// to 31 bytes after dst + len may be written too.
inline void copyMatchBytes(uint8_t* dst, const uint8_t* src, unsigned len) {
    uint8_t* end = dst + len;
    size_t gap = (size_t)(dst - src);
    if (gap >= 32) {
        do {
            copy32(dst, src);
            dst += 32;
            src += 32;
        } while (dst < end);
    } else if (gap >= 16) {
        do {
            copy16(dst, src);
            copy16(dst + 16, src + 16);
            dst += 32;
            src += 32;
        } while (dst < end);
    } else if (gap >= 8) {
        do {
            store64(dst, load64(src));
            store64(dst + 8, load64(src + 8));
            dst += 16;
            src += 16;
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
}

// A match at any point of the room, the distance already checked: copies
// up to the room's end, slides, and goes on. Nothing after the match
// changes (the room may be the sink's place).
void copyMatch(Decoder& d, unsigned distance, unsigned length) {
    while (length) {
        unsigned n = (unsigned)(d.room_end - d.out);
        if (n > length) n = length;
        if (word_copies && n + 32 <= (unsigned)(d.room_end - d.out)) {
            uint8_t keep[32];
            copy32(keep, d.out + n);
            copyMatchBytes(d.out, d.out - distance, n);
            copy32(d.out + n, keep);
            d.out += n;
        } else {
            for (unsigned i = 0; i < n; i++, d.out++) *d.out = d.out[-(ptrdiff_t)distance];
        }
        length -= n;
        if (d.out == d.room_end) slide(d);
    }
}

// ---------------------------------------------------------------------------
// Blocks.

enum {
    // Room the fast loop needs: two literals, a longest match and the 32
    // bytes after it that its copy may write (and in place puts back).
    FAST_OUT_MARGIN = 2 + 258 + 32,
};

// The fast loop. Everything lives in locals (registers) and nothing it calls
// sees them. Returns FAST_CAREFUL when the input or the room runs short,
// otherwise the block's result.
enum { FAST_CAREFUL = -1 };

template <bool IN_PLACE>
__attribute__((always_inline)) inline int fastCodesBody(Decoder& d, const DecodeTable& lit,
                                                        const DecodeTable& dist) {
    if (d.in.end - d.in.cur < FAST_IN_MARGIN || d.room_end - d.out < FAST_OUT_MARGIN)
        return FAST_CAREFUL;
    uint8_t* const out_limit = d.room_end - FAST_OUT_MARGIN;
    uint64_t buf = d.in.buf;
    unsigned count = d.in.count;
    const uint8_t* cur = d.in.cur;
    const uint8_t* const in_limit = d.in.end - FAST_IN_MARGIN;
    const uint8_t* const history = d.history;
    uint8_t* out = d.out;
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
#define CONSUME(e)               \
    do {                         \
        buf >>= (e) & 63;        \
        count -= entryDrop(e);   \
    } while (0)

    // At the top of the loop at least 56 bits are in hand and e is the
    // literal/length entry of the next code: the lookup for the next code is
    // made before the refill and the copy of the current one, so its latency
    // overlaps them.
    REFILL();
    uint32_t e = lit_table[buf & lit_mask];
    while (cur <= in_limit && out <= out_limit) {
        if (e & ENTRY_LITERAL) {
            CONSUME(e);
            *out++ = (uint8_t)(e >> 16);
            e = lit_table[buf & lit_mask];
            if (e & ENTRY_LITERAL) {
                CONSUME(e);
                *out++ = (uint8_t)(e >> 16);
                e = lit_table[buf & lit_mask];
                if (e & ENTRY_LITERAL) {
                    // Three codes of at most 15 bits leave 11 bits: enough
                    // to look up the next one before refilling.
                    CONSUME(e);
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
                CONSUME(e);
                e = lit_table[entryBase(e) + lowBits(buf, entryCodeBits(e))];
                if (e & ENTRY_LITERAL) {
                    CONSUME(e);
                    *out++ = (uint8_t)(e >> 16);
                    e = lit_table[buf & lit_mask];
                    REFILL();
                    continue;
                }
            }
            if (e & ENTRY_EXCEPTIONAL) {
                if (e & ENTRY_END) {
                    CONSUME(e);
                    result = INFLATE_OK;
                } else {
                    result = INFLATE_INVALID;
                }
                break;
            }
        }
        uint64_t saved = buf;
        CONSUME(e);
        unsigned length = entryBase(e) + entryExtra(e, saved);

        // A distance takes at most 8 + 7 + 13 bits.
        REFILL();
        e = dist_table[buf & dist_mask];
        if (e & ENTRY_EXCEPTIONAL) {
            if (!(e & ENTRY_SUBTABLE)) {
                result = INFLATE_INVALID;
                break;
            }
            CONSUME(e);
            e = dist_table[entryBase(e) + lowBits(buf, entryCodeBits(e))];
            if (e & ENTRY_EXCEPTIONAL) {
                result = INFLATE_INVALID;
                break;
            }
        }
        saved = buf;
        CONSUME(e);
        unsigned distance = entryBase(e) + entryExtra(e, saved);
        // Before the start of the stream's output.
        if (distance > (size_t)(out - history)) {
            result = INFLATE_INVALID;
            break;
        }

        // 28 bits or more are left: look up the next code, refill, copy.
        e = lit_table[buf & lit_mask];
        REFILL();
        if (IN_PLACE) {
            // The bytes after the match are the sink's: put them back.
            uint8_t keep[32];
            copy32(keep, out + length);
            copyMatchBytes(out, out - distance, length);
            copy32(out + length, keep);
        } else {
            copyMatchBytes(out, out - distance, length);
        }
        out += length;
    }
#undef REFILL
#undef CONSUME

    d.in.buf = buf;
    d.in.count = count;
    d.in.cur = cur;
    d.out = out;
    return result;
}

template <bool IN_PLACE>
int fastCodesPlain(Decoder& d, const DecodeTable& lit, const DecodeTable& dist) {
    return fastCodesBody<IN_PLACE>(d, lit, dist);
}

#if defined(__x86_64__) && !defined(VSFX_FREESTANDING)
// The same loop for processors with AVX2 and BMI2 (chosen at run time): its
// shifts and masks take one instruction each, and long copies 32 bytes at once.
template <bool IN_PLACE>
__attribute__((target("avx2,bmi,bmi2"))) int fastCodesWide(Decoder& d, const DecodeTable& lit,
                                                            const DecodeTable& dist) {
    return fastCodesBody<IN_PLACE>(d, lit, dist);
}

// Indexed by Decoder::in_place.
int (*fast_codes[2])(Decoder&, const DecodeTable&, const DecodeTable&);
bool wide_allowed = true;

void chooseFastCodes() {
    if (fast_codes[0]) return;
    __builtin_cpu_init();
    bool wide = wide_allowed && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    fast_codes[0] = wide ? fastCodesWide<false> : fastCodesPlain<false>;
    fast_codes[1] = wide ? fastCodesWide<true> : fastCodesPlain<true>;
}

inline int fastCodes(Decoder& d, const DecodeTable& lit, const DecodeTable& dist) {
    return fast_codes[d.in_place](d, lit, dist);
}
#else
inline void chooseFastCodes() {}

inline int fastCodes(Decoder& d, const DecodeTable& lit, const DecodeTable& dist) {
    return d.in_place ? fastCodesPlain<true>(d, lit, dist) : fastCodesPlain<false>(d, lit, dist);
}
#endif

int inflateCodes(Decoder& d, const DecodeTable& lit, const DecodeTable& dist) {
    for (;;) {
        if (!careful_only) {
            int result = fastCodes(d, lit, dist);
            if (result != FAST_CAREFUL) return result;
        }

        // One code at a time, input fetched only as needed, every output
        // byte checked against the room's end.
        BitInput& in = d.in;
        uint32_t e;
        if (!decodeCareful(in, lit, &e)) return INFLATE_INVALID;
        if (e & ENTRY_LITERAL) {
            consume(in, entryDrop(e));
            put(d, (uint8_t)(e >> 16));
            continue;
        }
        if (e & ENTRY_EXCEPTIONAL) {
            if (!(e & ENTRY_END)) return INFLATE_INVALID;
            consume(in, entryDrop(e));
            return INFLATE_OK;
        }
        if (!need(in, entryDrop(e))) return INFLATE_INVALID;
        unsigned length = entryBase(e) + entryExtra(e, in.buf);
        consume(in, entryDrop(e));
        if (!decodeCareful(in, dist, &e) || (e & ENTRY_EXCEPTIONAL) || !need(in, entryDrop(e)))
            return INFLATE_INVALID;
        unsigned distance = entryBase(e) + entryExtra(e, in.buf);
        consume(in, entryDrop(e));
        if (distance > (size_t)(d.out - d.history)) return INFLATE_INVALID;
        copyMatch(d, distance, length);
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

    // Whole bytes already in the bit buffer come first; after them the host
    // takes the bytes in hand straight from the input.
    while (length) {
        if (word_copies && in.count == 0 && in.cur < in.end) {
            in.buf = 0;  // bits read ahead: those bytes are taken directly now
            unsigned n = (unsigned)(d.room_end - d.out);
            if (n > length) n = length;
            if (n > (size_t)(in.end - in.cur)) n = (unsigned)(in.end - in.cur);
            __builtin_memcpy(d.out, in.cur, n);
            in.cur += n;
            d.out += n;
            length -= n;
            if (d.out == d.room_end) slide(d);
            continue;
        }
        if (!need(in, 8)) return INFLATE_INVALID;
        put(d, (uint8_t)in.buf);
        consume(in, 8);
        length--;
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

#ifndef VSFX_FREESTANDING
void inflateUseLoops(InflateLoops loops) {
    careful_only = loops == INFLATE_LOOPS_STUB;
    word_copies = loops != INFLATE_LOOPS_STUB;
#if defined(__x86_64__)
    wide_allowed = loops == INFLATE_LOOPS_FASTEST;
    fast_codes[0] = fast_codes[1] = nullptr;
#endif
}
#endif

int inflate() {
    chooseFastCodes();
    const ByteSource& source = *inflate_seams.source;
    Decoder d;
    d.in.buf = 0;
    d.in.count = 0;
    d.in.cur = source.in_cursor;
    d.in.end = d.in.cur + source.in_avail;
    d.in.base = d.in.cur;
    d.in.beyond = 0;
    uint8_t* limit = nullptr;
    uint8_t* place = nullptr;
    if (inflate_seams.direct_output) place = inflate_seams.direct_output(&limit);
    d.in_place = place != nullptr;
    if (place) {
        d.history = d.out = d.handed = place;
        d.room_end = limit;
    } else {
        // The first round may use the history's place too.
        d.history = d.out = d.handed = inflater.window;
        d.room_end = inflater.window + WINDOW_BUFFER_SIZE;
    }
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
    // After a failure only the whole windows go on, as they would have
    // gone one by one had the room been a single window.
    uint32_t pending = (uint32_t)(d.out - d.handed);
    if (result != INFLATE_OK) pending &= ~(uint32_t)(WINDOW_SIZE - 1);
    if (pending) inflate_seams.sink(d.handed, pending);
    return result;
}
