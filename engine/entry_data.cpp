// Data descriptors, the end of streamed data, and the central directory's
// sizes for entries written without them.
#include "engine/entry_data.h"

#include "base/in_register.h"
#include "base/bytes.h"
#include "base/text.h"
#include "container/sfx_config.h"
#include "container/zip_records.h"
#include "engine/archive_input.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"

namespace {

enum {
    DESCRIPTOR_SHORT = 11,             // readError: descriptor cut short
    DESCRIPTOR_SHORT_AFTER_DISK = 10,  // the same on the next disk of a set
    // The bytes of a central header's extra fields searched for its ZIP64
    // field: writers put that first, or after a field or two.
    CENTRAL_EXTRA_LOOK = 96,
};

bool readExact(void* buffer, uint32_t size) {
    return platform.read(session.archive_file, buffer, size) == (int32_t)size;
}

// Descriptor bytes. Unlike a record, a descriptor may be cut by the end of a
// disk (it counts as the entry's data there): the rest is on the next disk.
void readDescriptorBytes(uint8_t* buffer, uint32_t size) {
    UnzipSession& s = inRegister(session);
    int32_t got = platform.read(s.archive_file, buffer, size);
    if (got == (int32_t)size) return;
    if (!s.spanned || got < 0) readError(DESCRIPTOR_SHORT);
    promptForDisk((uint16_t)(s.current_disk + 1), s.span_exe_names);
    if (!readExact(buffer + got, size - (uint32_t)got)) readError(DESCRIPTOR_SHORT_AFTER_DISK);
}

// Puts the file count bytes back (count may be 0); an I/O error when it
// cannot.
void seekBack(PlatFile file, int32_t count) {
    if (count && platform.seek(file, -(int64_t)count, PLAT_SEEK_CUR) < 0) fatalError(getMessage(MSG_IO_ERROR));
}

bool readAt(PlatFile file, uint64_t at, uint8_t* buffer, uint32_t size) {
    return platform.seek(file, at, PLAT_SEEK_SET) == (int64_t)at && platform.read(file, buffer, size) == (int32_t)size;
}

// Where the last search of the central directory found its entry, counted
// from the directory's start: the next search starts there, since entries
// mostly come in the same order in both.
uint32_t central_cursor;

// The central directory's start and size (at most 4 GiB: the program takes
// no more), and the offset its own offsets count from.
struct CentralDirectory {
    uint64_t start;
    uint32_t size;
    uint64_t shift;
};

bool findCentral(PlatFile file, CentralDirectory* central) {
    // The end record, and the 76 bytes before it: a ZIP64 end record and
    // its locator, where the archive has them. The ZIP64 end record then
    // has the values, and ends the central directory (some writers add one
    // when nothing needs it).
    uint8_t r[ZIP64_END_WITH_SIGNATURE + ZIP64_LOCATOR_WITH_SIGNATURE + END_RECORD_WITH_SIGNATURE];
    const uint8_t* end_record = r + ZIP64_END_WITH_SIGNATURE + ZIP64_LOCATOR_WITH_SIGNATURE;
    const uint8_t* f = end_record + ZIP_SIGNATURE_SIZE;
    uint64_t end = sfx_config.eocd_offset - ZIP64_END_WITH_SIGNATURE - ZIP64_LOCATOR_WITH_SIGNATURE;
    if (!readAt(file, end, r, sizeof r) || !isSignature(end_record, SIG_END)) return false;
    uint64_t size = loadLe32(f + END_CENTRAL_SIZE), offset = loadLe32(f + END_CENTRAL_OFFSET);
    if (isSignature(r, SIG_ZIP64_END)) {
        size = loadLe64(r + ZIP_SIGNATURE_SIZE + ZIP64_END_CENTRAL_SIZE);
        offset = loadLe64(r + ZIP_SIGNATURE_SIZE + ZIP64_END_CENTRAL_OFFSET);
    } else {
        end = sfx_config.eocd_offset;
    }
    if (size > end || size >> 32) return false;
    central->start = end - size;
    central->size = (uint32_t)size;
    // An archive put behind the program without moving its offsets counts
    // them from its own start; the end records tell by how much.
    central->shift = central->start - offset;
    return true;
}

bool searchCentral(PlatFile file, uint64_t header_at) {
    CentralDirectory central;
    if (!findCentral(file, &central)) return false;
    uint64_t wanted = header_at - central.shift;
    uint32_t size = central.size;
    uint32_t from = central_cursor < size ? central_cursor : 0;
    for (int round = 0; round < 2; round++) {
        uint32_t at = round == 0 ? from : 0;
        uint32_t stop = round == 0 ? size : from;
        while (at < stop && stop - at >= CENTRAL_HEADER_WITH_SIGNATURE) {
            // The header, and its name and the first bytes of its extra
            // fields, where the ZIP64 field is (writers put it first, or
            // after a field or two). The name of an entry the walk asks for
            // is never longer than it takes.
            uint8_t h[CENTRAL_HEADER_WITH_SIGNATURE + MAX_ENTRY_NAME + CENTRAL_EXTRA_LOOK];
            int32_t got = platform.seek(file, (int64_t)(central.start + at), PLAT_SEEK_SET) < 0
                              ? -1
                              : platform.read(file, h, sizeof h);
            if (got < CENTRAL_HEADER_WITH_SIGNATURE || !isSignature(h, SIG_CENTRAL)) break;
            const uint8_t* f = h + ZIP_SIGNATURE_SIZE;
            uint32_t name_length = loadLe16(f + CENTRAL_NAME_LENGTH), extra_length = loadLe16(f + CENTRAL_EXTRA_LENGTH);
            uint32_t next = at + CENTRAL_HEADER_WITH_SIGNATURE + name_length + extra_length +
                            loadLe16(f + CENTRAL_COMMENT_LENGTH);
            // The sizes and the offset, from the ZIP64 field where they hold
            // all ones.
            uint64_t uncompressed = loadLe32(f + CENTRAL_UNCOMPRESSED_SIZE);
            uint64_t compressed = loadLe32(f + CENTRAL_COMPRESSED_SIZE);
            uint64_t offset = loadLe32(f + CENTRAL_LOCAL_OFFSET);
            int32_t extra_got = got - CENTRAL_HEADER_WITH_SIGNATURE - (int32_t)name_length;
            uint32_t n = extra_got < 0 ? 0 : extra_length < (uint32_t)extra_got ? extra_length : (uint32_t)extra_got;
            const uint8_t* field = findExtraField(f + CENTRAL_HEADER_SIZE + name_length, n, EXTRA_ZIP64, &n);
            takeZip64Values(field, n, false, &uncompressed, &compressed, &offset);
            if (offset == wanted) {
                LocalHeader& local = session.local_header;
                local.crc32 = loadLe32(f + CENTRAL_CRC);
                local.uncompressed_size = uncompressed;
                local.compressed_size = compressed;
                central_cursor = next;
                return true;
            }
            if (next <= at) break;
            at = next;
        }
    }
    return false;
}

// Which form of an empty entry's descriptor the n bytes at b can begin:
// bit 0, twelve zero bytes and the "PK" of the next record; bit 1, the
// signature and twelve zero bytes. Neither, for any Deflate stream: its first
// block would be a stored one whose length check these bytes fail, or one
// that is not the last, so that it goes on past them.
int emptyDescriptorForms(const uint8_t* b, int32_t n) {
    int forms = 3;
    for (int32_t i = 0; i < n && i < 16; i++) {
        uint8_t unsigned_byte = i < 12 ? 0 : i == 12 ? 0x50 : i == 13 ? 0x4B : b[i];
        uint8_t signed_byte = i < 4 ? zip_signatures[SIG_SPAN][i] : 0;
        if (b[i] != unsigned_byte) forms &= ~1;
        if (b[i] != signed_byte) forms &= ~2;
    }
    return forms;
}

}  // namespace

void readDataDescriptor(uint32_t known_crc, DataDescriptor* descriptor) {
    UnzipSession& s = inRegister(session);
    uint8_t b[DESCRIPTOR64_WITH_SIGNATURE + 4];  // and a look 4 bytes beyond the widest form
    readDescriptorBytes(b, 4);
    uint8_t* fields = b;
    if (isSignature(b, SIG_SPAN)) {
        readDescriptorBytes(b + 4, 4);
        // The signature is optional, and a CRC may by chance have its value:
        // only when the next four bytes are not that CRC again is it the CRC.
        // (The value comes from the assembled signature: the program holds
        // none of them whole.)
        if (known_crc == loadLe32(zip_signatures[SIG_SPAN]) && loadLe32(b + 4) != known_crc) {
            readDescriptorBytes(b + 8, 4);
        } else {
            readDescriptorBytes(b + 8, 8);
            fields = b + 4;
        }
    } else {
        readDescriptorBytes(b + 4, 8);
    }
    // The CRC and 8 more bytes are read: the 4-byte sizes, or the 8-byte
    // compressed size. Then comes the next record, or the 8-byte
    // uncompressed size. A spanned set (which the creator never makes ZIP64)
    // is not looked into: the look could cross disks.
    bool wide = false;
    if (!s.spanned) {
        uint8_t* after = fields + DESCRIPTOR_SIZE;
        int32_t got = platform.read(s.archive_file, after, 12);
        uint16_t pk = loadLe16(zip_signatures[SIG_LOCAL]);
        wide = got >= 8 && (loadLe16(after) != pk || (got >= 10 && loadLe16(after + 8) == pk));
        seekBack(s.archive_file, got < 0 ? 0 : wide ? got - 8 : got);
    }
    // The 4-byte sizes are laid out as 8-byte ones, to be read alike.
    if (!wide) {
        storeLe32(fields + DESCRIPTOR64_UNCOMPRESSED_SIZE, loadLe32(fields + DESCRIPTOR_UNCOMPRESSED_SIZE));
        storeLe32(fields + DESCRIPTOR64_UNCOMPRESSED_SIZE + 4, 0);
        storeLe32(fields + DESCRIPTOR64_COMPRESSED_SIZE + 4, 0);
    }
    descriptor->crc32 = loadLe32(fields + DESCRIPTOR_CRC);
    descriptor->compressed_size = loadLe64(fields + DESCRIPTOR64_COMPRESSED_SIZE);
    descriptor->uncompressed_size = loadLe64(fields + DESCRIPTOR64_UNCOMPRESSED_SIZE);
}

uint64_t endStreamedData() {
    uint32_t unread = archive_input.in_avail;
    archive_input.in_avail = 0;
    seekBack(session.archive_file, (int32_t)unread);
    return STREAMED_DATA_LIMIT - session.compressed_left - unread;
}

bool takeCentralSizes(int64_t header_at) {
    if (session.spanned || sfx_config.eocd_offset == 0 || header_at < 0) return false;
    PlatFile file = session.archive_file;
    int64_t back = platform.seek(file, 0, PLAT_SEEK_CUR);
    if (back < 0) return false;
    bool found = searchCentral(file, (uint64_t)header_at);
    if (platform.seek(file, back, PLAT_SEEK_SET) != back) fatalError(getMessage(MSG_IO_ERROR));
    return found;
}

bool takeEmptyDataDescriptor() {
    UnzipSession& s = inRegister(session);
    PlatFile file = s.archive_file;
    int64_t back = platform.seek(file, 0, PLAT_SEEK_CUR);
    if (back < 0) return false;
    uint8_t b[16];
    int32_t got = platform.read(file, b, sizeof b);
    if (got < 0) got = 0;
    int32_t before = got;  // bytes from the disk the data starts on
    // Only bytes that could begin a descriptor make it worth the next disk.
    int forms = emptyDescriptorForms(b, got);
    bool crossed = got < (int32_t)sizeof b && s.spanned && forms;
    if (crossed) {
        promptForDisk((uint16_t)(s.current_disk + 1), s.span_exe_names);
        file = s.archive_file;
        int32_t more = platform.read(file, b + got, (uint32_t)(sizeof b - (uint32_t)got));
        if (more > 0) got += more;
        forms = emptyDescriptorForms(b, got);
    }
    bool unsigned_form = (forms & 1) && got >= 14;
    bool signed_zeros = (forms & 2) && got >= 16;
    if (!signed_zeros && !unsigned_form) {
        // The data starts here after all. What was read of this file goes
        // back; across a disk's end, the bytes of the last disk, whose file
        // is closed now, wait in the input as the data's first.
        int32_t read_here = crossed ? got - before : got;
        seekBack(file, read_here);
        if (crossed) {
            byteCopy(archive_input.in_buffer, b, (size_t)before);
            archive_input.in_cursor = archive_input.in_buffer;
            archive_input.in_avail = (uint32_t)before;
        }
        return false;
    }
    // What came after the descriptor is the next record, never cut by a
    // disk's end: it lies in this file, and goes back.
    int32_t after = got - (signed_zeros ? 16 : 12);
    seekBack(file, after);
    s.descriptor_follows = false;
    return true;
}

void resetCentralSearch() { central_cursor = 0; }
