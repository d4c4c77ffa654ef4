// Where an entry's data ends, for entries whose local header leaves it open.
//
// A writer that streams (general purpose bit 3) may put zeros where the local
// header's CRC and sizes go, and a data descriptor after the data: the CRC
// and the two sizes, with or without the signature 50 4B 07 08 in front.
// A Deflate stream ends itself, so its data is read to the stream's end and
// the descriptor checked against what was read. Data of any other method
// cannot be delimited from the local records alone: its sizes come from the
// central directory, when the archive is one file whose end record is known.
#ifndef VSFX_ENGINE_ENTRY_DATA_H
#define VSFX_ENGINE_ENTRY_DATA_H

#include <stdint.h>

// A data descriptor's values.
struct DataDescriptor {
    uint32_t crc32;
    uint64_t compressed_size;
    uint64_t uncompressed_size;
};

// Reads the descriptor that follows the current entry's data (the file stands
// right after the data). known_crc is the CRC the entry's data has, as far as
// it is known: it tells the forms with and without the signature apart in the
// one case where the signature could be the CRC itself. The sizes are 8 bytes
// each after a ZIP64 entry and 4 after any other, but writers do not all keep
// to that: the form is told by what follows it, in one file the next record's
// "PK" right after 4-byte sizes. A descriptor cut short is readError 11 (10
// on a spanned set, after the next disk).
void readDataDescriptor(uint32_t known_crc, DataDescriptor* descriptor);

// Puts the file back to the end of a streamed entry's Deflate data: the
// decoder reads ahead, and what it did not use is the descriptor and the
// records after it. Returns the entry's compressed size as read (with its
// encryption header).
uint64_t endStreamedData();

// Takes the CRC and sizes of the entry whose local header starts at file
// offset header_at from the central directory into local_header. False when
// there is no central directory to read (a spanned set, no end record) or
// no entry of it starts there.
bool takeCentralSizes(int64_t header_at);

// True when the bytes at the file's position are the descriptor of an entry
// with no data: 50 4B 07 08 and twelve zero bytes, or twelve zero bytes and
// the "PK" of the next record. It is then read (on a spanned set also when
// the end of a disk cuts it), and descriptor_follows is cleared. Otherwise
// the data starts there: the file goes back, and when the look reached into
// the next disk of a set, the bytes of the last one wait in the archive
// input (in_avail of them) as the data's first. So an empty file or a
// folder written by a streaming tool needs no central directory. The input
// must be empty when it is called.
bool takeEmptyDataDescriptor();

// Forgets where the last search of the central directory stopped (a run starts).
void resetCentralSearch();

#endif
