// The Deflate block decoder (RFC 1951).
//
// `inflate` decodes one whole raw Deflate stream. It does not know where its
// bytes come from or where its output goes: the program that links it
// defines `inflate_seams`, a byte source and a window sink, and prepares
// both before each call.
#ifndef VSFX_CODECS_INFLATE_H
#define VSFX_CODECS_INFLATE_H

#include <stdint.h>

enum {
    WINDOW_SIZE = 32768,
    // Output decoded between two hand-overs. The decoder's buffer keeps the
    // last window in front of it as history. The stub hands each window on
    // as it fills; the host's buffer takes seven, for fewer calls and moves.
#ifdef VSFX_FREESTANDING
    WINDOW_ROOM = WINDOW_SIZE,
#else
    WINDOW_ROOM = 7 * WINDOW_SIZE,
#endif
    WINDOW_BUFFER_SIZE = WINDOW_SIZE + WINDOW_ROOM,
};

// Results of inflate.
enum {
    INFLATE_OK = 0,        // a final block was decoded and all output handed on
    INFLATE_INVALID = 1,   // invalid data, or input asked for twice past its end
    INFLATE_RESERVED = 2,  // block type 3, or an over-subscribed code
};

// The input in hand: the stream's next bytes are [in_cursor, in_cursor +
// in_avail). The decoder reads them in place and moves both on.
struct ByteSource {
    const uint8_t* in_cursor;
    uint32_t in_avail;
};

// Takes count bytes of output at data: whole windows (a multiple of
// WINDOW_SIZE bytes) while the stream goes on, and the rest at its end. Out
// of a place that direct_output gave, the output comes in one piece, when
// the place is full or the stream ends.
typedef void (*WindowSink)(const uint8_t* data, uint32_t count);

struct InflateSeams {
    ByteSource* source;
    // Called when the bytes in hand are used up: puts the next byte into
    // *byte's low half and returns 8, leaving the bytes after it in source
    // (it may bring a new chunk); at the end of the data returns 0 and
    // leaves *byte unchanged.
    int (*next_byte)(uint16_t* byte);
    WindowSink sink;
    // Null, or asked once per stream: a place where the output may be
    // decoded in place, from the return value up to *limit; null for none.
    uint8_t* (*direct_output)(uint8_t** limit);
};

// Defined by the program that links the decoder.
extern const InflateSeams inflate_seams;

struct Inflater {
    uint32_t bitBuffer;  // bits not yet consumed; bit 0 is next
    uint16_t bitCount;   // valid bits in bitBuffer
    uint8_t* window;     // WINDOW_BUFFER_SIZE bytes, made by start-up
};

extern Inflater inflater;

int inflate();

#ifndef VSFX_FREESTANDING
// The host build decodes with the fastest loop the processor has (AVX2 and
// BMI2, or the portable one). Tests and the fuzz target also run the
// portable loop, and the stub's way: the careful loop alone, with matches
// and stored data copied a byte at a time.
enum InflateLoops { INFLATE_LOOPS_FASTEST, INFLATE_LOOPS_PORTABLE, INFLATE_LOOPS_STUB };
void inflateUseLoops(InflateLoops loops);
#endif

// Base values and extra-bit counts of the length symbols 257..287 (286 and
// 287 carry the extra-bit value 99: no such symbol) and of the distance
// symbols 0..29, for buildHuffmanTable.
extern const uint16_t length_bases[31];
extern const uint16_t length_extras[31];
extern const uint16_t distance_bases[30];
extern const uint16_t distance_extras[30];

#endif
