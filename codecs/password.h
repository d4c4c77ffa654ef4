// The per-entry password check of the traditional ZIP encryption.
#ifndef VSFX_CODECS_PASSWORD_H
#define VSFX_CODECS_PASSWORD_H

// Reads and deciphers the 12-byte encryption header of the current entry
// straight from archive_file and compares its check byte. On success the keys
// are ready for the entry's data and compressed_left no longer counts the
// header. False without a password (nothing is read) or on a mismatch.
bool checkPassword();

#endif
