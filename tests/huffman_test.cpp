// The Huffman table builder: its results and tables for the edge cases,
// random codes decoded through decodeSymbol against their canonical codes,
// the chain of blocks, and running out of memory.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "codecs/huffman.h"
#include "codecs/inflate.h"
#include "engine/archive_input.h"
#include "engine/output_stage.h"
#include "support/inflate_runner.h"

namespace {

// Counts the blocks taken and given back; can refuse the nth allocation.
struct CountingAlloc {
    static inline std::set<void*> live;
    static inline unsigned allocs = 0, fail_at = 0;
    static inline void* (*real_alloc)(size_t) = nullptr;
    static inline void (*real_release)(void*) = nullptr;

    CountingAlloc(unsigned fail_nth = 0) {
        live.clear();
        allocs = 0;
        fail_at = fail_nth;
        real_alloc = platform.alloc;
        real_release = platform.release;
        platform.alloc = [](size_t size) -> void* {
            if (++allocs == fail_at) return nullptr;
            void* p = real_alloc(size);
            live.insert(p);
            return p;
        };
        platform.release = [](void* p) {
            if (p) EXPECT_EQ(live.erase(p), 1u) << "released a block not taken";
            real_release(p);
        };
    }
    ~CountingAlloc() {
        platform.alloc = real_alloc;
        platform.release = real_release;
    }
};

// Decodes one code from the given stream bits (LSB first) with decodeSymbol.
struct Decoded {
    const HuffmanEntry* entry;
    unsigned consumed;  // bits taken from the stream
};

Decoded decodeBits(const HuffmanEntry* table, unsigned lookup_bits, uint32_t bits) {
    ArchiveInput saved_input = archive_input;
    OutputStage saved_output = output_stage;
    uint8_t stream[4] = {(uint8_t)bits, (uint8_t)(bits >> 8), (uint8_t)(bits >> 16), (uint8_t)(bits >> 24)};
    archive_input.in_cursor = stream;
    archive_input.in_avail = 4;
    output_stage.memory_mode = true;
    inflater.bitBuffer = 0;
    inflater.bitCount = 0;
    Decoded d;
    d.entry = decodeSymbol(table, lookup_bits);
    d.consumed = (unsigned)(archive_input.in_cursor - stream) * 8 - inflater.bitCount;
    archive_input = saved_input;
    output_stage = saved_output;
    return d;
}

// Reverses the low n bits: a code as the stream carries it.
uint32_t reversed(uint32_t code, unsigned n) {
    uint32_t r = 0;
    for (unsigned i = 0; i < n; i++) r |= ((code >> i) & 1) << (n - 1 - i);
    return r;
}

std::vector<uint16_t> fixedLiteralLengths() {
    std::vector<uint16_t> l(288);
    for (unsigned i = 0; i < 288; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return l;
}

struct Probe {
    uint32_t bits;      // the stream's next bits, first bit lowest
    int op;             // expected op, or -1 for an invalid pattern
    unsigned value;     // expected value (symbol or base)
    unsigned consumed;  // bits the code takes
};

struct TableCase {
    const char* name;
    std::vector<uint16_t> lengths;
    unsigned s;
    bool length_bases;  // bases/extras: the length tables (s = 257) or distances (s = 0)
    unsigned requested;
    int result;
    unsigned lookup_bits;
    unsigned blocks;  // blocks in the chain
    std::vector<Probe> probes;
};

TEST(HuffmanTest, EdgeCases) {
    std::vector<uint16_t> one(19, 0), two(19, 0), three(19, 0), one_two(19, 0), short_long(20, 0);
    one[5] = 1;
    two[3] = two[7] = 1;
    three[0] = three[1] = three[2] = 1;
    one_two[4] = 1;
    one_two[9] = 2;
    for (unsigned i = 0; i < 20; i++) short_long[i] = i < 2 ? 2 : 6;  // 2 + 18 codes: 1/2 + 18/64, incomplete
    std::vector<uint16_t> deep(30, 0);  // lengths 1, 2, ..., 14, 15, 15: complete
    for (unsigned i = 0; i < 16; i++) deep[i] = (uint16_t)(i < 14 ? i + 1 : 15);
    std::vector<uint16_t> eight_bits(256, 8);  // the longest code has 8 bits
    eight_bits.resize(257, 0);

    const TableCase cases[] = {
        {"all lengths 0", std::vector<uint16_t>(19, 0), 19, false, 7, 0, 0, 0, {}},
        {"one code of length 1", one, 19, false, 7, 0, 1, 1, {{0, OP_LITERAL, 5, 1}, {1, -1, 0, 0}}},
        {"two codes of length 1", two, 19, false, 7, 0, 1, 1, {{0, OP_LITERAL, 3, 1}, {1, OP_LITERAL, 7, 1}}},
        {"three codes of length 1", three, 19, false, 7, 2, 1, 0, {}},
        {"lengths 1 and 2", one_two, 19, false, 7, 1, 2, 1,
         {{0, OP_LITERAL, 4, 1}, {2, OP_LITERAL, 4, 1}, {1, OP_LITERAL, 9, 2}, {3, -1, 0, 0}}},
        {"lookup bits lowered to the longest code", eight_bits, 257, false, 9, 0, 8, 1,
         {{0, OP_LITERAL, 0, 8}, {0xFF, OP_LITERAL, 255, 8}}},
        {"lookup bits raised to the shortest code", std::vector<uint16_t>(30, 5), 30, false, 3, 1, 5, 1,
         {{reversed(29, 5), OP_LITERAL, 29, 5}, {reversed(30, 5), -1, 0, 0}}},
        // Codes of 6 bits under a 2-bit root: two levels of 2-bit tables
        // below each of the two root patterns that the short codes leave.
        {"incomplete code, codes three levels deep", short_long, 20, false, 1, 1, 2, 11,
         {{0, OP_LITERAL, 0, 2}, {2, OP_LITERAL, 1, 2}, {reversed(0x20, 6), OP_LITERAL, 2, 6},
          {reversed(0x31, 6), OP_LITERAL, 19, 6}, {reversed(0x32, 6), -1, 0, 0}}},
        // Codes more than twice the lookup bits long: the level in between
        // must be an ordinary 6-bit table.
        {"distance code of 15-bit codes at 6 lookup bits", deep, 0, false, 6, 0, 6, 3,
         {{0, 0, 1, 1},
          {reversed(0xFFE, 12), 4, 49, 12},
          {reversed(0x1FFE, 13), 5, 65, 13},
          {reversed(0x3FFE, 14), 5, 97, 14},
          {reversed(0x7FFE, 15), 6, 129, 15},
          {reversed(0x7FFF, 15), 6, 193, 15}}},
        {"fixed literal/length code", fixedLiteralLengths(), 257, true, 7, 0, 7, 105,
         {{reversed(0x30, 8), OP_LITERAL, 0, 8},
          {reversed(0x190 + 0x33, 9), OP_LITERAL, 144 + 0x33, 9},
          {reversed(0, 7), OP_END, 256, 7},
          {reversed(1, 7), 0, 3, 7},
          {reversed(0xC0 + 4, 8), 5, 227, 8},   // 284: base 227, 5 extra bits
          {reversed(0xC0 + 5, 8), 0, 258, 8},   // 285
          {reversed(0xC6, 8), -1, 0, 0},        // 286
          {reversed(0xC7, 8), -1, 0, 0}}},      // 287
        {"fixed distance code", std::vector<uint16_t>(30, 5), 0, false, 5, 1, 5, 1,
         {{reversed(0, 5), 0, 1, 5}, {reversed(4, 5), 1, 5, 5}, {reversed(29, 5), 13, 24577, 5},
          {15, -1, 0, 0}, {31, -1, 0, 0}}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        CountingAlloc counting;
        const uint16_t* bases = c.length_bases ? length_bases : c.s == 0 ? distance_bases : nullptr;
        const uint16_t* extras = c.length_bases ? length_extras : c.s == 0 ? distance_extras : nullptr;
        HuffmanEntry* sentinel = reinterpret_cast<HuffmanEntry*>(&counting);
        HuffmanEntry* table = sentinel;
        unsigned bits = c.requested;
        int result = buildHuffmanTable(c.lengths.data(), (unsigned)c.lengths.size(), c.s, bases, extras,
                                       &table, &bits);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(CountingAlloc::live.size(), c.blocks);
        if (result == 2) {
            EXPECT_EQ(table, sentinel) << "table written for an over-subscribed code";
            continue;
        }
        EXPECT_EQ(bits, c.lookup_bits);
        EXPECT_EQ(table == nullptr, c.blocks == 0);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE("pattern " + std::to_string(p.bits));
            Decoded d = decodeBits(table, bits, p.bits);
            if (p.op < 0) {
                EXPECT_EQ(d.entry, nullptr);
                continue;
            }
            ASSERT_NE(d.entry, nullptr);
            EXPECT_EQ(d.entry->op, p.op);
            EXPECT_EQ(d.entry->value, p.value);
            EXPECT_EQ(d.consumed, p.consumed);
        }
        freeHuffmanTable(table);
        EXPECT_TRUE(CountingAlloc::live.empty());
    }
}

// The fixed literal/length code at 7 bits: 76 sub-tables of 2 entries and
// 28 of 4 entries, all linked from the root.
TEST(HuffmanTest, FixedLiteralTableShape) {
    std::vector<uint16_t> l = fixedLiteralLengths();
    HuffmanEntry* table = nullptr;
    unsigned bits = 7;
    ASSERT_EQ(buildHuffmanTable(l.data(), 288, 257, length_bases, length_extras, &table, &bits), 0);
    unsigned links[32] = {};
    for (unsigned i = 0; i < 128; i++)
        if (table[i].op > OP_LITERAL && table[i].op != OP_INVALID) {
            links[table[i].op - 16]++;
            EXPECT_EQ(table[i].bits, 7);
        }
    EXPECT_EQ(links[1], 76u);
    EXPECT_EQ(links[2], 28u);
    freeHuffmanTable(table);
}

// Random code sets: the result agrees with a direct Kraft sum, and every
// symbol's canonical code decodes to it.
TEST(HuffmanTest, RandomCodesDecodeToTheirSymbols) {
    std::mt19937 rng(7);
    for (int t = 0; t < 1500; t++) {
        unsigned n = 1 + rng() % 288;
        unsigned max_len = 1 + rng() % 15;
        std::vector<uint16_t> lengths(n);
        if (t % 2) {
            // A complete code from random weights (package-merge is overkill:
            // a Huffman tree by repeated merging, then limited by retrying).
            std::vector<std::pair<uint64_t, std::vector<unsigned>>> nodes;
            for (unsigned sym = 0; sym < n; sym++)
                if (rng() % 4) nodes.push_back({1 + rng() % (t % 4 == 1 ? 1000000 : 10), {sym}});
            if (nodes.size() < 2) continue;
            std::vector<unsigned> depth(n, 0);
            while (nodes.size() > 1) {
                std::sort(nodes.begin(), nodes.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
                auto a = nodes.back();
                nodes.pop_back();
                auto b = nodes.back();
                nodes.pop_back();
                for (unsigned sym : a.second) depth[sym]++;
                for (unsigned sym : b.second) depth[sym]++;
                a.second.insert(a.second.end(), b.second.begin(), b.second.end());
                nodes.push_back({a.first + b.first, a.second});
            }
            bool fits = true;
            for (unsigned sym = 0; sym < n; sym++) {
                lengths[sym] = (uint16_t)depth[sym];
                fits = fits && depth[sym] <= 15;
            }
            if (!fits) continue;
        } else {
            for (uint16_t& l : lengths) l = rng() % 3 ? (uint16_t)(1 + rng() % max_len) : 0;
        }

        // Kraft sum in units of 2^-15.
        uint64_t sum = 0;
        unsigned codes = 0, longest = 0;
        for (uint16_t l : lengths)
            if (l) {
                sum += 1u << (15 - l);
                codes++;
                longest = std::max<unsigned>(longest, l);
            }
        int expected = sum > 32768 ? 2 : sum == 32768 || codes == 0 || (codes == 1 && longest == 1) ? 0 : 1;

        unsigned requested = 1 + rng() % 10, bits = requested;
        HuffmanEntry* table = nullptr;
        CountingAlloc counting;
        int result = buildHuffmanTable(lengths.data(), n, n, nullptr, nullptr, &table, &bits);
        ASSERT_EQ(result, expected) << t;
        if (result == 2) {
            EXPECT_TRUE(CountingAlloc::live.empty());
            continue;
        }
        std::vector<unsigned> as_unsigned(lengths.begin(), lengths.end());
        std::vector<uint32_t> canon = canonicalCodes(as_unsigned);
        for (unsigned sym = 0; sym < n; sym++) {
            if (!lengths[sym]) continue;
            // The code, then ones: the bits after it must not matter.
            uint32_t stream = reversed(canon[sym], lengths[sym]) | (0xFFFFFFFFu << lengths[sym]);
            Decoded d = decodeBits(table, bits, stream);
            ASSERT_NE(d.entry, nullptr) << t << " symbol " << sym;
            EXPECT_EQ(d.entry->value, sym);
            EXPECT_EQ(d.entry->op, sym < 256 ? OP_LITERAL : OP_END);
            EXPECT_EQ(d.consumed, lengths[sym]);
        }
        freeHuffmanTable(table);
        EXPECT_TRUE(CountingAlloc::live.empty());
    }
}

TEST(HuffmanTest, ReleasingNoTableDoesNothing) {
    CountingAlloc counting;
    freeHuffmanTable(nullptr);
    EXPECT_EQ(CountingAlloc::allocs, 0u);
}

// A block that cannot be had: HUFFMAN_NO_MEMORY, the blocks already taken
// given back and the caller's table pointer untouched.
TEST(HuffmanTest, OutOfMemoryReleasesTheChain) {
    std::vector<uint16_t> l = fixedLiteralLengths();
    for (unsigned fail_at : {1u, 2u, 50u, 105u}) {
        SCOPED_TRACE(fail_at);
        CountingAlloc counting(fail_at);
        HuffmanEntry* sentinel = reinterpret_cast<HuffmanEntry*>(&counting);
        HuffmanEntry* table = sentinel;
        unsigned bits = 7;
        EXPECT_EQ(buildHuffmanTable(l.data(), 288, 257, length_bases, length_extras, &table, &bits),
                  HUFFMAN_NO_MEMORY);
        EXPECT_EQ(table, sentinel);
        EXPECT_EQ(CountingAlloc::allocs, fail_at) << "went on after a refused block";
        EXPECT_TRUE(CountingAlloc::live.empty()) << CountingAlloc::live.size() << " blocks leaked";
    }
}

}  // namespace
