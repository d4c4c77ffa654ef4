// ZIP records as the creator writes them: local file header, data
// descriptor, central directory header, end record. Little-endian, no ZIP64.
#ifndef VSFX_TOOLS_VSFX_ZIP_FORMAT_H
#define VSFX_TOOLS_VSFX_ZIP_FORMAT_H

#include <stdint.h>

#include <string>
#include <vector>

enum : uint32_t {
    ZIP_LOCAL_SIGNATURE = 0x04034B50,
    ZIP_CENTRAL_SIGNATURE = 0x02014B50,
    ZIP_END_SIGNATURE = 0x06054B50,
    ZIP_SPAN_SIGNATURE = 0x08074B50,  // also the data descriptor's
    ZIP_PK00_SIGNATURE = 0x30304B50,
    ZIP64_LOCATOR_SIGNATURE = 0x07064B50,
};

enum : uint16_t {
    ZIP_FLAG_ENCRYPTED = 0x1,
    ZIP_FLAG_DESCRIPTOR = 0x8,
    ZIP_FLAG_STRONG_ENCRYPTION = 0x40,
    ZIP_FLAG_UTF8 = 0x800,  // name and comment in UTF-8
    ZIP_METHOD_STORED = 0,
    ZIP_METHOD_DEFLATE = 8,
};

enum : uint32_t {
    ZIP_LOCAL_HEADER_SIZE = 30,
    ZIP_CENTRAL_HEADER_SIZE = 46,
    ZIP_END_RECORD_SIZE = 22,
    ZIP_DESCRIPTOR_SIZE = 16,  // with its signature
    ZIP_CRYPT_HEADER_SIZE = 12,
    ZIP_NAME_MAX = 200,  // the longest name the stub reads
};

// One entry: what its local and central headers say.
struct ZipEntry {
    std::string name;
    uint16_t version_made_by = 0;
    uint16_t version_needed = 10;
    uint16_t flags = 0;
    uint16_t method = ZIP_METHOD_STORED;
    uint16_t time = 0;  // DOS time
    uint16_t date = 0;  // DOS date
    uint32_t crc = 0;
    uint32_t compressed_size = 0;  // with the encryption header
    uint32_t uncompressed_size = 0;
    std::vector<uint8_t> local_extra;
    std::vector<uint8_t> central_extra;
    std::vector<uint8_t> comment;
    uint16_t internal_attributes = 0;
    uint32_t external_attributes = 0;
    // Where its local header landed: the disk (0 for a single file) and the
    // offset in that disk's file.
    uint16_t disk = 0;
    uint32_t local_offset = 0;
};

// The local header with the CRC and sizes filled in, also when bit 3 is set,
// for readers that go by the local header alone.
std::vector<uint8_t> localHeader(const ZipEntry& entry);
// The 16-byte form, with its signature.
std::vector<uint8_t> dataDescriptor(const ZipEntry& entry);
std::vector<uint8_t> centralHeader(const ZipEntry& entry);

struct EndRecord {
    uint16_t disk = 0;             // the disk this record is on
    uint16_t central_disk = 0;     // the disk where the central directory starts
    uint16_t entries_on_disk = 0;  // central headers on this disk
    uint16_t entries = 0;
    uint32_t central_size = 0;
    uint32_t central_offset = 0;  // in the file of central_disk
    std::vector<uint8_t> comment;
};
std::vector<uint8_t> endRecord(const EndRecord& end);

// DOS date and time of a file modification time, in local time; times
// outside 1980..2107 are clamped to the ends of that range.
void dosDateTime(int64_t unix_time, uint16_t* date, uint16_t* time);
// The same in UTC, whatever the machine's time zone.
void dosDateTimeUtc(int64_t unix_time, uint16_t* date, uint16_t* time);

#endif
