#include "engine/signatures.h"

uint8_t zip_signatures[SIG_COUNT][4];

namespace {

// The rows as the image holds them, the leading byte 0 where the "P" goes.
// Read through a volatile pointer, so that the compiler reads them at run
// time: folded, the assembled signatures would become immediates, which would
// put them whole into the code.
const uint8_t signature_tails[SIG_COUNT][4] = {
    {0, 0x4B, 0x03, 0x04},
    {0, 0x4B, 0x01, 0x02},
    {0, 0x4B, 0x05, 0x06},
    {0, 0x4B, 0x07, 0x08},
    {0, 0x4B, 0x30, 0x30},
};

}  // namespace

void assembleSignatures() {
    const volatile uint8_t* tails = &signature_tails[0][0];
    for (int i = 0; i < SIG_COUNT; i++) {
        zip_signatures[i][0] = 'P';
        for (int k = 1; k < 4; k++) zip_signatures[i][k] = tails[i * 4 + k];
    }
}

bool isSignature(const uint8_t* bytes, ZipSignature which) {
    const uint8_t* sig = zip_signatures[which];
    return bytes[0] == sig[0] && bytes[1] == sig[1] && bytes[2] == sig[2] && bytes[3] == sig[3];
}
