// ArchiveInput: the byte source of the decoder and the stored copy, and the
// disk set of a spanned archive.
#ifndef VSFX_ENGINE_ARCHIVE_INPUT_H
#define VSFX_ENGINE_ARCHIVE_INPUT_H

#include <stdint.h>

#include "codecs/inflate.h"

enum {
    IN_CHUNK = 2048,        // bytes read per refill at most
    IN_BUFFER_SIZE = 2068,  // allocated size of in_buffer
    NO_DISK_LABEL = 65535,  // readDiskLabel: no valid label
};

// in_cursor: the next byte to deliver; in_avail: the bytes from there on in
// the current chunk (0: refill).
struct ArchiveInput : ByteSource {
    uint8_t* in_buffer;  // the current chunk (IN_BUFFER_SIZE bytes)
};

extern ArchiveInput archive_input;

// Puts the next data byte into *byte's low half and returns 8; at the end of
// the data returns 0 and leaves *byte unchanged. Memory mode (OutputStage's
// memory_mode) delivers in_avail bytes from in_cursor.
int nextByte(uint16_t* byte);

// Reads the next chunk of the entry (decrypting it when entry_encrypted is set);
// returns its size, 0 at the end of the entry's data.
uint32_t refill();

// Reads exactly length bytes into buffer and terminates it; readError 1 if short.
void readName(uint16_t length, char* buffer);

// Message 36 with own_path and " <code>", through fatalError.
[[noreturn]] void readError(int code);

// Opens own_path as archive_file; headerCorrupt on failure.
void openOwnFile();

// Waits until the drive holds disk and opens its archive file.
void promptForDisk(uint16_t disk, bool exe_names);

// The disk number from the volume label of drive ("A:"), or NO_DISK_LABEL.
uint16_t readDiskLabel(const char* drive);

#endif
