// One Deflate stream from pieces compressed on their own.
//
// A large file is compressed in chunks, each an independent raw Deflate
// stream of the compressor's making, so that chunks can be compressed side
// by side and no file is ever held whole in memory. Streams cannot simply be
// put one after another: a decoder stops at the first block marked final.
// So every chunk but the last is walked block by block (RFC 1951) to find
// its final block and the bit where that block ends; the final mark is
// cleared, and an empty stored block (three zero bits, zeros to the byte
// boundary, then 00 00 FF FF) brings the stream to a whole byte, where the
// next chunk's first block starts. Chunks share no history: a match never
// reaches back into the previous chunk, which costs a little ratio at each
// cut and nothing else.
//
// The CRC-32 of the whole file comes from the chunks' own CRCs.
#ifndef VSFX_CREATOR_DEFLATE_CHUNKS_H
#define VSFX_CREATOR_DEFLATE_CHUNKS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Rewrites a complete raw Deflate stream so that another stream may follow
// it: the final block is no longer final, and the stream ends on a byte
// boundary after an empty stored block. Returns false, changing nothing,
// when stream is not one whole valid Deflate stream.
bool openDeflateEnd(std::vector<uint8_t>& stream);

// The CRC-32 of A followed by B, from crc_a = CRC-32 of A, crc_b = CRC-32 of
// B and length_b = B's length in bytes (standard CRC-32 values, as the ZIP
// format stores them).
uint32_t crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

#endif
