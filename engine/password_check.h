// The per-entry password check, with the encryption header read from the
// archive.
#ifndef VSFX_ENGINE_PASSWORD_CHECK_H
#define VSFX_ENGINE_PASSWORD_CHECK_H

// Reads and deciphers the 12-byte encryption header of the current entry
// straight from archive_file and compares its check byte. On success the keys
// are ready for the entry's data and compressed_left no longer counts the
// header. False without a password (nothing is read) or on a mismatch.
bool checkPassword();

#endif
