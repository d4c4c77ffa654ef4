// The traditional PKWARE cipher: three 32-bit keys advanced by every
// plaintext byte; the keystream byte comes from key2.
#include "codecs/crypt.h"

#include "base/in_register.h"
#include "codecs/crc32.h"

CryptKeys crypt_keys;

void updateKeys(uint8_t plain) {
    CryptKeys& k = inRegister(crypt_keys);
    k.key0 = crc32Byte(k.key0, plain);
    k.key1 = (k.key1 + (k.key0 & 0xFF)) * 134775813u + 1;
    k.key2 = crc32Byte(k.key2, (uint8_t)(k.key1 >> 24));
}

uint8_t decryptByte() {
    uint32_t t = (crypt_keys.key2 & 0xFFFF) | 2;
    return (uint8_t)((t * (t ^ 1)) >> 8);
}

void initKeys(const char* password) {
    crypt_keys.key0 = 0x12345678u;
    crypt_keys.key1 = 0x23456789u;
    crypt_keys.key2 = 0x34567890u;
    for (const unsigned char* p = (const unsigned char*)password; *p; p++) updateKeys(*p);
}

void decryptBuffer(uint8_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        uint8_t plain = (uint8_t)(data[i] ^ decryptByte());
        updateKeys(plain);
        data[i] = plain;
    }
}
