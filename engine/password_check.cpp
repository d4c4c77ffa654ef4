// The check byte an entry expects is the high byte of its CRC-32, or of its
// DOS time when a data descriptor follows (the writer did not know the CRC
// yet when it wrote the header).
#include "engine/password_check.h"

#include "codecs/password.h"
#include "engine/archive_input.h"
#include "engine/unzip.h"

bool checkPassword() {
    if (!session.password) return false;
    // Smaller than its own encryption header: the entry is damaged, and
    // taking 12 off its size would wrap and read on through the archive.
    if (session.compressed_left < CRYPT_HEADER_SIZE) readError(14);
    uint8_t header[CRYPT_HEADER_SIZE];
    if (platform.read(session.archive_file, header, CRYPT_HEADER_SIZE) != CRYPT_HEADER_SIZE)
        readError(14);
    session.compressed_left -= CRYPT_HEADER_SIZE;
    uint8_t expected = session.descriptor_follows ? (uint8_t)(session.local_header.mod_time >> 8)
                                                  : (uint8_t)(session.local_header.crc32 >> 24);
    return checkCryptHeader(header, session.password, expected);
}
