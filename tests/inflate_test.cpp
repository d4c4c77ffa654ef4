// The Deflate decoder: hand-made streams for the rules of the format and the
// decoder's choices, streams from zlib and libdeflate decoded to the same
// bytes, and damaged streams that must end cleanly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/crc32.h"
#include "codecs/inflate.h"
#include "support/inflate_runner.h"

namespace {

// The decoder works on Bytes while expected outputs are written as std::string literals; these two
// convert element by element in both directions, so a byte such as 0xFF survives the round trip.
Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ---------------------------------------------------------------------------
// Hand-made streams.

// Fixed-code writers (RFC 1951 3.2.6).
void fixedLiteral(BitWriter& w, unsigned sym) {
    // Writes a literal/length symbol with the fixed code: 0..143 take 8-bit codes from 0x30,
    // 144..255 take 9-bit codes from 0x190, 256..279 take 7-bit codes from 0, and 280..287 take
    // 8-bit codes from 0xC0. For example 'a' (97) is 0x91 in 8 bits and 286 is 0xC6. Symbols 286
    // and 287 can be written on purpose so the decoder's rejection of them can be tested.
    if (sym < 144)
        w.code(0x30 + sym, 8);
    else if (sym < 256)
        w.code(0x190 + sym - 144, 9);
    else if (sym < 280)
        w.code(sym - 256, 7);
    else
        w.code(0xC0 + sym - 280, 8);
}
// Every fixed distance code is the symbol itself in 5 bits, so the invalid symbols 30 and 31 can
// be written too.
void fixedDistance(BitWriter& w, unsigned sym) { w.code(sym, 5); }
// Starts a fixed-code block: the BFINAL bit, then block type 1 in two bits. A non-final start lets
// another block follow.
BitWriter fixedStart(bool final = true) {
    BitWriter w;
    w.bits(final, 1).bits(1, 2);
    return w;
}

// Code-length symbols with their extra values; 16 repeats the previous
// length (0 at the start).
typedef std::vector<std::pair<unsigned, unsigned>> ClSymbols;

// Rebuilds the length list that the code-length symbols stand for, the way the decoder should read
// them: 0..15 are lengths themselves, 16 repeats the previous length, 17 and 18 write zeros. The
// list is not cut at nl + nd, so a stream whose runs go past the end can still be built.
std::vector<unsigned> expand(const ClSymbols& cl) {
    std::vector<unsigned> lengths;
    unsigned previous = 0;
    for (auto [sym, extra] : cl) {
        if (sym < 16) {
            lengths.push_back(previous = sym);
        } else {
            // 18 covers 11..138 zeros with 7 extra bits; 16 and 17 cover 3..10 with 2 and 3 extra
            // bits. For example {18, 127} gives 138 zeros and {16, 2} gives 5 copies.
            unsigned n = (sym == 18 ? 11 : 3) + extra;
            unsigned value = sym == 16 ? previous : 0;
            lengths.insert(lengths.end(), n, value);
            // After a run of zeros the previous length is 0, so a 16 that follows repeats zeros.
            previous = value;
        }
    }
    return lengths;
}

// A complete code-length code: 0..12 get 4 bits, 13..18 get 5.
std::vector<unsigned> plainClLengths() {
    // Kraft check: 13 codes of 4 bits sum to 13/16 and 6 codes of 5 bits to 6/32 = 3/16, exactly
    // 1, so the code-length code is complete.
    std::vector<unsigned> l(19, 4);
    for (unsigned s = 13; s < 19; s++) l[s] = 5;
    return l;
}

// The order in which the header stores the 19 three-bit code-length code lengths.
const unsigned CL_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One final dynamic block: header, then data written by body with the
// canonical codes of the expanded lengths.
struct Dynamic {
    // nl and nd are the literal/length and distance counts written to the header; cl_lengths is
    // indexed by code-length symbol, and cl is the sequence of code-length symbols with their
    // extra values.
    unsigned nl, nd;
    std::vector<unsigned> cl_lengths;
    ClSymbols cl;
};

// Canonical codes of both alphabets, derived from the expanded lengths, so a body writes symbols
// by number instead of by bit pattern.
struct Codes {
    std::vector<unsigned> lit_len, dist_len;
    std::vector<uint32_t> lit, dist;
    void literal(BitWriter& w, unsigned sym) const { w.code(lit[sym], lit_len[sym]); }
    void distance(BitWriter& w, unsigned sym) const { w.code(dist[sym], dist_len[sym]); }
};

// Header order: BFINAL 1, type 2, HLIT = nl - 257, HDIST = nd - 1, then HCLEN 15, so all 19
// code-length lengths are always written. Then each code-length symbol is written with its code
// and extra bits, and finally the body, if there is one.
Bytes dynamicStream(const Dynamic& d, const std::function<void(BitWriter&, const Codes&)>& body) {
    BitWriter w;
    w.bits(1, 1).bits(2, 2).bits(d.nl - 257, 5).bits(d.nd - 1, 5).bits(15, 4);
    for (unsigned j = 0; j < 19; j++) w.bits(d.cl_lengths[CL_ORDER[j]], 3);
    std::vector<uint32_t> cl_codes = canonicalCodes(d.cl_lengths);
    for (auto [sym, extra] : d.cl) {
        w.code(cl_codes[sym], d.cl_lengths[sym]);
        // Extra-value widths: 2 bits for 16, 3 for 17, 7 for 18.
        if (sym >= 16) w.bits(extra, sym == 16 ? 2 : sym == 17 ? 3 : 7);
    }
    std::vector<unsigned> all = expand(d.cl);
    Codes c;
    // The codes are derived only when the expanded list covers all nl literal/length lengths.
    // Otherwise Codes stays empty, and those cases pass no body. Any lengths past nl, including an
    // overlong run, all go to the distance side.
    if (all.size() >= d.nl) {
        c.lit_len.assign(all.begin(), all.begin() + d.nl);
        c.dist_len.assign(all.begin() + d.nl, all.end());
        c.lit = canonicalCodes(c.lit_len);
        c.dist = canonicalCodes(c.dist_len);
    }
    // A null body leaves the stream ending after its length lists, for cases that must fail while
    // the header is read.
    if (body) body(w, c);
    return w.bytes();
}

// Literal/length lengths with 'a' = 1, 256 = 2, 257 = 2 (a complete code),
// then dist, as code-length symbols.
ClSymbols aMatchLengths(std::vector<unsigned> dist) {
    // Traced: {18, 86} gives 97 zeros for symbols 0..96, then 'a' (97) gets length 1, then 138 +
    // 20 zeros cover 98..255, then 256 and 257 get length 2. That is 258 entries, matching nl =
    // 258, and a Kraft sum of 1/2 + 1/4 + 1/4 = 1. The distance lengths follow.
    ClSymbols cl = {{18, 97 - 11}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {2, 0}};
    for (unsigned l : dist) cl.push_back({l, 0});
    return cl;
}

// 'a', then a match of length 3 at distance 1, then end of block: "aaaa".
void aMatchBody(BitWriter& w, const Codes& c) {
    // Length symbol 257 is length 3 and distance symbol 0 is distance 1, so the single 'a' is
    // copied three times.
    c.literal(w, 'a');
    c.literal(w, 257);
    c.distance(w, 0);
    c.literal(w, 256);
}

// make builds the input only when the case runs. output is compared only on success, since failed
// streams are checked by result alone.
struct StreamCase {
    const char* name;
    std::function<Bytes()> make;
    int result;
    std::string output;  // checked when result is 0
};

// Bytes i * 7 mod 251: since 7 and 251 share no factor, the sequence runs through 0..250 before
// repeating (i = 36 gives 1). A copy from a wrong distance therefore gives a wrong byte.
std::string pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 % 251);
    return s;
}

// Stored block: header bits, skip to the byte boundary, LEN in 16 bits and NLEN as its complement,
// then the raw bytes. LEN has 16 bits, so data longer than 65535 bytes has to be split by the
// caller.
Bytes storedBlock(const std::string& data, bool final) {
    BitWriter w;
    w.bits(final, 1).bits(0, 2).align().bits((uint32_t)data.size(), 16).bits(~(uint32_t)data.size(), 16);
    for (char ch : data) w.byte((uint8_t)ch);
    return w.bytes();
}

TEST(InflateTest, HandMadeStreams) {
    // 32768 bytes: as long as the largest Deflate distance, and still within a stored block's
    // 16-bit LEN.
    const std::string big = pattern(32768);
    const StreamCase cases[] = {
        {"empty final stored block", [] { return Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF}; }, 0, ""},
        {"stored block", [] { return storedBlock("hello", true); }, 0, "hello"},
        {"stored NLEN not the complement", [] { return Bytes{0x01, 0x05, 0x00, 0xFB, 0xFF, 1, 2, 3, 4, 5}; }, 1, ""},
        {"stored after a fixed block, bytes taken from the bit buffer first",
         [] {
             // A non-final fixed block holding 'x' and end-of-block ends partway through a byte.
             BitWriter w = fixedStart(false);
             fixedLiteral(w, 'x');
             fixedLiteral(w, 256);
             // A final stored block follows: align skips the rest of the partial byte, then LEN 3
             // and NLEN 0xFFFC (~3). Bytes the decoder has already pulled into its bit buffer must
             // come out before it reads fresh input.
             w.bits(1, 1).bits(0, 2).align().bits(3, 16).bits(0xFFFC, 16).byte('a').byte('b').byte('c');
             return w.bytes();
         },
         0, "xabc"},
        {"block type 3", [] { return BitWriter().bits(1, 1).bits(3, 2).bytes(); }, 2, ""},
        {"fixed literals and end",
         [] {
             BitWriter w = fixedStart();
             // The cast to uint8_t keeps '\xff' as symbol 255 (a 9-bit code) instead of a negative
             // char.
             for (char ch : std::string("ab\xff")) fixedLiteral(w, (uint8_t)ch);
             fixedLiteral(w, 256);
             return w.bytes();
         },
         0, "ab\xff"},
        {"fixed symbol 286", [] { BitWriter w = fixedStart(); fixedLiteral(w, 286); return w.bytes(); }, 1, ""},
        {"fixed symbol 287", [] { BitWriter w = fixedStart(); fixedLiteral(w, 287); return w.bytes(); }, 1, ""},
        {"fixed distance 30",
         [] {
             // Distance symbols 30 and 31 have fixed codes but stand for no distance, so the match
             // must be rejected. The stream has no end-of-block after it.
             BitWriter w = fixedStart();
             fixedLiteral(w, 'a');
             fixedLiteral(w, 257);
             fixedDistance(w, 30);
             return w.bytes();
         },
         1, ""},
        {"fixed distance 31",
         [] {
             BitWriter w = fixedStart();
             fixedLiteral(w, 'a');
             fixedLiteral(w, 257);
             fixedDistance(w, 31);
             return w.bytes();
         },
         1, ""},
        {"length symbol 285 is 258",
         [] {
             // 'a' and then a match of length 258 at distance 1: 259 copies of 'a'.
             BitWriter w = fixedStart();
             fixedLiteral(w, 'a');
             fixedLiteral(w, 285);
             fixedDistance(w, 0);
             fixedLiteral(w, 256);
             return w.bytes();
         },
         0, std::string(259, 'a')},
        {"length symbol 284 with extra 31 is 258",
         [] {
             // Symbol 284 has base 227 and 5 extra bits, so extra 31 gives 227 + 31 = 258, the
             // same as symbol 285.
             BitWriter w = fixedStart();
             fixedLiteral(w, 'a');
             fixedLiteral(w, 284);
             w.bits(31, 5);
             fixedDistance(w, 0);
             fixedLiteral(w, 256);
             return w.bytes();
         },
         0, std::string(259, 'a')},
        {"distance 32768 copies the byte 32768 back",
         [&] {
             // A non-final stored block fills a whole window. The fixed block then copies from
             // distance 24577 + 8191 = 32768, which is the first byte of that window.
             Bytes s = storedBlock(big, false);
             BitWriter w = fixedStart();
             fixedLiteral(w, 258);  // length 4
             fixedDistance(w, 29);
             w.bits(8191, 13);
             fixedLiteral(w, 256);
             Bytes f = w.bytes();
             s.insert(s.end(), f.begin(), f.end());
             return s;
         },
         0, big + big.substr(0, 4)},
        {"literal/length count 287",
         [] { return BitWriter().bits(1, 1).bits(2, 2).bits(30, 5).bits(0, 5).bits(15, 4).bytes(); }, 1, ""},
        {"literal/length count 288",
         [] { return BitWriter().bits(1, 1).bits(2, 2).bits(31, 5).bits(0, 5).bits(15, 4).bytes(); }, 1, ""},
        {"distance count 31",
         [] { return BitWriter().bits(1, 1).bits(2, 2).bits(0, 5).bits(30, 5).bits(15, 4).bytes(); }, 1, ""},
        {"distance count 32",
         [] { return BitWriter().bits(1, 1).bits(2, 2).bits(0, 5).bits(31, 5).bits(15, 4).bytes(); }, 1, ""},
        {"dynamic block", [] { return dynamicStream({258, 2, plainClLengths(), aMatchLengths({1, 1})}, aMatchBody); },
         0, "aaaa"},
        {"repeat past the end of the length list",
         [] { return dynamicStream({257, 1, plainClLengths(), {{18, 127}, {18, 127}}}, nullptr); }, 1, ""},
        {"16 first repeats 0; a run crosses into the distance lengths",
         [] {
             // {16, 0} comes first and repeats 0 three times; with 94 more zeros, symbols 0..96
             // are zero. Counting 3 + 94 + 1 + 138 + 20 + 1 gives 257 lengths, so {16, 2}'s 5
             // copies of 2 cover symbol 257 and all four distance lengths, a complete 2-bit
             // distance code.
             ClSymbols cl = {{16, 0}, {18, 94 - 11}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {16, 2}};
             return dynamicStream({258, 4, plainClLengths(), cl}, aMatchBody);
         },
         0, "aaaa"},
        {"code-length code of one 1-bit code is accepted",
         [] {
             // The single 1-bit code-length code is read and used, and the failure comes only
             // later: 257 literal/length codes of length 1 give result 2.
             std::vector<unsigned> cl_lengths(19, 0);
             cl_lengths[1] = 1;  // every length 1: the literal/length code is over-subscribed
             return dynamicStream({257, 1, cl_lengths, ClSymbols(258, {1, 0})}, nullptr);
         },
         2, ""},
        {"other pattern of a one-code code-length code",
         [] {
             // Only symbol 0 has a code, the one-bit pattern 0. No code-length symbols are
             // written, and the appended 0xFF supplies 1 bits, the pattern no symbol has.
             std::vector<unsigned> cl_lengths(19, 0);
             cl_lengths[0] = 1;
             Bytes b = dynamicStream({257, 1, cl_lengths, {}}, nullptr);
             b.push_back(0xFF);
             return b;
         },
         1, ""},
        {"empty code-length code",
         [] { return dynamicStream({257, 1, std::vector<unsigned>(19, 0), {}}, nullptr); }, 1, ""},
        {"incomplete code-length code",
         [] {
             // Two 2-bit codes fill only half the code space. Unlike a single 1-bit code, this
             // incomplete code-length code is refused.
             std::vector<unsigned> l(19, 0);
             l[0] = l[1] = 2;
             return dynamicStream({257, 1, l, {}}, nullptr);
         },
         1, ""},
        {"over-subscribed code-length code",
         [] {
             // Three 1-bit codes sum to 3/2: over-subscribed, which gives result 2 rather than 1.
             std::vector<unsigned> l(19, 0);
             l[0] = l[1] = l[2] = 1;
             return dynamicStream({257, 1, l, {}}, nullptr);
         },
         2, ""},
        {"literal/length code of one 1-bit code",
         [] {
             // 138 + 118 zeros cover symbols 0..255, end-of-block gets the only code, of length 1,
             // and the single distance length is 0. The body writes just end-of-block, so the
             // output is empty.
             return dynamicStream({257, 1, plainClLengths(), {{18, 127}, {18, 107}, {1, 0}, {0, 0}}},
                                  [](BitWriter& w, const Codes& c) { c.literal(w, 256); });
         },
         0, ""},
        {"other pattern of a one-code literal/length code",
         [] {
             // Writes the 1 bit, the pattern left unused by the one-code literal/length code.
             return dynamicStream({257, 1, plainClLengths(), {{18, 127}, {18, 107}, {1, 0}, {0, 0}}},
                                  [](BitWriter& w, const Codes&) { w.bits(1, 1); });
         },
         1, ""},
        {"distance code of one 1-bit code",
         [] { return dynamicStream({258, 1, plainClLengths(), aMatchLengths({1})}, aMatchBody); }, 0, "aaaa"},
        {"other pattern of a one-code distance code",
         [] {
             // After a valid literal and length symbol, the 1 bit lands where the one-code
             // distance code is read.
             return dynamicStream({258, 1, plainClLengths(), aMatchLengths({1})}, [](BitWriter& w, const Codes& c) {
                 c.literal(w, 'a');
                 c.literal(w, 257);
                 w.bits(1, 1);
             });
         },
         1, ""},
        {"incomplete literal/length code",
         [] { return dynamicStream({257, 1, plainClLengths(), {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {2, 0}, {1, 0}}}, nullptr); },
         1, ""},
        {"over-subscribed literal/length code",
         [] {
             // 97 zeros, 'a', 158 zeros, then 256, 257 and the single distance length all get 1.
             // Three 1-bit literal/length codes are over-subscribed.
             ClSymbols cl = {{18, 86}, {1, 0}, {18, 127}, {18, 9}, {1, 0}, {1, 0}, {1, 0}};
             return dynamicStream({258, 1, plainClLengths(), cl}, nullptr);
         },
         2, ""},
        {"incomplete distance code",
         [] { return dynamicStream({258, 2, plainClLengths(), aMatchLengths({1, 2})}, aMatchBody); }, 1, ""},
        {"over-subscribed distance code",
         [] { return dynamicStream({258, 3, plainClLengths(), aMatchLengths({1, 1, 1})}, aMatchBody); }, 2, ""},
        {"no distance codes, literals only",
         [] {
             // With distance length 0 there is no distance code, and a block of literals alone
             // must still decode.
             return dynamicStream({258, 1, plainClLengths(), aMatchLengths({0})}, [](BitWriter& w, const Codes& c) {
                 c.literal(w, 'a');
                 c.literal(w, 'a');
                 c.literal(w, 256);
             });
         },
         0, "aa"},
        {"a match through an empty distance table",
         [] { return dynamicStream({258, 1, plainClLengths(), aMatchLengths({0})}, aMatchBody); }, 1, ""},
        {"empty literal/length table",
         [] { return dynamicStream({257, 1, plainClLengths(), {{18, 127}, {18, 109}}}, nullptr); }, 1, ""},
        {"stream cut before its end block",
         [] {
             // Forty literals and no end-of-block: running out of input must fail, not return what
             // was decoded.
             BitWriter w = fixedStart();
             for (int i = 0; i < 40; i++) fixedLiteral(w, 'z');
             return w.bytes();
         },
         1, ""},
        {"no input at all", [] { return Bytes(); }, 1, ""},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes input = c.make();
        // In memory, consumed must equal the whole input, since the decoder has to stop exactly at
        // the stream's end.
        InflateOutcome got = inflateInMemory(input);
        EXPECT_EQ(got.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(toString(got.output), c.output);
            EXPECT_EQ(got.consumed, input.size());
        }
        // The chunked input must agree.
        InflateOutcome chunked = inflateFromFile(input);
        // The output is compared only on success, because a failed stream may hand on different
        // amounts in the two modes.
        EXPECT_EQ(chunked.result, got.result);
        if (c.result == 0) EXPECT_EQ(chunked.output, got.output);
    }
}

// Fixed-code length (3..18) and distance (1..12) with their extra bits.
void fixedLength(BitWriter& w, unsigned len) {
    // Lengths 3..10 map to symbols 257..264 with no extra bits. Lengths 11..18 map to 265..268,
    // two lengths per symbol, with one extra bit; for example 17 gives symbol 268 with extra 0.
    if (len <= 10) {
        fixedLiteral(w, 254 + len);
    } else if (len <= 18) {
        unsigned sym = 265 + (len - 11) / 2;
        fixedLiteral(w, sym);
        w.bits((len - 11) % 2, 1);
    }
}
// Distances 1..4 are symbols 0..3. 5..8 use symbols 4 and 5 with one extra bit (7 gives symbol 5
// with extra 0), and 9..12 use symbol 6 (base 9) with two extra bits.
void fixedDistanceValue(BitWriter& w, unsigned d) {
    if (d <= 4) {
        fixedDistance(w, d - 1);
    } else if (d <= 8) {
        fixedDistance(w, 4 + (d - 5) / 2);
        w.bits((d - 5) % 2, 1);
    } else {
        fixedDistance(w, 6);
        w.bits(d - 9, 2);
    }
}

// Matches closer than their length repeat the bytes they are still writing.
TEST(InflateTest, OverlappingMatchesRepeatTheirPattern) {
    BitWriter w = fixedStart();
    std::string expect;
    for (unsigned d = 1; d <= 12; d++) {
        for (unsigned len : {3u, 7u, 8u, 9u, 16u, 17u}) {
            // Twelve fresh literals before each match make every distance up to 12 reach bytes
            // already written.
            for (char ch : std::string("abcdefghijkl")) {
                fixedLiteral(w, (uint8_t)ch);
                expect += ch;
            }
            fixedLength(w, len);
            fixedDistanceValue(w, d);
            // The expected bytes are built one at a time from d back, so a match longer than its
            // distance repeats its own output. For example d = 3 and length 7 after "...jkl" gives
            // "jkljklj".
            for (unsigned i = 0; i < len; i++) expect += expect[expect.size() - d];
        }
    }
    fixedLiteral(w, 256);
    InflateOutcome got = inflateInMemory(w.bytes());
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(toString(got.output), expect);
}

// A match may reach back only into this stream's own output: a distance
// beyond it is invalid data, however the window was left by the stream
// before (here a whole window of other bytes), in memory and in file mode.
TEST(InflateTest, DistanceBeforeTheStreamIsInvalid) {
    // One whole window of other bytes is decoded before each case, so a match reaching before the
    // stream would find stale bytes instead of being rejected.
    const std::string big = pattern(WINDOW_SIZE);
    // Literals, a match of length 3, more literals (enough input after the
    // match for the decoder's fast loop), the end.
    auto matchAfter = [](const std::string& literals, unsigned distance_symbol, unsigned extra, unsigned extra_bits,
                         const std::string& after = "") {
        BitWriter w = fixedStart();
        for (char c : literals) fixedLiteral(w, (uint8_t)c);
        fixedLiteral(w, 257);
        fixedDistance(w, distance_symbol);
        w.bits(extra, extra_bits);
        for (char c : after) fixedLiteral(w, (uint8_t)c);
        fixedLiteral(w, 256);
        return w.bytes();
    };
    const std::string forty = pattern(40), tail = pattern(60);
    struct Case {
        const char* name;
        Bytes stream;
        int result;
        std::string output;  // memory mode (a failed stream hands nothing on)
    } cases[] = {
        {"distance 3 before any output", matchAfter("", 2, 0, 0), 1, ""},
        {"distance 3 after two bytes", matchAfter("ab", 2, 0, 0), 1, ""},
        {"distance 3 after three bytes", matchAfter("abc", 2, 0, 0), 0, "abcabc"},
        {"distance 5 after four bytes", matchAfter("abcd", 4, 0, 1), 1, ""},
        {"distance 41 after forty bytes, input to spare", matchAfter(forty, 10, 8, 4, tail), 1, ""},
        {"distance 40 after forty bytes, input to spare", matchAfter(forty, 10, 7, 4, tail), 0,
         forty + forty.substr(0, 3) + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale window is set up again before each mode, so both runs start from the same
        // leftover state.
        ASSERT_EQ(inflateInMemory(storedBlock(big, true)).result, 0);
        InflateOutcome got = inflateInMemory(c.stream);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(toString(got.output), c.output);
        ASSERT_EQ(inflateInMemory(storedBlock(big, true)).result, 0);
        EXPECT_EQ(inflateFromFile(c.stream).result, c.result);
    }
}

// A match of the longest distance, right before, across and right after
// the point where the decoder's buffer is full and moves on.
TEST(InflateTest, LongestDistanceWhereTheBufferMovesOn) {
    std::mt19937 rng(5);
    // Sizes of earlier output: exactly one window, and just before, at and just past
    // WINDOW_BUFFER_SIZE, where the buffer moves on.
    for (size_t before : {(size_t)WINDOW_SIZE, (size_t)WINDOW_BUFFER_SIZE - 100, (size_t)WINDOW_BUFFER_SIZE,
                          (size_t)WINDOW_BUFFER_SIZE + 1}) {
        SCOPED_TRACE(before);
        std::string data(before, 0);
        for (char& c : data) c = (char)rng();
        Bytes stream;
        // Stored blocks of at most 65535 bytes each, because LEN has 16 bits.
        for (size_t at = 0; at < before; at += 65535) {
            Bytes block = storedBlock(data.substr(at, 65535), false);
            stream.insert(stream.end(), block.begin(), block.end());
        }
        BitWriter w = fixedStart();
        fixedLiteral(w, 285);  // length 258
        fixedDistance(w, 29);  // 24577 + 8191: 32768
        w.bits(8191, 13);
        fixedLiteral(w, 256);
        Bytes tail = w.bytes();
        stream.insert(stream.end(), tail.begin(), tail.end());
        // The match's 258 bytes start WINDOW_SIZE bytes before the end of data; when before equals
        // WINDOW_SIZE, that is the first byte.
        const std::string want = data + data.substr(before - WINDOW_SIZE, 258);
        // Capacity to spare, so the memory block doesn't cut the output.
        InflateOutcome in_memory = inflateInMemory(stream, want.size() + 1000);
        EXPECT_EQ(in_memory.result, 0);
        EXPECT_TRUE(toString(in_memory.output) == want);
        InflateOutcome from_file = inflateFromFile(stream);
        EXPECT_EQ(from_file.result, 0);
        EXPECT_TRUE(toString(from_file.output) == want);
    }
}

// The input stops at once past the stream, and junk after it stays unread.
TEST(InflateTest, TakesNoByteBeyondTheStream) {
    Bytes stream = zlibDeflate(toBytes("no byte beyond, no byte beyond, no byte beyond"), 9, Z_DEFAULT_STRATEGY);
    // Junk of several lengths, none at all up to 100 bytes, must leave consumed at the stream's
    // length in both input modes.
    for (size_t junk : {0, 1, 7, 8, 9, 100}) {
        Bytes input = stream;
        input.insert(input.end(), junk, 0x5A);
        InflateOutcome got = inflateInMemory(input);
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(got.consumed, stream.size()) << junk;
        InflateOutcome chunked = inflateFromFile(input);
        EXPECT_EQ(chunked.consumed, stream.size()) << junk;
    }
}

// ---------------------------------------------------------------------------
// Differential: zlib and libdeflate streams.

Bytes makeInput(int kind, size_t n, uint32_t seed) {
    // Deterministic for a given seed. Each inner loop checks b.size() < n, so exactly n bytes come
    // out: words for kind 0, 16-byte records for 1, runs of up to 2000 copies of one of four byte
    // values for 2, and random bytes otherwise.
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n);
    static const char* words[] = {"the ", "of ", "window ", "deflate ", "archive ", "and ", "a ",
                                  "stream ", "Huffman ", "code ", "\n", ", ", "extract ", "disk "};
    while (b.size() < n) {
        switch (kind) {
        case 0: {  // text
            const char* word = words[rng() % 14];
            while (*word && b.size() < n) b.push_back((uint8_t)*word++);
            break;
        }
        case 1: {  // binary records: a tag, a counter, small numbers, some noise
            // The second field counts records, since b.size() grows by 16 for each one. The record
            // bytes go out in host byte order.
            uint32_t rec[4] = {0x00905A4Du, (uint32_t)b.size() / 16, (uint32_t)(rng() % 300), (uint32_t)rng()};
            for (int i = 0; i < 16 && b.size() < n; i++) b.push_back(((uint8_t*)rec)[i]);
            break;
        }
        case 2: {  // long runs
            uint8_t v = (uint8_t)(rng() % 4);
            size_t run = 1 + rng() % 2000;
            while (run-- && b.size() < n) b.push_back(v);
            break;
        }
        default:
            b.push_back((uint8_t)rng());
        }
    }
    return b;
}

struct Encoder {
    std::string name;
    std::function<Bytes(const Bytes&)> encode;
};

// Order matters to callers that pick by index: 0..9 are zlib levels 0..9 and 10..21 the four
// strategies at levels 1, 6 and 9. 22..33 are libdeflate levels 1..12. For example index 14 is
// huffman-only at level 6 and 33 is libdeflate level 12.
std::vector<Encoder> encoders() {
    std::vector<Encoder> list;
    for (int level = 0; level <= 9; level++)
        list.push_back({"zlib level " + std::to_string(level),
                        [level](const Bytes& d) { return zlibDeflate(d, level, Z_DEFAULT_STRATEGY); }});
    const std::pair<int, const char*> strategies[] = {
        {Z_FILTERED, "filtered"}, {Z_HUFFMAN_ONLY, "huffman-only"}, {Z_RLE, "rle"}, {Z_FIXED, "fixed"}};
    for (auto [strategy, name] : strategies)
        for (int level : {1, 6, 9})
            list.push_back({std::string("zlib ") + name + " level " + std::to_string(level),
                            [=](const Bytes& d) { return zlibDeflate(d, level, strategy); }});
    for (int level = 1; level <= 12; level++)
        list.push_back({"libdeflate level " + std::to_string(level),
                        [level](const Bytes& d) { return libdeflateDeflate(d, level); }});
    return list;
}

// Runs body with the decoder's fastest loop (the wide one where the
// processor has it), with its portable loop, and the stub's way.
template <typename Body>
void withEachLoop(Body body) {
    // inflateUseLoops selects the decoding loop. The fastest one is selected again at the end, so
    // later tests run with it.
    const std::pair<InflateLoops, const char*> loops[] = {
        {INFLATE_LOOPS_FASTEST, "fastest loop"},
        {INFLATE_LOOPS_PORTABLE, "portable loop"},
        {INFLATE_LOOPS_STUB, "the stub's loop"}};
    for (auto [loops_used, name] : loops) {
        SCOPED_TRACE(name);
        inflateUseLoops(loops_used);
        body();
    }
    inflateUseLoops(INFLATE_LOOPS_FASTEST);
}

TEST(InflateTest, DecodesWhatZlibAndLibdeflateEncode) {
    withEachLoop([] {
    const std::vector<Encoder> list = encoders();
    // Lengths include 0, tiny inputs, and sizes on either side of 32768 and 65536.
    const size_t lengths[] = {0, 1, 2, 3, 100, 1000, 32767, 32768, 32769, 65536, 100000, 1 << 20};
    const char* kinds[] = {"text", "binary", "runs", "random"};
    unsigned run = 0;
    for (size_t n : lengths) {
        // Every encoder on the small inputs; a rotating sample on the large.
        size_t stride = n <= 32769 ? 1 : n <= 100000 ? 4 : 11;
        for (int kind = 0; kind < 4; kind++) {
            Bytes data = makeInput(kind, n, (uint32_t)(n * 4 + kind));
            // The start (kind * 3 + n) % stride rotates the sample. For example n = 65536 and kind
            // 1 give stride 4 and start 3, so encoders 3, 7, 11 and so on are used.
            for (size_t e = (kind * 3 + n) % stride; e < list.size(); e += stride) {
                SCOPED_TRACE(std::string(kinds[kind]) + " of " + std::to_string(n) + " bytes, " + list[e].name);
                Bytes stream = list[e].encode(data);
                Bytes input = stream;
                // Every other run appends three bytes; consumed must still equal the stream's own
                // length.
                if (run++ % 2) input.insert(input.end(), {1, 2, 3});  // must stay unread
                // Sometimes room for more, which must stay untouched.
                InflateOutcome got = inflateInMemory(input, data.size() + 4096 * (run % 3 == 0));
                ASSERT_EQ(got.result, 0);
                ASSERT_TRUE(got.output == data);
                EXPECT_EQ(got.consumed, stream.size());
            }
        }
    }
    });
}

// The same through the file mode, 2048-byte chunks: the CRC of what was
// written matches zlib's.
// Long enough for the decoder's buffer to fill and move on several times.
TEST(InflateTest, DecodesThroughChunkedInput) {
    withEachLoop([] {
        const std::vector<Encoder> list = encoders();
        for (int kind = 0; kind < 4; kind++) {
            // Three buffers and a bit, so the buffer moves on several times within one stream.
            Bytes data = makeInput(kind, 3 * WINDOW_BUFFER_SIZE + 12345, 77 + kind);
            // Index 0 is zlib level 0 (stored blocks), 6 and 9 are zlib levels 6 and 9, 14 is
            // huffman-only at level 6, and 33 is libdeflate level 12.
            for (size_t e : {0u, 6u, 9u, 14u, 33u}) {
                SCOPED_TRACE(std::to_string(kind) + " " + list[e].name);
                uint32_t crc = 0;
                InflateOutcome got = inflateFromFile(list[e].encode(data), &crc);
                ASSERT_EQ(got.result, 0);
                ASSERT_TRUE(got.output == data);
                // The CRC that inflateFromFile reports must match zlib's crc32 computed over the
                // original data.
                EXPECT_EQ(crc, (uint32_t)crc32(0, data.data(), (uInt)data.size()));
            }
        }
    });
}

// A memory block smaller than the output takes its first bytes, nothing
// past its end (the runner's block ends at an inaccessible page), and the
// stream is still decoded to its end.
TEST(InflateTest, MemoryBlockCutsTheOutput) {
    Bytes data = makeInput(0, 1 << 20, 9);
    Bytes stream = zlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
    // From one byte up to less than the 1 MiB output; each cut must still decode the whole stream
    // with result 0.
    for (size_t capacity : {(size_t)1, (size_t)300, (size_t)WINDOW_SIZE - 1, (size_t)300000}) {
        SCOPED_TRACE(capacity);
        InflateOutcome got = inflateInMemory(stream, capacity);
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(got.consumed, stream.size());
        ASSERT_EQ(got.output.size(), capacity);
        EXPECT_TRUE(std::equal(got.output.begin(), got.output.end(), data.begin()));
    }
}

// ---------------------------------------------------------------------------
// Damaged streams end with a result, within their buffers (the runner
// checks the output block), and what they hand on before failing is right.

void expectSaneDamage(const Bytes& input, const Bytes& original) {
    InflateOutcome got = inflateInMemory(input);
    // Whatever the damage, the result stays among the three codes the decoder returns.
    ASSERT_TRUE(got.result >= 0 && got.result <= 2);
    if (got.result != 0) {
        // Only whole windows are handed on before a failure.
        ASSERT_EQ(got.output.size() % WINDOW_SIZE, 0u);
    }
}

TEST(InflateTest, DamagedStreamsEndCleanly) {
    std::mt19937 rng(2024);
    std::vector<std::pair<Bytes, Bytes>> streams;  // (stream, original)
    const std::vector<Encoder> list = encoders();
    for (int kind = 0; kind < 4; kind++) {
        Bytes data = makeInput(kind, 70000, 500 + kind);
        // The encoders picked are zlib levels 3 and 9, huffman-only at 1, fixed at 1 and 9, and
        // libdeflate levels 6 and 12.
        for (size_t e : {3u, 9u, 13u, 19u, 21u, 27u, 33u}) streams.push_back({list[e].encode(data), data});
    }
    for (auto& [stream, data] : streams) {
        // Truncated: what is handed on is a prefix of the data, except
        // perhaps the last window, which filler bits may have reached.
        for (int t = 0; t < 40; t++) {
            // cut is always below the stream's size, so every input is truncated, possibly to
            // nothing.
            size_t cut = rng() % stream.size();
            Bytes input(stream.begin(), stream.begin() + cut);
            InflateOutcome got = inflateInMemory(input);
            // Everything but the last WINDOW_SIZE bytes handed on must match the data.
            size_t check = got.output.size() >= WINDOW_SIZE ? got.output.size() - WINDOW_SIZE : 0;
            ASSERT_TRUE(std::equal(got.output.begin(), got.output.begin() + check, data.begin())) << cut;
            EXPECT_LE(got.consumed, cut);
        }
        // Bit flips, single and several.
        for (int t = 0; t < 60; t++) {
            Bytes input = stream;
            // Every third trial flips 1..8 bits; the others flip one bit.
            int flips = t % 3 == 0 ? 1 + rng() % 8 : 1;
            for (int f = 0; f < flips; f++) input[rng() % input.size()] ^= (uint8_t)(1 << (rng() % 8));
            expectSaneDamage(input, data);
        }
    }
    // Random bytes, plain and behind a valid block header.
    for (int t = 0; t < 400; t++) {
        Bytes input(rng() % 3000);
        for (uint8_t& b : input) b = (uint8_t)rng();
        // On odd trials, the block-type bits of the first byte are cleared and set to fixed (t % 4
        // == 1) or dynamic (t % 4 == 3), so the random bytes get decoded as block contents instead
        // of mostly being rejected at the header.
        if (t % 2 && !input.empty()) input[0] = (uint8_t)((input[0] & ~6) | (t % 4 == 1 ? 2 : 4));
        expectSaneDamage(input, {});
        // Only even trials reach this, so both modes see the plain random bytes and must agree on
        // the result.
        if (t % 20 == 0) {
            InflateOutcome chunked = inflateFromFile(input);
            EXPECT_EQ(chunked.result, inflateInMemory(input).result);
        }
    }
}

// Every cut of a small stream: nothing past the cut is read, both input
// modes agree, and the output is right up to the last few symbols (which
// may come from filler bits).
TEST(InflateTest, EveryTruncationOfASmallStream) {
    Bytes data = makeInput(0, 3000, 9);
    Bytes stream = zlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
    for (size_t cut = 0; cut < stream.size(); cut++) {
        SCOPED_TRACE(cut);
        Bytes input(stream.begin(), stream.begin() + cut);
        InflateOutcome got = inflateInMemory(input);
        EXPECT_LE(got.consumed, cut);
        InflateOutcome chunked = inflateFromFile(input);
        EXPECT_EQ(chunked.result, got.result);
        EXPECT_EQ(chunked.output, got.output);
        // Everything but the last 2 × 258 bytes, room for two maximal matches, must match the
        // data.
        size_t check = got.output.size() > 2 * 258 ? got.output.size() - 2 * 258 : 0;
        EXPECT_TRUE(std::equal(got.output.begin(), got.output.begin() + check, data.begin()));
    }
}

}  // namespace
