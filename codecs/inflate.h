// The Deflate block decoder (RFC 1951).
//
// `inflate` decodes one whole raw Deflate stream. It pulls its input through
// nextByte (ArchiveInput) and hands its output on through copyFromWindow
// (OutputStage), in whole 32768-byte windows and the remainder at the end.
#ifndef VSFX_CODECS_INFLATE_H
#define VSFX_CODECS_INFLATE_H

#include <stdint.h>

enum {
    WINDOW_SIZE = 32768,
    WINDOW_BUFFER_SIZE = 32776,  // the window and 8 spare bytes
};

// Results of inflate.
enum {
    INFLATE_OK = 0,        // a final block was decoded and all output handed on
    INFLATE_INVALID = 1,   // invalid data, or input asked for twice past its end
    INFLATE_RESERVED = 2,  // block type 3, or an over-subscribed code
};

struct Inflater {
    uint32_t bitBuffer;  // bits not yet consumed; bit 0 is next
    uint16_t bitCount;   // valid bits in bitBuffer
    uint16_t windowPos;  // where the next output byte goes
    uint8_t* window;     // WINDOW_BUFFER_SIZE bytes, made by start-up
};

extern Inflater inflater;

int inflate();

// Base values and extra-bit counts of the length symbols 257..287 (286 and
// 287 carry the extra-bit value 99: no such symbol) and of the distance
// symbols 0..29, for buildHuffmanTable.
extern const uint16_t length_bases[31];
extern const uint16_t length_extras[31];
extern const uint16_t distance_bases[30];
extern const uint16_t distance_extras[30];

#endif
