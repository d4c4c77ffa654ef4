// ZIP records as the format's note lays them out, described once for all
// that read or write them: the stub's walk, the creator and the inspector.
// Little-endian; the ZIP64 records and fields where sizes, offsets or counts
// pass what the classic fields hold.
//
// A record is its 4-byte signature, a fixed part, then the parts whose
// lengths the fixed part gives. The field offsets below count from the end
// of the signature, since the walk reads a record's signature first and its
// fixed part after it; code that holds the whole record adds
// ZIP_SIGNATURE_SIZE. Fields are read and written with explicit
// little-endian loads and stores (base/bytes.h) at these offsets, never by
// casting a buffer.
#ifndef VSFX_CONTAINER_ZIP_RECORDS_H
#define VSFX_CONTAINER_ZIP_RECORDS_H

#include <stddef.h>
#include <stdint.h>

// The signatures.
//
// The stub must not hold any signature whole: a scanner looking for the end
// record (or for the first local header) in the self-extractor would
// otherwise find one inside the program instead of the archive. The program
// therefore carries only the three bytes after the leading "P" of each;
// `assembleSignatures` puts them together at run time.
enum ZipSignature {
    SIG_LOCAL = 0,      // local file header
    SIG_CENTRAL = 1,    // central directory file header
    SIG_END = 2,        // end of central directory record
    SIG_SPAN = 3,       // spanning marker, also the data descriptor's
    SIG_SPAN_TEMP = 4,  // "PK00", the temporary spanning marker
    SIG_ZIP64_END = 5,      // ZIP64 end of central directory record
    SIG_ZIP64_LOCATOR = 6,  // ZIP64 end of central directory locator
    SIG_COUNT = 7,
};

enum { ZIP_SIGNATURE_SIZE = 4 };

// The rows as the image holds them, the leading byte 0 where the "P" goes.
extern const uint8_t zip_signature_tails[SIG_COUNT][4];

// All zero until assembleSignatures runs.
extern uint8_t zip_signatures[SIG_COUNT][4];

// Completes the signatures. Idempotent; runs during initialisation.
void assembleSignatures();

// True when the 4 bytes equal the signature, compared byte for byte.
bool isSignature(const uint8_t* bytes, ZipSignature which);

#ifndef VSFX_FREESTANDING
// The signature as the little-endian number the host tools compare and
// write, made from the same rows.
inline uint32_t zipSignature(ZipSignature which) {
    const uint8_t* tail = zip_signature_tails[which];
    return (uint32_t)'P' | (uint32_t)tail[1] << 8 | (uint32_t)tail[2] << 16 | (uint32_t)tail[3] << 24;
}
#endif

// Bits of the general purpose flag.
enum : uint16_t {
    FLAG_ENCRYPTED = 0x1,           // encrypted: the traditional cipher's 12-byte header, or AES (method 99)
    FLAG_DESCRIPTOR = 0x8,          // a data descriptor follows the data
    FLAG_STRONG_ENCRYPTION = 0x40,  // not read by the program; the creator refuses it
    FLAG_UTF8_NAME = 0x800,         // name (and comment) in UTF-8
};

// Extra fields the program reads: a tag and a length (u16 each, little-
// endian), then that many bytes of data.
enum : uint16_t {
    EXTRA_FIELD_HEADER_SIZE = 4,
    // The entry's name in UTF-8 beside the name in its code page: a version
    // byte (1), the CRC-32 of the header's name as stored, then the name.
    EXTRA_UNICODE_PATH = 0x7075,
    UNICODE_PATH_VERSION = 1,
    UNICODE_PATH_HEADER_SIZE = 5,
    // An AES entry's parameters (AE-1 and AE-2): the vendor version (1 or
    // 2; with 2 the CRC is 0 and the authentication code alone checks the
    // data), the vendor "AE", the key strength (1 to 3: 128, 192 and 256
    // bits) and the real compression method.
    EXTRA_AES = 0x9901,
    AES_EXTRA_VERSION = 0,
    AES_EXTRA_VENDOR = 2,
    AES_EXTRA_STRENGTH = 4,
    AES_EXTRA_METHOD = 5,
    AES_EXTRA_SIZE = 7,
    AES_VERSION_AE1 = 1,
    AES_VERSION_AE2 = 2,
    // ZIP64 values of an entry, each present only where its header field
    // holds all ones (ZIP64_FIELD_32, or ZIP64_FIELD_16 for the disk), in
    // this order: uncompressed size (8), compressed size (8), local header
    // offset (8), disk (4). A local header's field is to hold both sizes
    // whenever it is there; writers do not all keep to that.
    EXTRA_ZIP64 = 0x0001,
};

// A classic field that holds all ones: the value is in the ZIP64 field or
// record.
const uint32_t ZIP64_FIELD_32 = 0xFFFFFFFFu;
const uint16_t ZIP64_FIELD_16 = 0xFFFF;

enum {
    ZIP64_CENTRAL_VALUES = 3,  // uncompressed size, compressed size, local header offset
};

// Compression methods the program reads.
enum : uint16_t {
    METHOD_STORED = 0,
    METHOD_DEFLATE = 8,
    METHOD_AES = 99,  // the real method is in the AES extra field
};

// Local file header, after its signature; the name and the extra field follow.
enum {
    LOCAL_VERSION_NEEDED = 0,
    LOCAL_FLAGS = 2,
    LOCAL_METHOD = 4,
    LOCAL_TIME = 6,  // DOS time
    LOCAL_DATE = 8,  // DOS date
    LOCAL_CRC = 10,
    LOCAL_COMPRESSED_SIZE = 14,
    LOCAL_UNCOMPRESSED_SIZE = 18,
    LOCAL_NAME_LENGTH = 22,
    LOCAL_EXTRA_LENGTH = 24,
    LOCAL_HEADER_SIZE = 26,
};

// Central directory header, after its signature; the name, the extra field
// and the comment follow.
enum {
    CENTRAL_VERSION_MADE_BY = 0,
    CENTRAL_VERSION_NEEDED = 2,
    CENTRAL_FLAGS = 4,
    CENTRAL_METHOD = 6,
    CENTRAL_TIME = 8,
    CENTRAL_DATE = 10,
    CENTRAL_CRC = 12,
    CENTRAL_COMPRESSED_SIZE = 16,
    CENTRAL_UNCOMPRESSED_SIZE = 20,
    CENTRAL_NAME_LENGTH = 24,
    CENTRAL_EXTRA_LENGTH = 26,
    CENTRAL_COMMENT_LENGTH = 28,
    CENTRAL_DISK = 30,  // where the entry's local header is
    CENTRAL_INTERNAL_ATTRIBUTES = 32,
    CENTRAL_EXTERNAL_ATTRIBUTES = 34,
    CENTRAL_LOCAL_OFFSET = 38,  // of the local header, in the file of its disk
    CENTRAL_HEADER_SIZE = 42,
};

// End of central directory record, after its signature; the comment follows.
enum {
    END_DISK = 0,            // the disk this record is on
    END_CENTRAL_DISK = 2,    // the disk where the central directory starts
    END_ENTRIES_ON_DISK = 4,
    END_ENTRIES = 6,
    END_CENTRAL_SIZE = 8,
    END_CENTRAL_OFFSET = 12,  // in the file of its disk
    END_COMMENT_LENGTH = 16,
    END_RECORD_SIZE = 18,
};

// Data descriptor, after its signature, which is optional (SIG_SPAN).
enum {
    DESCRIPTOR_CRC = 0,
    DESCRIPTOR_COMPRESSED_SIZE = 4,
    DESCRIPTOR_UNCOMPRESSED_SIZE = 8,
    DESCRIPTOR_SIZE = 12,
    // After a ZIP64 entry the sizes take 8 bytes each.
    DESCRIPTOR64_COMPRESSED_SIZE = 4,
    DESCRIPTOR64_UNCOMPRESSED_SIZE = 12,
    DESCRIPTOR64_SIZE = 20,
};

// ZIP64 end of central directory record, after its signature; it follows the
// central directory, and the extensible data follows it.
enum {
    ZIP64_END_REST_SIZE = 0,  // u64: the record's bytes after this field
    ZIP64_END_VERSION_MADE_BY = 8,
    ZIP64_END_VERSION_NEEDED = 10,
    ZIP64_END_DISK = 12,          // u32
    ZIP64_END_CENTRAL_DISK = 16,  // u32
    ZIP64_END_ENTRIES_ON_DISK = 20,  // u64
    ZIP64_END_ENTRIES = 28,          // u64
    ZIP64_END_CENTRAL_SIZE = 36,     // u64
    ZIP64_END_CENTRAL_OFFSET = 44,   // u64
    ZIP64_END_RECORD_SIZE = 52,
    ZIP64_END_REST_BASE = 12,  // the bytes ZIP64_END_REST_SIZE does not count (with the signature)
};

// ZIP64 end of central directory locator, after its signature; it lies right
// before the end record.
enum {
    ZIP64_LOCATOR_DISK = 0,        // u32: the disk of the ZIP64 end record
    ZIP64_LOCATOR_END_OFFSET = 4,  // u64: where the ZIP64 end record starts
    ZIP64_LOCATOR_DISKS = 12,      // u32: the number of disks
    ZIP64_LOCATOR_SIZE = 16,
};

// The fixed parts with their signatures, for code that holds whole records.
enum {
    LOCAL_HEADER_WITH_SIGNATURE = ZIP_SIGNATURE_SIZE + LOCAL_HEADER_SIZE,
    CENTRAL_HEADER_WITH_SIGNATURE = ZIP_SIGNATURE_SIZE + CENTRAL_HEADER_SIZE,
    END_RECORD_WITH_SIGNATURE = ZIP_SIGNATURE_SIZE + END_RECORD_SIZE,
    DESCRIPTOR_WITH_SIGNATURE = ZIP_SIGNATURE_SIZE + DESCRIPTOR_SIZE,
    DESCRIPTOR64_WITH_SIGNATURE = ZIP_SIGNATURE_SIZE + DESCRIPTOR64_SIZE,
    ZIP64_END_WITH_SIGNATURE = ZIP_SIGNATURE_SIZE + ZIP64_END_RECORD_SIZE,
    ZIP64_LOCATOR_WITH_SIGNATURE = ZIP_SIGNATURE_SIZE + ZIP64_LOCATOR_SIZE,
};

// A local file header's fixed part, decoded.
struct LocalHeader {
    uint16_t version_needed;     // not used
    uint16_t flags;              // bit 0 encrypted, bit 3 data descriptor follows, bit 11 UTF-8 name
    uint16_t method;             // 0 stored, 8 Deflate; an AES entry's real method once its field is read
    uint16_t mod_time;           // DOS time; high byte is the check byte with bit 3
    uint16_t mod_date;           // DOS date
    uint32_t crc32;              // compared after extraction (with bit 3: may be 0, see below)
    uint64_t compressed_size;    // starts compressed_left; ZIP64: from the extra field
    uint64_t uncompressed_size;  // folder entries; the descriptor check
    // With bit 3 a writer may leave the CRC and sizes 0 here and put them in
    // the data descriptor after the data. The walk then fills them in: from
    // the descriptor (a Deflate stream, which ends itself) or from the
    // central directory (any other method).
    uint16_t name_length;        // at most MAX_ENTRY_NAME for the program
    uint16_t extra_length;       // read for the fields the program knows, the rest passed over
};

// Decodes the LOCAL_HEADER_SIZE bytes that follow a local header signature.
void decodeLocalHeader(const uint8_t* bytes, LocalHeader* header);

// The data of the first extra field with id among size bytes of extra
// fields, its length in *length; null (and 0) when there is none whole.
const uint8_t* findExtraField(const uint8_t* extra, uint32_t size, uint16_t id, uint32_t* length);

// Takes the 8-byte values of a ZIP64 field (size bytes of data at field;
// null takes none) into the uncompressed size, the compressed size and the
// local header's offset (null: not asked for), in the field's order, each
// where it holds ZIP64_FIELD_32 (its header field's all ones). Without
// all_present a value that is not taken has no place in the field; with it
// (a local header's field that holds both sizes) every value has its place.
void takeZip64Values(const uint8_t* field, uint32_t size, bool all_present, uint64_t* uncompressed,
                     uint64_t* compressed, uint64_t* offset);

#ifndef VSFX_FREESTANDING
// An AES entry's field as the host tools read and write it.
struct AesField {
    uint16_t version;  // AES_VERSION_AE1 or _AE2
    uint8_t strength;  // 1 to 3
    uint16_t method;   // the real compression method
};

// Looks for a usable AES field (vendor "AE", a version and strength the
// format has) among size bytes of extra fields; false when there is none.
bool findAesField(const uint8_t* extra, size_t size, AesField* field);

// The field's EXTRA_FIELD_HEADER_SIZE + AES_EXTRA_SIZE bytes.
void storeAesField(const AesField& field, uint8_t* out);
#endif

#endif
