#include "engine/signatures.h"

// Not const: a constant table would let the compiler fold the assembled
// signatures into immediates, which would put them whole into the code.
uint8_t zip_signatures[SIG_COUNT][4] = {
    {0, 0x4B, 0x03, 0x04},
    {0, 0x4B, 0x01, 0x02},
    {0, 0x4B, 0x05, 0x06},
    {0, 0x4B, 0x07, 0x08},
    {0, 0x4B, 0x30, 0x30},
};

void assembleSignatures() {
    for (int i = 0; i < SIG_COUNT; i++) zip_signatures[i][0] = 'P';
}

bool isSignature(const uint8_t* bytes, ZipSignature which) {
    const uint8_t* sig = zip_signatures[which];
    return bytes[0] == sig[0] && bytes[1] == sig[1] && bytes[2] == sig[2] && bytes[3] == sig[3];
}
