// The self-extractor's own layout, described once for the stub, the creator
// and the inspector: the configuration record in the stub's initialised
// data, the header block of five strings in front of the archive, the last
// section that holds both, what start-up reads of the executable's headers,
// and the limits of what the program takes.
//
// The creator patches the record in the file; the running program reads it
// from its own image (the host runner: from the file it is given). The record
// is 58 bytes, packed, little-endian:
//
//   0  8  marker          "QZD" 01 "sfx" 02; its first occurrence is the record
//   8  4  stub_crc        CRC-32 of the stub image; 0 = no test
//  12  4  archive_offset  first local header; end of the stub image
//  16  4  header_offset   the header block; 0 = none
//  20  4  eocd_offset     the end record; 0 = no end-record test
//  24  4  total_size      sum of the uncompressed sizes
//                         (either all ones: the value is in SFX_EXT_ZIP64)
//  28  4  flags           SFX_... bits
//  32 10  reserved
//  42  2  complete        0 = incomplete self-extractor
//  44 10  reserved
//  54  4  entry_point     the AddressOfEntryPoint the executable must carry
#ifndef VSFX_CONTAINER_SFX_CONFIG_H
#define VSFX_CONTAINER_SFX_CONFIG_H

#include <stdint.h>

// What start-up reads of the executable's headers (PE32 and PE32+ alike).
enum {
    DOS_HEADER_SIZE = 64,
    DOS_LFANEW_OFFSET = 60,      // e_lfanew: where the PE signature is
    PE_HEADERS_SIZE = 248,       // PE signature, file header, 224-byte optional header
    PE_ENTRY_POINT_OFFSET = 40,  // AddressOfEntryPoint, from the PE signature
};

enum {
    SFX_CONFIG_SIZE = 58,
    SFX_MARKER_SIZE = 8,
    SFX_STUB_CRC_OFFSET = 8,  // of stub_crc inside the record
    SFX_HEADER_BLOCK_MAX = 1256,
    // With SFX_CRC_AFTER_HEADERS the stub CRC starts this far after e_lfanew.
    SFX_CRC_AFTER_HEADERS_SKIP = PE_HEADERS_SIZE,
};

// The section the creator adds last, over the header block and the archive.
#define SFX_SECTION_NAME "_vornak_"
enum : uint32_t {
    SFX_SECTION_CHARACTERISTICS = 0xE2000040,  // data, discardable, execute, read, write
};

// The marker's bytes. The stub holds them exactly once, in its record: code
// that runs in the stub compares with the record, never with this literal.
#define SFX_MARKER_BYTES "QZD\x01sfx\x02"

// Option bits of flags.
enum SfxFlag : uint32_t {
    SFX_OVERWRITE_DEFAULT = 0x2,
    SFX_HAS_CAPTION = 0x10,
    SFX_ENCRYPTED = 0x100,
    SFX_AUTO = 0x200,
    SFX_CRC_AFTER_HEADERS = 0x800,
    SFX_SPANNED = 0x1000,
    SFX_SPAN_EXE_NAMES = 0x8000,
    SFX_CUSTOM_TITLE = 0x40000,
    SFX_MSG_BUTTONS = 0x80000,
    SFX_MSG_OKCANCEL = 0x100000,
    // Beyond the original set: extension records follow the header block's
    // five strings (below). A self-extractor without them is as it was.
    SFX_EXTENDED = 0x1000000,
    // Installer mode: unzip into a new folder under the user's temporary
    // folder (not the proposed one), run the program of SFX_EXT_RUN there,
    // and remove the folder after it.
    SFX_RUN_TEMP = 0x2000000,
    // The dialog offers no hand-off to the archiver ("Run Vornak" hidden).
    SFX_NO_ARCHIVER = 0x4000000,
};

// Extension records. With SFX_EXTENDED the header block goes on after its
// fifth string's terminator, up to archive_offset, with records of
//   u8 tag, u16 length (little-endian), length bytes
// one after the other, each inside the block. A tag the program does not
// know is passed over. The stub CRC covers them with the rest of the block.
enum SfxExtensionTag : uint8_t {
    SFX_EXT_NONE = 0,  // never written; a reader treats it as unknown
    // Installer mode: the program to start once every file was unzipped,
    // "PROGRAM" NUL "ARGUMENTS" in UTF-8; PROGRAM is a path inside the unzip
    // folder.
    SFX_EXT_RUN = 1,
    // No data: the header block's strings and the message table are UTF-8
    // (without it they are in the ANSI code page of the machine that runs
    // the program). Windows NT shows them through the wide functions,
    // Windows 95 in its ANSI code page as far as that holds them.
    SFX_EXT_UTF8_TEXTS = 2,
    // The publisher's message table, raw Deflate. Unpacked: the texts of
    // ids 0..51, UTF-8, each with its NUL, back to back, then the main dialog
    // template; at most SFX_TEXTS_MAX bytes. Ids 7, 9 and 49 (switch words
    // and a variable's name) are the built-in ones. Comes with
    // SFX_EXT_UTF8_TEXTS.
    SFX_EXT_TEXTS = 3,
    // The publisher's password prompt template, raw Deflate; unpacked at most
    // PASSWORD_TEMPLATE_SIZE (600) bytes.
    SFX_EXT_PASSWORD_DIALOG = 4,
    // An archive that passes 4 GiB: u64 eocd_offset, u64 total_size
    // (little-endian). They replace the record's fields, which then hold
    // 0xFFFFFFFF. Written only when one of them needs more than 32 bits.
    SFX_EXT_ZIP64 = 5,
};
enum {
    SFX_EXTENSION_HEAD = 3,           // tag and length
    SFX_EXTENDED_BLOCK_MAX = 0x10000,  // the longest header block with records
    // The longest unpacked SFX_EXT_TEXTS; the main template in it must leave
    // the 1,024 bytes that are copied of it inside the limit.
    SFX_TEXTS_MAX = 16384,
    SFX_ZIP64_RECORD_SIZE = 16,  // SFX_EXT_ZIP64's data
};

struct SfxConfig {
    uint32_t stub_crc;
    uint32_t archive_offset;
    uint32_t header_offset;
    uint64_t eocd_offset;  // from SFX_EXT_ZIP64 where the record's field is all ones
    uint64_t total_size;   // likewise
    uint32_t flags;
    uint16_t complete;
    uint32_t entry_point;
};

// Limits of the header block strings (characters, without the terminator).
enum {
    SFX_FOLDER_MAX = 260,
    SFX_MESSAGE_MAX = 513,
    SFX_CAPTION_MAX = 64,
    SFX_INFO_MAX = 511,
};

// What the program takes beyond the header block.
enum {
    MAX_ENTRY_NAME = 200,  // longest entry name read, in bytes as stored
    PASSWORD_MAX = 254,    // characters taken from the password prompt
    // Bytes of SFX_EXT_RUN's ARGUMENTS as stored, before the placeholders
    // are filled in.
    SFX_RUN_ARGUMENTS_MAX = 1024,
};

// The configuration in force (decoded from the record at start-up).
extern SfxConfig sfx_config;

void decodeSfxConfig(const uint8_t* record, SfxConfig* config);
// Writes the fields (not the marker, not the reserved bytes) into record;
// eocd_offset and total_size at or past 0xFFFFFFFF as all ones, for
// SFX_EXT_ZIP64 to hold.
void encodeSfxConfig(const SfxConfig* config, uint8_t* record);

#endif
