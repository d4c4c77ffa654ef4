// The unzip run and the record walk.
//
// Header records are read directly from archive_file with single reads of
// their exact size; only entry data goes through ArchiveInput. Everything
// that is not extracted (other entries' data, extra fields, comments) is
// passed over with relative seeks, never read; the exceptions are data
// descriptors, whose length depends on their optional signature, the data of
// streamed entries that are not extracted, which only decoding delimits
// (entry_data.h), and the extra fields that bear on the entry's name.
#include "engine/walk.h"

#include "base/bytes.h"
#include "base/in_register.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codecs/crc32.h"
#include "container/sfx_config.h"
#include "container/zip_records.h"
#include "engine/archive_input.h"
#include "engine/entry_data.h"
#include "engine/output_stage.h"
#include "engine/password_check.h"
#include "engine/paths.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"

namespace {

enum {
    // The bytes of a local header's extra fields that are looked at.
    LOCAL_EXTRA_LOOK = 1024,
};

bool readExact(void* buffer, uint32_t size) {
    return platform.read(session.archive_file, buffer, size) == (int32_t)size;
}

// A count from the file past what a position holds would turn the seek back
// (and the walk round in circles): it is a broken header.
void skipForward(uint64_t count) {
    if ((int64_t)count < 0) fatalError(getMessage(MSG_BAD_HEADER));
    platform.seek(session.archive_file, (int64_t)count, PLAT_SEEK_CUR);
}

// A record read that came up short on a spanned set: the rest of the archive
// is on the next disk, and the record starts again at its first byte.
void nextDisk() { promptForDisk((uint16_t)(session.current_disk + 1), session.span_exe_names); }

void positionArchive() {
    if (session.spanned) promptForDisk(1, session.span_exe_names);
    // A spanned set with ".ZIP" disk files starts at the first byte of disk 1;
    // with ".EXE" names disk 1 is a self-extractor like any other.
    if (!session.spanned || session.span_exe_names) {
        int64_t at = platform.seek(session.archive_file, sfx_config.archive_offset, PLAT_SEEK_SET);
        if (at != (int64_t)sfx_config.archive_offset) fatalError(getMessage(MSG_IO_ERROR));
    }
}

// The password check before an entry's data is read; fatal when it fails.
// A -silent run has no one to ask for a missing one.
void requirePassword() {
    if (checkPassword()) return;
    if (!session.password && session.silent) unzipAbort(ABORT_UNANSWERED);
    MessageId id = session.password ? MSG_WRONG_PASSWORD : MSG_NO_PASSWORD;
    fatalMessage(id, session.entry_path);
}

// Passes over the data of an entry that is not extracted. Streamed data has
// no size to seek by: it is decoded to its end, and so needs the password
// when it is encrypted.
void passOverData(uint64_t count) {
    if (session.data_streamed) {
        if (session.entry_encrypted) requirePassword();
        passOverStream();
    } else {
        skipForward(count);
    }
}

// Bit 3 with no compressed size in the local header: a Deflate stream ends
// itself; anything else takes its sizes from the central directory; either
// may have no data at all, its descriptor following at once. What is none of
// these is refused before anything is made for it.
//
// An empty entry is recognised first for Deflate, since no Deflate stream
// starts like a descriptor of zeros (its first block would be a stored one
// whose length check fails); encrypted data never is empty (its encryption
// header comes first). Stored data may start so; it is taken as empty only
// when the central directory cannot tell.
void findDataEnd(int64_t header_at) {
    UnzipSession& s = inRegister(session);
    LocalHeader& h = s.local_header;
    // An AES entry's Deflate stream is followed by its authentication code,
    // which the code itself must cover to the byte: its sizes come from the
    // central directory like stored data's.
    bool deflated = h.method == METHOD_DEFLATE && !s.aes_strength;
    if (deflated && !s.entry_encrypted && takeEmptyDataDescriptor()) {
        h.crc32 = h.uncompressed_size = 0;
    } else if (deflated) {
        // What the look at the data left in the input is counted as read.
        s.data_streamed = true;
        s.compressed_left = STREAMED_DATA_LIMIT - archive_input.in_avail;
    } else if (takeCentralSizes(header_at)) {
        s.compressed_left = h.compressed_size;
    } else if (takeEmptyDataDescriptor()) {
        h.crc32 = h.uncompressed_size = 0;
    } else {
        fatalMessage(MSG_NO_SIZES, s.display_name);
    }
}

// True when the entry was extracted (its descriptor then has been read).
bool extractFileEntry() {
    UnzipSession& s = inRegister(session);
    LocalHeader& h = s.local_header;
    joinOutputPath();
    makeFolders(s.entry_path);
    if (!checkOverwrite()) {
        passOverData(h.compressed_size);
        return false;
    }
    if (s.entry_encrypted) requirePassword();
    extractEntry();
    return true;
}

void makeFolderEntry() {
    UnzipSession& s = inRegister(session);
    LocalHeader& h = s.local_header;
    // A folder entry named "./" (empty now) is the unzip folder itself.
    makeFolders(s.entry_path);
    // A folder entry with an uncompressed size keeps its data in the stream.
    if (s.data_streamed)
        passOverData(0);
    else if (h.uncompressed_size == 0 && h.compressed_size != 0)
        skipForward(h.compressed_size);
}

// Reads the local header's extra fields (length bytes) and takes the ones
// the program knows:
// - a ZIP64 field gives a size whose header field holds all ones. The rule
//   puts both sizes in a local header's field, uncompressed first; a writer
//   that gives only the one that overflowed gives 8 bytes;
// - an AES entry's field (method 99 in the header) gives the real method,
//   the key strength and the version; a field of another vendor, version or
//   strength leaves the entry unreadable;
// - a Unicode Path field made for the name as stored (its CRC-32 matches)
//   replaces entry_path with its UTF-8 name; a field made for another name
//   is a leftover of a renaming and the stored name stands.
// True when the name is now UTF-8. Only fields that lie whole in the first
// LOCAL_EXTRA_LOOK bytes count (writers put a few small ones); the walk goes
// on where the extra ends, also past a field that runs beyond it or beyond
// the file's end.
bool readExtraFields(uint16_t length) {
    UnzipSession& s = inRegister(session);
    LocalHeader& h = s.local_header;
    uint8_t extra[LOCAL_EXTRA_LOOK + 1];  // and a terminator for the name
    int32_t got = length ? platform.read(s.archive_file, extra, length < LOCAL_EXTRA_LOOK ? length : (uint32_t)LOCAL_EXTRA_LOOK) : 0;
    if (got < 0) got = 0;
    if ((uint32_t)got != length) skipForward(length - (uint32_t)got);

    uint32_t size;
    const uint8_t* f = findExtraField(extra, (uint32_t)got, EXTRA_ZIP64, &size);
    takeZip64Values(f, size, size >= 16, &h.uncompressed_size, &h.compressed_size, nullptr);

    f = findExtraField(extra, (uint32_t)got, EXTRA_AES, &size);
    if (f && size == AES_EXTRA_SIZE && h.method == METHOD_AES) {
        uint16_t version = loadLe16(f + AES_EXTRA_VERSION);
        uint8_t strength = f[AES_EXTRA_STRENGTH];
        if (f[AES_EXTRA_VENDOR] == 'A' && f[AES_EXTRA_VENDOR + 1] == 'E' && version - 1u < 2u &&
            strength - 1u < 3u) {
            s.aes_version = (uint8_t)version;
            s.aes_strength = strength;
            h.method = loadLe16(f + AES_EXTRA_METHOD);
        }
    }

    uint8_t* field = (uint8_t*)findExtraField(extra, (uint32_t)got, EXTRA_UNICODE_PATH, &size);
    if (!field || size < UNICODE_PATH_HEADER_SIZE) return false;
    if (size >= PATH_BUFFER_SIZE) fatalError(getMessage(MSG_NAME_TOO_LONG));
    const uint8_t* name = (const uint8_t*)s.entry_path;
    uint32_t stored_crc = ~crc32Update(0xFFFFFFFF, name, textLength(s.entry_path));
    if (field[0] != UNICODE_PATH_VERSION || loadLe32(field + 1) != stored_crc) return false;
    field[size] = 0;  // the last field read: what it overwrites is done with
    textCopy(s.entry_path, PATH_BUFFER_SIZE, (const char*)field + UNICODE_PATH_HEADER_SIZE);
    return true;
}

bool endsInSeparator(const char* name) {
    size_t n = textLength(name);
    return n > 0 && (name[n - 1] == '/' || name[n - 1] == '\\');
}

}  // namespace

void processLocalEntry() {
    UnzipSession& s = inRegister(session);
    uint8_t raw[LOCAL_HEADER_SIZE];
    if (!readExact(raw, sizeof raw)) {
        if (!s.spanned) readError(4);
        nextDisk();
        if (!readExact(raw, sizeof raw)) readError(3);
    }
    LocalHeader& h = s.local_header;
    decodeLocalHeader(raw, &h);
    s.descriptor_follows = (h.flags & FLAG_DESCRIPTOR) != 0;
    s.data_streamed = false;
    s.aes_strength = s.aes_version = 0;
    if (h.name_length > MAX_ENTRY_NAME) fatalError(getMessage(MSG_NAME_TOO_LONG));
    readName(h.name_length, s.entry_path);
    // A name is UTF-8 with the flag, from a Unicode Path field, or, without
    // either, when it is well-formed UTF-8 beyond ASCII: what most writers
    // outside Windows store without saying so. A name in a code page is
    // seldom also well-formed UTF-8 (the README has the figures).
    bool utf8 = readExtraFields(h.extra_length) || (h.flags & FLAG_UTF8_NAME) || utf8BeyondAscii(s.entry_path);
    // Method 99 without a field the program can use is refused before
    // anything is made for the entry. An AES entry is encrypted whatever
    // bit 0 says: its data starts with the salt.
    if (h.method == METHOD_AES) fatalError(getMessage(MSG_BAD_METHOD));
    s.entry_encrypted = (h.flags & FLAG_ENCRYPTED) || s.aes_strength;
    s.compressed_left = h.compressed_size;

    // The name in the spelling of the file calls; what the user reads of it.
    int spelling = platform.entryName(s.entry_path, PATH_BUFFER_SIZE, utf8);
    if (spelling == PLAT_NAME_TOO_LONG) fatalError(getMessage(MSG_NAME_TOO_LONG));
    s.name_utf8 = spelling == PLAT_NAME_UTF8;
    platform.utf8Paths(s.name_utf8);
    showPath(s.display_name, PATH_BUFFER_SIZE, s.entry_path);
    bool folder = endsInSeparator(s.entry_path);
    // The stored name is judged before the join: the unzip folder itself may
    // legitimately hold a drive, a colon or a leading pair of separators.
    nameFilter(s.entry_path);

    archive_input.in_avail = 0;  // each entry's data starts with an empty input
    if (s.descriptor_follows && h.compressed_size == 0) {
        int64_t here = platform.seek(s.archive_file, 0, PLAT_SEEK_CUR);
        findDataEnd(here - LOCAL_HEADER_SIZE - ZIP_SIGNATURE_SIZE - h.name_length - h.extra_length);
    }

    bool extracted = false;
    if (folder)
        makeFolderEntry();
    else
        extracted = extractFileEntry();

    // An extracted entry's descriptor was read with its data. For the others
    // only its length matters: it has the signature or not.
    if (s.descriptor_follows && !extracted) {
        DataDescriptor descriptor;
        uint32_t known = s.data_streamed ? ~crc32_value : h.crc32;
        readDataDescriptor(known, &descriptor);
    }
    s.name_utf8 = false;
    platform.utf8Paths(false);
}

void skipCentralEntry() {
    uint8_t raw[CENTRAL_HEADER_SIZE];
    if (!readExact(raw, sizeof raw)) readError(6);
    uint16_t name_length = loadLe16(raw + CENTRAL_NAME_LENGTH);
    if (name_length > MAX_ENTRY_NAME) fatalError(getMessage(MSG_NAME_TOO_LONG));
    readName(name_length, session.entry_path);
    skipForward(loadLe16(raw + CENTRAL_EXTRA_LENGTH));
    skipForward(loadLe16(raw + CENTRAL_COMMENT_LENGTH));
}

void readEndRecord() {
    uint8_t raw[END_RECORD_SIZE];
    if (!readExact(raw, sizeof raw)) readError(7);
    skipForward(loadLe16(raw + END_COMMENT_LENGTH));
}

void walkRecords() {
    UnzipSession& s = inRegister(session);
    for (;;) {
        uint8_t sig[4];
        if (!readExact(sig, sizeof sig)) {
            // The bytes of the short read are dropped: a signature is never
            // assembled across two disks.
            if (!s.spanned) readError(9);
            nextDisk();
            if (!readExact(sig, sizeof sig)) readError(8);
        }
        if (isSignature(sig, SIG_LOCAL)) {
            processLocalEntry();
        } else if (isSignature(sig, SIG_CENTRAL)) {
            // A spanned set's central directory is never read.
            if (s.spanned) return;
            skipCentralEntry();
        } else if (isSignature(sig, SIG_END)) {
            readEndRecord();
            return;
        } else if (isSignature(sig, SIG_ZIP64_END)) {
            // The central directory is over: only the ZIP64 locator and the
            // end record follow, and start-up has checked the end record.
            return;
        } else if (isSignature(sig, SIG_SPAN_TEMP)) {
            continue;
        } else if (!s.spanned) {
            // Also the spanning marker: it has no place in a single file.
            fatalError(getMessage(MSG_BAD_HEADER));
        }
        // On a spanned set anything else is passed over whole, 4 bytes at a time.
    }
}

int runUnzip() {
    session.in_progress = true;
    AbortGuard guard;
    int result;
    resetCentralSearch();
    if (ABORT_GUARD_ARM(guard)) {
        result = abort_code;
        session.name_utf8 = false;
        platform.utf8Paths(false);
        // The partly written file stays on disk.
        if (session.output_file) {
            platform.close(session.output_file);
            session.output_file = 0;
        }
    } else {
        unzip_ui->setBusy(true);
        readOwnZone();
        positionArchive();
        walkRecords();
        abortGuardDisarm(&guard);
        result = 0;
    }
    unzip_ui->setBusy(false);
    session.in_progress = false;
    return result;
}
