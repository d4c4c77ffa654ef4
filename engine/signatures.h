// The five ZIP record signatures, assembled in memory at initialisation.
//
// The stub must not hold any signature whole: a scanner looking for the end
// record (or for the first local header) in the self-extractor would
// otherwise find one inside the program instead of the archive. The image
// therefore carries only the three bytes after the leading "P" of each;
// `assembleSignatures` puts them together at run time.
#ifndef VSFX_ENGINE_SIGNATURES_H
#define VSFX_ENGINE_SIGNATURES_H

#include <stdint.h>

enum ZipSignature {
    SIG_LOCAL = 0,      // local file header
    SIG_CENTRAL = 1,    // central directory file header
    SIG_END = 2,        // end of central directory record
    SIG_SPAN = 3,       // spanning marker, also the data descriptor's
    SIG_SPAN_TEMP = 4,  // "PK00", the temporary spanning marker
    SIG_COUNT = 5,
};

// All zero until assembleSignatures runs.
extern uint8_t zip_signatures[SIG_COUNT][4];

// Completes the signatures. Idempotent; runs during initialisation.
void assembleSignatures();

// True when the 4 bytes equal the signature, compared byte for byte.
bool isSignature(const uint8_t* bytes, ZipSignature which);

#endif
