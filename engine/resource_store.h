// The program's texts and dialog templates, kept as raw Deflate in its data
// and unpacked with its own decoder.
//
// The store sits on the engine's floor, not with the file layout below it:
// it unpacks through the engine's memory modes (the archive input reading
// the blob, the output stage writing into a block), and reports its own
// failures through the engine's `fatalError`. The engine in turn takes every
// message text from here.
#ifndef VSFX_ENGINE_RESOURCE_STORE_H
#define VSFX_ENGINE_RESOURCE_STORE_H

#include <stdint.h>

// Indices into the message table.
enum MessageId {
    MSG_INCOMPLETE = 0,
    MSG_INSERT_DISK = 1,
    MSG_INSERT_LAST_DISK = 2,
    MSG_CANT_START = 3,
    MSG_BAD_LABEL = 4,
    MSG_NO_PASSWORD = 5,
    MSG_WRONG_PASSWORD = 6,
    MSG_NOAUTO = 7,
    MSG_SETUP = 8,
    MSG_AUTO = 9,
    MSG_NEEDS_WIN95 = 10,
    MSG_ABORT_QUESTION = 11,
    MSG_ABORTED = 13,
    MSG_OVERWRITE = 16,
    MSG_NO_FOLDER = 17,
    MSG_SUCCESS = 21,
    MSG_INTRO = 22,
    MSG_NO_ARCHIVER = 27,
    MSG_CANT_CREATE = 28,
    MSG_BAD_METHOD = 29,
    MSG_BAD_CRC = 30,
    MSG_BAD_HEADER = 31,
    MSG_CANT_CREATE_FOLDER = 32,
    MSG_UNSAFE_NAME = 33,
    MSG_UNZIPPING = 34,
    MSG_WRITE_ERROR = 35,
    MSG_READ_ERROR = 36,
    MSG_IO_ERROR = 37,
    MSG_HELP = 38,
    MSG_DAMAGED = 39,
    MSG_DAMAGED_DATA = 40,
    MSG_NO_SIZES = 41,
    MSG_BAD_CODE = 42,
    MSG_ABOUT = 43,
    MSG_TOO_LARGE = 44,
    MSG_BAD_DRIVE = 45,
    MSG_BROWSE_TITLE = 48,
    MSG_TEMP = 49,
    MSG_NAME_TOO_LONG = 50,
    MSG_THIS_FILE = 51,
    MSG_MAIN_TEMPLATE = 52,
};

enum {
    STORE_BLOCK_SIZE = 5619,      // the unpacked store with its two guard bytes
    STORE_GUARD_POS = 5617,       // 0xDE here, 0xAD at the next byte
    PASSWORD_TEMPLATE_SIZE = 600, // buffer for the unpacked password template
    MAIN_TEMPLATE_COPY = 1024,    // bytes copied from the template's offset
    // Zeros after a store's block: the walk to the last text of a store
    // that holds too few, and the template copy from there, stay inside.
    STORE_SLACK = MAIN_TEMPLATE_COPY + 64,
};

// Unpacks the store (start-up, after the engine's buffers and the decoder's
// window exist); headerCorrupt when there is no memory or the unpacked bytes
// reach the guard bytes.
void loadResourceStore();
// loadResourceStore with another blob in place of the program's own (tests).
void loadResourceStoreFrom(const uint8_t* blob, uint32_t blob_size);
// After the header block is read: the publisher's message table
// (SFX_EXT_TEXTS) replaces the built-in one; headerCorrupt when it does not
// unpack into its block.
void loadPublisherTexts();
// The text of id inside the unpacked store (52: the main dialog template).
// Empty texts until the store is loaded.
const char* getMessage(unsigned id);
// Unpacks the password template into a fresh zero-filled 600-byte block;
// "no memory for resources" through fatalError if none.
uint8_t* loadPasswordTemplate();
// Releases that block once the prompt is done and clears the output cursor
// that pointed into it.
void releasePasswordTemplate(uint8_t* block);
// Releases the store (teardown).
void releaseResourceStore();

// `fatalError` with message id, its placeholders filled from the arguments
// in the session's message buffer.
// (The id is an int: va_start on a parameter that is promoted is undefined.)
[[noreturn]] void fatalMessage(int id, ...);

#endif
