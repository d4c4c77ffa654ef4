// Chunks compressed on their own and joined into one Deflate stream, judged
// by zlib: the joined stream must inflate to the whole input, and the CRC
// made from the chunks' CRCs must be zlib's CRC of the whole.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "creator/deflate_chunks.h"
#include "image/deflate_walk.h"

namespace {

std::vector<uint8_t> compress(const uint8_t* data, size_t size, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, size));
    out.resize(libdeflate_deflate_compress(c, data, size, out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// Inflates a raw stream with zlib; "<invalid>" unless it ends exactly at
// the end of its final block.
std::string inflateAll(const std::vector<uint8_t>& stream) {
    z_stream z{};
    inflateInit2(&z, -15);
    std::string out;
    std::vector<uint8_t> buffer(1 << 16);
    z.next_in = (Bytef*)stream.data();
    z.avail_in = (uInt)stream.size();
    int rc;
    do {
        z.next_out = buffer.data();
        z.avail_out = (uInt)buffer.size();
        rc = inflate(&z, Z_NO_FLUSH);
        out.append((const char*)buffer.data(), buffer.size() - z.avail_out);
    } while (rc == Z_OK);
    bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? out : "<invalid>";
}

// Text with long and short repeats, bytes that do not compress, runs of one
// byte: each makes the compressor choose other block types.
std::string sample(const std::string& kind, size_t size, uint32_t seed) {
    std::string s;
    while (s.size() < size) {
        seed = seed * 1103515245u + 12345u;
        if (kind == "text")
            s += "entry " + std::to_string(seed % 977) + " of the listing, again and again\n";
        else if (kind == "noise")
            s += (char)(seed >> 23);
        else if (kind == "zeros")
            s += '\0';
        else  // mixed: stretches of each
            s += (seed >> 20) % 3 == 0 ? std::string(300, (char)(seed >> 8)) : sample("noise", 200, seed);
    }
    s.resize(size);
    return s;
}

uint32_t crcOf(const std::string& s) { return (uint32_t)crc32(0, (const Bytef*)s.data(), (uInt)s.size()); }

TEST(DeflateChunks, JoinedChunksInflateToTheWhole) {
    struct Row {
        const char* kind;
        size_t size;
        size_t chunk;
    } rows[] = {
        {"text", 300000, 65536},  {"noise", 200000, 50000}, {"zeros", 500000, 100000},
        {"mixed", 400000, 77777}, {"text", 5, 1},           {"mixed", 100001, 100000},
    };
    for (const auto& row : rows) {
        for (int level : {1, 6, 12}) {
            SCOPED_TRACE(std::string(row.kind) + ", " + std::to_string(row.size) + " bytes in chunks of " +
                         std::to_string(row.chunk) + ", level " + std::to_string(level));
            std::string data = sample(row.kind, row.size, 7);
            std::vector<uint8_t> joined;
            uint32_t crc = 0;
            for (size_t at = 0; at < data.size(); at += row.chunk) {
                size_t n = std::min(row.chunk, data.size() - at);
                std::vector<uint8_t> piece = compress((const uint8_t*)data.data() + at, n, level);
                bool last = at + n == data.size();
                // A piece alone is a whole stream; opened, it no longer ends.
                if (!last) {
                    ASSERT_TRUE(openDeflateEnd(piece));
                    EXPECT_EQ(inflateAll(piece), "<invalid>");
                }
                joined.insert(joined.end(), piece.begin(), piece.end());
                uint32_t piece_crc = crcOf(data.substr(at, n));
                crc = at == 0 ? piece_crc : crc32Combine(crc, piece_crc, n);
            }
            EXPECT_TRUE(inflateAll(joined) == data);
            EXPECT_EQ(crc, crcOf(data));
        }
    }
}

// Streams made by hand: each block type as the final one, with the final
// block ending at every bit position of its last byte.
TEST(DeflateChunks, HandMadeStreams) {
    struct Row {
        const char* name;
        std::vector<uint8_t> stream;
        std::string content;
    } rows[] = {
        // Stored, final: 01 then LEN 3, NLEN, "abc".
        {"stored", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, "abc"},
        // Fixed codes, final: "a" (0x91 as 8 bits), end of block (7 zero bits).
        {"fixed", {0x4B, 0x04, 0x00}, "a"},
        // An empty fixed block, not final, then an empty stored final block.
        {"two blocks", {0x02, 0x04, 0x00, 0x00, 0xFF, 0xFF}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(inflateAll(row.stream), row.content);
        std::vector<uint8_t> opened = row.stream;
        ASSERT_TRUE(openDeflateEnd(opened));
        std::vector<uint8_t> joined = opened;
        joined.insert(joined.end(), row.stream.begin(), row.stream.end());
        EXPECT_EQ(inflateAll(joined), row.content + row.content);
    }
    // The end of the final block at each bit of a byte: literal runs of
    // every length up to eight make the fixed-code stream end at each.
    for (int n = 1; n <= 8; n++) {
        SCOPED_TRACE(std::to_string(n) + " literals");
        std::string data = sample("noise", (size_t)n, (uint32_t)n);
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_FIXED);
        std::vector<uint8_t> stream(64);
        z.next_in = (Bytef*)data.data();
        z.avail_in = (uInt)data.size();
        z.next_out = stream.data();
        z.avail_out = (uInt)stream.size();
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        stream.resize(stream.size() - z.avail_out);
        deflateEnd(&z);
        std::vector<uint8_t> joined = stream;
        ASSERT_TRUE(openDeflateEnd(joined));
        joined.insert(joined.end(), stream.begin(), stream.end());
        EXPECT_EQ(inflateAll(joined), data + data);
    }
}

// What is not one whole stream is left as it is.
TEST(DeflateChunks, RefusesWhatIsNotOneWholeStream) {
    std::string data = sample("text", 20000, 3);
    std::vector<uint8_t> good = compress((const uint8_t*)data.data(), data.size(), 6);
    std::vector<uint8_t> cut(good.begin(), good.end() - 2), longer = good, reserved = {0x07, 0x00};
    longer.push_back(0);
    std::vector<uint8_t> bad_stored = {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'};
    for (auto* stream : {&cut, &longer, &reserved, &bad_stored}) {
        std::vector<uint8_t> before = *stream;
        EXPECT_FALSE(openDeflateEnd(*stream));
        EXPECT_TRUE(*stream == before);
    }
}

// The walk that counts what a stream unpacks to, without unpacking it:
// stored blocks (noise), fixed and dynamic ones, matches of every length
// (runs of zeros make the longest, 258).
TEST(DeflateChunks, UnpackedSizeIsTheInflatedSize) {
    for (const char* kind : {"text", "noise", "zeros", "mixed"})
        for (size_t size : {(size_t)0, (size_t)1, (size_t)4295, (size_t)300001})
            for (int level : {0, 1, 6, 12}) {
                SCOPED_TRACE(std::string(kind) + ", " + std::to_string(size) + " bytes, level " + std::to_string(level));
                std::string data = sample(kind, size, 11);
                std::vector<uint8_t> stream = compress((const uint8_t*)data.data(), data.size(), level);
                uint64_t unpacked = 0;
                ASSERT_TRUE(deflateUnpackedSize(stream.data(), stream.size(), &unpacked));
                EXPECT_EQ(unpacked, (uint64_t)size);
            }
    std::string data = sample("text", 20000, 3);
    std::vector<uint8_t> good = compress((const uint8_t*)data.data(), data.size(), 6);
    std::vector<uint8_t> cut(good.begin(), good.end() - 2), longer = good;
    longer.push_back(0);
    uint64_t unpacked;
    EXPECT_FALSE(deflateUnpackedSize(cut.data(), cut.size(), &unpacked));
    EXPECT_FALSE(deflateUnpackedSize(longer.data(), longer.size(), &unpacked));
}

TEST(DeflateChunks, CrcCombineAgreesWithZlib) {
    std::string data = sample("mixed", 70000, 11);
    for (size_t cut : {(size_t)0, (size_t)1, (size_t)4095, (size_t)35000, data.size()}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_EQ(crc32Combine(crcOf(data.substr(0, cut)), crcOf(data.substr(cut)), data.size() - cut),
                  crcOf(data));
    }
    // Lengths beyond 4 GiB, against zlib's own combination.
    for (uint64_t length : {0xFFFFFFFFull, 0x100000001ull, 0x123456789ull})
        EXPECT_EQ(crc32Combine(0x12345678, 0x9ABCDEF0, length),
                  (uint32_t)crc32_combine64(0x12345678, 0x9ABCDEF0, (z_off64_t)length));
}

}  // namespace
