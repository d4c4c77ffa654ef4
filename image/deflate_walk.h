// A raw Deflate stream (RFC 1951) walked block by block and symbol by
// symbol without unpacking it: where it ends, and how much it unpacks to.
// The creator opens the end of a compressed chunk with it (deflate_chunks),
// the inspector sizes the packed records of the header block.
#ifndef VSFX_IMAGE_DEFLATE_WALK_H
#define VSFX_IMAGE_DEFLATE_WALK_H

#include <stddef.h>
#include <stdint.h>

// Walks data to the end of its final block: *final_header is where that
// block's header starts and *end where the stream ends (in bits),
// *unpacked the bytes it stands for. False when data is not one valid
// Deflate stream, or bytes follow it.
bool walkDeflateStream(const uint8_t* data, size_t size, uint64_t* final_header, uint64_t* end, uint64_t* unpacked);

// walkDeflateStream for the unpacked size alone.
bool deflateUnpackedSize(const uint8_t* data, size_t size, uint64_t* unpacked);

#endif
