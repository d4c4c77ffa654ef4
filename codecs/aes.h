// Aes: the block cipher of FIPS-197, the encryption direction alone (the AES
// entries of ZIP use it in counter mode, where decryption runs it forwards
// too), with keys of 128, 192 and 256 bits.
#ifndef VSFX_CODECS_AES_H
#define VSFX_CODECS_AES_H

#include <stddef.h>
#include <stdint.h>

enum { AES_BLOCK_SIZE = 16, AES_MAX_ROUNDS = 14 };

struct AesKey {
    uint32_t rounds;  // 10, 12 or 14; before the schedule (a short offset on i686)
    // The key schedule (FIPS-197 5.2): round r's key is the 16 bytes from
    // 16 * r, its words in the order of the bytes.
    uint8_t round_keys[AES_BLOCK_SIZE * (AES_MAX_ROUNDS + 1)];
#ifndef VSFX_FREESTANDING
    uint8_t form;  // the AesForm that aesExpandKey chose
#endif
};

// Expands a key of key_size bytes: 16, 24 or 32.
void aesExpandKey(AesKey* key, const uint8_t* key_bytes, uint32_t key_size);

// Encrypts one block; in and out may be the same.
void aesEncryptBlock(const AesKey* key, const uint8_t in[AES_BLOCK_SIZE], uint8_t out[AES_BLOCK_SIZE]);

// Adds one to a 16-byte little-endian counter.
inline void aesCounterStep(uint8_t counter[AES_BLOCK_SIZE]) {
    for (unsigned i = 0; i < AES_BLOCK_SIZE && ++counter[i] == 0; i++) {
    }
}

#ifndef VSFX_FREESTANDING
// Counter mode in bulk: XORs into data the encryptions of blocks successive
// values of the 16-byte little-endian counter, and leaves the counter after
// them.
void aesCtrLe(const AesKey* key, uint8_t counter[AES_BLOCK_SIZE], uint8_t* data, size_t blocks);

// The forms of the cipher. The host encrypts with the processor's AES
// instructions where it has them, else with lookup tables that do a round's
// substitution and column mixing in four loads per column. The stub works
// byte by byte: the substitution table is its only table, computed when the
// first key is expanded. Tests and the benchmark run all three on the host.
enum AesForm { AES_FORM_FASTEST, AES_FORM_PORTABLE, AES_FORM_STUB };
// Keys expanded from now on use form (the processor permitting).
void aesUseForm(AesForm form);
#endif

#endif
