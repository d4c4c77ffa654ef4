// OutputStage: the 2048-byte staging area between the decoder (or the stored
// copy) and the output file; in memory mode the output runs on into a block.
#ifndef VSFX_ENGINE_OUTPUT_STAGE_H
#define VSFX_ENGINE_OUTPUT_STAGE_H

#include <stdint.h>

enum {
    STAGE_CHUNK = 2048,        // bytes per write
    STAGE_BUFFER_SIZE = 2068,  // allocated size of stage_buffer
};

struct OutputStage {
    uint8_t* stage_buffer;  // STAGE_BUFFER_SIZE bytes
    uint32_t stage_fill;    // bytes waiting, 0..2048
    uint8_t* out_cursor;    // where the next output byte goes
    bool memory_mode;       // expanding a resource into a block
    uint8_t* out_limit;     // memory mode: end of that block
    bool discard;           // passing over an entry's stream: its CRC only, nothing written
    uint64_t produced;      // the current entry's bytes so far (for its data descriptor)
};

extern OutputStage output_stage;

// Passes count bytes of the decoder's output, at data, on to the output.
void copyFromWindow(const uint8_t* data, uint32_t count);

// In memory mode the decoder may write straight into the caller's block:
// returns out_cursor and sets *limit to out_limit. Null otherwise.
uint8_t* memoryOutput(uint8_t** limit);

// Empties the staging area (memory mode: only stage_fill = 0).
void flushStage();

// Judges one write of stage_fill bytes (produced counts them already), then
// polls for an abort.
void checkWrite(int32_t result);

// Extracts the current entry (after the password check), reading its data
// descriptor when it has one.
void extractEntry();

// Passes over the current entry's streamed data, which only decoding it
// delimits: nothing is written and the file stands after the stream.
void passOverStream();

void createOutputFile();
// The own file's Mark of the Web (its Zone.Identifier stream, where the
// platform has streams) into session.zone, for markOutputFile; none, when
// it has none. At the start of a run.
void readOwnZone();
// The closed output file gets the own file's Mark of the Web, so that the
// system's download checks still see an unzipped program or document. A
// volume without streams leaves the file as it is, and nothing fails.
void markOutputFile();
void setOutputFileTime();

#endif
