// AesZip: the cipher of the AES entries of ZIP archives (AE-1 and AE-2):
// keys from the password by PBKDF2-HMAC-SHA1, AES in counter mode, and an
// HMAC-SHA1 code over the encrypted data.
//
// An entry's data is salt, password verifier, encrypted data, code. The
// caller reads the salt and verifier, starts the cipher with them, passes
// the encrypted data through in chunks of any length, and checks the code
// at the end.
#ifndef VSFX_CODECS_AES_ZIP_H
#define VSFX_CODECS_AES_ZIP_H

#include <stddef.h>
#include <stdint.h>

#include "codecs/aes.h"
#include "codecs/hmac_sha1.h"

enum {
    AES_ZIP_VERIFIER_SIZE = 2,  // after the salt
    AES_ZIP_CODE_SIZE = 10,     // after the encrypted data: the HMAC's first 10 bytes
    AES_ZIP_ITERATIONS = 1000,  // of PBKDF2
    AES_ZIP_MAX_SALT_SIZE = 16,
};

// Strength 1, 2, 3 of the 0x9901 extra field: AES-128, -192, -256.
inline uint32_t aesZipKeySize(uint32_t strength) { return 8 + 8 * strength; }
inline uint32_t aesZipSaltSize(uint32_t strength) { return 4 + 4 * strength; }

// The state of one entry's cipher; the caller owns it.
// The small fields first: within a one-byte offset of the start (code size
// on i686).
struct AesZipCipher {
    uint32_t keystream_used;             // of keystream; AES_BLOCK_SIZE when the next block is due
    uint8_t counter[AES_BLOCK_SIZE];     // the next block's, little-endian
    uint8_t keystream[AES_BLOCK_SIZE];   // the current block's
    HmacSha1 mac;                        // over the encrypted data so far
    AesKey key;
};

// Derives the keys of strength (1 to 3) from the password's bytes and the
// salt (aesZipSaltSize(strength) bytes, as stored) and returns the password
// verifier, as loadLe16 reads the stored one. Equal verifiers pass a wrong
// password once in 65,536: only the code tells for sure.
uint16_t aesZipStart(AesZipCipher* cipher, const uint8_t* password, size_t password_size, uint32_t strength,
                     const uint8_t* salt);

// Deciphers count bytes in place, the next of the entry's encrypted data.
void aesZipDecrypt(AesZipCipher* cipher, uint8_t* data, size_t count);

// Enciphers count bytes in place, the next of the entry's data.
void aesZipEncrypt(AesZipCipher* cipher, uint8_t* data, size_t count);

// The code of all the encrypted data passed through; the cipher is used up.
void aesZipCode(AesZipCipher* cipher, uint8_t code[AES_ZIP_CODE_SIZE]);

// True when the code of all the encrypted data passed through is stored, as
// the entry ends with it; compared in constant time. The cipher is used up.
bool aesZipCheckCode(AesZipCipher* cipher, const uint8_t stored[AES_ZIP_CODE_SIZE]);

#endif
