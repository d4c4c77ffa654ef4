// The ZIP records the creator writes: an entry as its local and central
// headers describe it, the end record, and the bytes of each, laid out as
// container/zip_records.h gives them. Little-endian; the ZIP64 fields and
// records only where a value passes what the classic field holds.
#ifndef VSFX_CREATOR_ZIP_ENTRY_H
#define VSFX_CREATOR_ZIP_ENTRY_H

#include <stdint.h>

#include <string>
#include <vector>

#include "container/zip_records.h"

// "Version needed to extract" of the methods the stub reads.
enum : uint16_t {
    VERSION_STORED = 10,
    VERSION_DEFLATE = 20,
    VERSION_ZIP64 = 45,  // what an entry or archive with ZIP64 fields needs
    VERSION_AES = 51,  // what AES entries need, by the AE format
};

// Sizes and offsets at or above need ZIP64.
const uint64_t ZIP32_LIMIT = 0xFFFFFFFFull;

// One entry: what its local and central headers say.
struct ZipEntry {
    std::string name;
    uint16_t version_made_by = 0;
    uint16_t version_needed = VERSION_STORED;
    uint16_t flags = 0;
    uint16_t method = METHOD_STORED;
    uint16_t time = 0;  // DOS time
    uint16_t date = 0;  // DOS date
    uint32_t crc = 0;
    uint64_t compressed_size = 0;  // with the encryption header
    uint64_t uncompressed_size = 0;
    // The local header carries a ZIP64 field with both sizes (its size
    // fields all ones) and the data descriptor 8-byte sizes. Decided before
    // the data is known, from the most it may take.
    bool zip64 = false;
    // Without the ZIP64 field: the headers put it in front of these as the
    // values ask for it.
    std::vector<uint8_t> local_extra;
    std::vector<uint8_t> central_extra;
    std::vector<uint8_t> comment;
    uint16_t internal_attributes = 0;
    uint32_t external_attributes = 0;
    // Where its local header landed: the disk (0 for a single file) and the
    // offset in that disk's file.
    uint16_t disk = 0;
    uint64_t local_offset = 0;
};

// The local header with the CRC and sizes filled in, also when bit 3 is set,
// for readers that go by the local header alone.
std::vector<uint8_t> localHeader(const ZipEntry& entry);
// With its signature: 16 bytes, 24 with the ZIP64 sizes.
std::vector<uint8_t> dataDescriptor(const ZipEntry& entry);
// The central header with a ZIP64 field for exactly the values whose
// classic field overflows.
std::vector<uint8_t> centralHeader(const ZipEntry& entry);
// The bytes the ZIP64 fields add to the headers of an entry.
size_t localZip64Size(const ZipEntry& entry);
size_t centralZip64Size(const ZipEntry& entry);
// Reads the ZIP64 field among extra fields (as another writer made it) for
// the header values given; a null pointer stands for a value the header
// does not have. Each value is taken from the field only where the header
// holds all ones, in the format's order; one the field lacks stays as the
// header has it: a size of exactly 4 GiB - 1, as other readers take it.
// Returns whether there is a ZIP64 field.
bool readZip64Field(const std::vector<uint8_t>& extra, uint64_t* uncompressed, uint64_t* compressed,
                    uint64_t* offset, uint32_t* disk);
// Extra fields without any ZIP64 field, for copying another writer's.
std::vector<uint8_t> withoutZip64Field(const std::vector<uint8_t>& extra);

struct EndRecord {
    uint16_t disk = 0;             // the disk this record is on
    uint16_t central_disk = 0;     // the disk where the central directory starts
    uint64_t entries_on_disk = 0;  // central headers on this disk
    uint64_t entries = 0;
    uint64_t central_size = 0;
    uint64_t central_offset = 0;  // in the file of central_disk
    std::vector<uint8_t> comment;
};
// Whether the classic end record cannot hold the values: the ZIP64 end
// record and its locator then go in front of it.
bool needsZip64End(const EndRecord& end);
// The classic record; a value it cannot hold is written as all ones.
std::vector<uint8_t> endRecord(const EndRecord& end);
// The ZIP64 end record (one disk) and its locator, which points to
// zip64_end_offset, where the record is to start.
std::vector<uint8_t> zip64EndRecords(const EndRecord& end, uint64_t zip64_end_offset);

#endif
