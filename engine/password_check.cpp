// The traditional cipher's check byte an entry expects is the high byte of
// its CRC-32, or of its DOS time when a data descriptor follows (the writer
// did not know the CRC yet when it wrote the header). An AES entry starts
// with its salt and a 2-byte verifier that the key derivation yields too.
#include "engine/password_check.h"

#include "base/bytes.h"
#include "base/in_register.h"
#include "base/text.h"
#include "codecs/password.h"
#include "engine/archive_input.h"
#include "engine/unzip.h"

AesZipCipher aes_cipher;

bool checkPassword() {
    UnzipSession& s = inRegister(session);
    if (!s.password) return false;
    uint32_t strength = s.aes_strength;
    uint32_t salt_size = aesZipSaltSize(strength);
    uint32_t header_size = strength ? salt_size + AES_ZIP_VERIFIER_SIZE : (uint32_t)CRYPT_HEADER_SIZE;
    uint32_t overhead = strength ? header_size + AES_ZIP_CODE_SIZE : (uint32_t)CRYPT_HEADER_SIZE;
    // Smaller than its own encryption header (and code): the entry is
    // damaged, and taking that off its size would wrap and read on through
    // the archive.
    if (s.compressed_left < overhead) readError(14);
    uint8_t header[AES_ZIP_MAX_SALT_SIZE + AES_ZIP_VERIFIER_SIZE];
    if (platform.read(s.archive_file, header, header_size) != (int32_t)header_size) readError(14);
    s.compressed_left -= overhead;
    if (strength) {
        uint16_t verifier = aesZipStart(&aes_cipher, (const uint8_t*)s.password, textLength(s.password),
                                        strength, header);
        return verifier == loadLe16(header + salt_size);
    }
    uint8_t expected = s.descriptor_follows ? (uint8_t)(s.local_header.mod_time >> 8)
                                            : (uint8_t)(s.local_header.crc32 >> 24);
    return checkCryptHeader(header, s.password, expected);
}

bool checkAesCode() {
    UnzipSession& s = inRegister(session);
    // The code covers all the encrypted data, also what follows the end of
    // a Deflate stream.
    while (refill()) {
    }
    // The code is read as stored, through the input, which goes on to the
    // next disk of a set where a disk's end cuts it.
    uint8_t code[AES_ZIP_CODE_SIZE];
    uint32_t got = 0;
    s.compressed_left = AES_ZIP_CODE_SIZE;
    s.entry_encrypted = false;
    for (uint32_t n; (n = refill()) != 0; got += n) byteCopy(code + got, archive_input.in_buffer, n);
    s.entry_encrypted = true;
    archive_input.in_avail = 0;
    return aesZipCheckCode(&aes_cipher, code);
}
