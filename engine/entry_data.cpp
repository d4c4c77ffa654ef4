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

bool readAt(PlatFile file, uint32_t at, uint8_t* buffer, uint32_t size) {
    return platform.seek(file, at, PLAT_SEEK_SET) == (int64_t)at && platform.read(file, buffer, size) == (int32_t)size;
}

// Where the last search of the central directory found its entry: the next
// search starts there, since entries mostly come in the same order in both.
// 0 before the first (a central directory never starts at offset 0 of the
// program's own file).
uint32_t central_cursor;

// Offsets are 32-bit: the program reads no archive of 4 GiB or more.
bool searchCentral(PlatFile file, uint32_t header_at) {
    uint8_t end[END_RECORD_WITH_SIGNATURE];
    uint32_t eocd = sfx_config.eocd_offset;
    if (!readAt(file, eocd, end, sizeof end) || !isSignature(end, SIG_END)) return false;
    const uint8_t* end_fields = end + ZIP_SIGNATURE_SIZE;
    uint32_t size = loadLe32(end_fields + END_CENTRAL_SIZE);
    if (size > eocd) return false;
    uint32_t start = eocd - size;
    // An archive put behind the program without moving its offsets counts
    // them from its own start; the end record tells by how much.
    uint32_t shift = start - loadLe32(end_fields + END_CENTRAL_OFFSET);
    uint32_t from = central_cursor >= start && central_cursor < eocd ? central_cursor : start;
    for (int round = 0; round < 2; round++) {
        uint32_t at = round == 0 ? from : start;
        uint32_t stop = round == 0 ? eocd : from;
        while (at < stop && stop - at >= CENTRAL_HEADER_WITH_SIGNATURE) {
            uint8_t h[CENTRAL_HEADER_WITH_SIGNATURE];
            if (!readAt(file, at, h, sizeof h) || !isSignature(h, SIG_CENTRAL)) break;
            const uint8_t* f = h + ZIP_SIGNATURE_SIZE;
            uint32_t next = at + CENTRAL_HEADER_WITH_SIGNATURE + loadLe16(f + CENTRAL_NAME_LENGTH) +
                            loadLe16(f + CENTRAL_EXTRA_LENGTH) + loadLe16(f + CENTRAL_COMMENT_LENGTH);
            if (loadLe32(f + CENTRAL_LOCAL_OFFSET) + shift == header_at) {
                LocalHeader& local = session.local_header;
                local.crc32 = loadLe32(f + CENTRAL_CRC);
                local.compressed_size = loadLe32(f + CENTRAL_COMPRESSED_SIZE);
                local.uncompressed_size = loadLe32(f + CENTRAL_UNCOMPRESSED_SIZE);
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
    uint8_t b[16];
    readDescriptorBytes(b, 4);
    const uint8_t* fields = b;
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
    descriptor->crc32 = loadLe32(fields + DESCRIPTOR_CRC);
    descriptor->compressed_size = loadLe32(fields + DESCRIPTOR_COMPRESSED_SIZE);
    descriptor->uncompressed_size = loadLe32(fields + DESCRIPTOR_UNCOMPRESSED_SIZE);
}

uint32_t endStreamedData() {
    uint32_t unread = archive_input.in_avail;
    archive_input.in_avail = 0;
    if (unread && platform.seek(session.archive_file, -(int64_t)unread, PLAT_SEEK_CUR) < 0)
        fatalError(getMessage(MSG_IO_ERROR));
    return STREAMED_DATA_LIMIT - session.compressed_left - unread;
}

bool takeCentralSizes(int64_t header_at) {
    if (session.spanned || sfx_config.eocd_offset == 0 || header_at < 0 || header_at > 0xFFFFFFFF) return false;
    PlatFile file = session.archive_file;
    int64_t back = platform.seek(file, 0, PLAT_SEEK_CUR);
    if (back < 0) return false;
    bool found = searchCentral(file, (uint32_t)header_at);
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
        if (platform.seek(file, -(int64_t)read_here, PLAT_SEEK_CUR) < 0) fatalError(getMessage(MSG_IO_ERROR));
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
    if (after > 0 && platform.seek(file, -(int64_t)after, PLAT_SEEK_CUR) < 0) fatalError(getMessage(MSG_IO_ERROR));
    s.descriptor_follows = false;
    return true;
}

void resetCentralSearch() { central_cursor = 0; }
