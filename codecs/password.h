// The password check of the traditional ZIP encryption: the 12-byte header in
// front of an encrypted entry's data.
#ifndef VSFX_CODECS_PASSWORD_H
#define VSFX_CODECS_PASSWORD_H

#include <stdint.h>

enum { CRYPT_HEADER_SIZE = 12 };

// Sets the keys from password, deciphers the encryption header in place and
// compares its last byte with check_byte. True on a match. Either way the keys
// are left past the header, ready for the entry's data.
bool checkCryptHeader(uint8_t* header,       // CRYPT_HEADER_SIZE bytes as stored
                      const char* password,  // NUL-terminated
                      uint8_t check_byte);   // what the deciphered header must end with

#endif
