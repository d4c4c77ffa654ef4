// The traditional PKWARE stream cipher of the ZIP format.
#ifndef VSFX_CODECS_CRYPT_H
#define VSFX_CODECS_CRYPT_H

#include <stdint.h>

struct CryptKeys {
    uint32_t key0;  // a CRC-32 step with each plaintext byte
    uint32_t key1;  // multiply and add with the low byte of key0
    uint32_t key2;  // a CRC-32 step with the high byte of key1; the keystream
};

extern CryptKeys crypt_keys;

// Sets the keys from a NUL-terminated password (bytes taken as unsigned).
void initKeys(const char* password);
void updateKeys(uint8_t plain);
// The next keystream byte; changes nothing.
uint8_t decryptByte();
// Deciphers count bytes in place, in order (keystream, then key update).
void decryptBuffer(uint8_t* data, uint32_t count);

#endif
