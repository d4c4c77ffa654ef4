// The check byte is the last of the 12 deciphered header bytes; the other 11
// are random and only advance the keys.
#include "codecs/password.h"

#include "codecs/crypt.h"

bool checkCryptHeader(uint8_t* header, const char* password, uint8_t check_byte) {
    initKeys(password);
    decryptBuffer(header, CRYPT_HEADER_SIZE);
    return header[CRYPT_HEADER_SIZE - 1] == check_byte;
}
