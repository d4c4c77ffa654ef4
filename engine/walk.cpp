// The unzip run and the record walk.
//
// Header records are read directly from archive_file with single reads of
// their exact size; only entry data goes through ArchiveInput. Everything
// that is not extracted (other entries' data, extra fields, comments, data
// descriptors) is passed over with relative seeks, never read.
#include "engine/walk.h"

#include "codecs/password.h"
#include "container/resource_store.h"
#include "container/sfx_config.h"
#include "engine/archive_input.h"
#include "engine/bytes.h"
#include "engine/output_stage.h"
#include "engine/paths.h"
#include "engine/signatures.h"
#include "engine/text.h"
#include "engine/unzip.h"

namespace {

enum {
    CENTRAL_FIXED_SIZE = 42,  // central directory header after its signature
    END_RECORD_SIZE = 18,     // end record after its signature
    DESCRIPTOR_SIZE = 16,     // data descriptor with its signature
    FLAG_ENCRYPTED = 0x1,
    FLAG_DESCRIPTOR = 0x8,
};

bool readExact(void* buffer, uint32_t size) {
    return platform.read(session.archive_file, buffer, size) == (int32_t)size;
}

void skipForward(uint32_t count) { platform.seek(session.archive_file, count, PLAT_SEEK_CUR); }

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

void extractFileEntry() {
    LocalHeader& h = session.local_header;
    textCopy(session.display_name, PATH_BUFFER_SIZE, session.entry_path);
    // The stored name is judged before the join: the unzip folder itself may
    // legitimately hold a drive, a colon or a leading pair of separators.
    nameFilter(session.entry_path);
    joinOutputPath();
    makeFolders(session.entry_path);
    if (!checkOverwrite()) {
        skipForward(h.compressed_size);
        return;
    }
    if (session.entry_encrypted && !checkPassword()) {
        MessageId id = session.password ? MSG_WRONG_PASSWORD : MSG_NO_PASSWORD;
        formatText(session.message_text, MESSAGE_TEXT_SIZE, getMessage(id), session.entry_path);
        fatalError(session.message_text);
    }
    extractEntry();
}

void makeFolderEntry() {
    LocalHeader& h = session.local_header;
    textCopy(session.display_name, PATH_BUFFER_SIZE, session.entry_path);
    nameFilter(session.entry_path);
    makeFolders(session.entry_path);
    // A folder entry with an uncompressed size keeps its data in the stream.
    if (h.uncompressed_size == 0 && h.compressed_size != 0) skipForward(h.compressed_size);
}

bool endsInSeparator(const char* name) {
    size_t n = textLength(name);
    return n > 0 && (name[n - 1] == '/' || name[n - 1] == '\\');
}

}  // namespace

void processLocalEntry() {
    uint8_t raw[LOCAL_HEADER_SIZE];
    if (!readExact(raw, sizeof raw)) {
        if (!session.spanned) readError(4);
        nextDisk();
        if (!readExact(raw, sizeof raw)) readError(3);
    }
    LocalHeader& h = session.local_header;
    decodeLocalHeader(raw, &h);
    session.entry_encrypted = (h.flags & FLAG_ENCRYPTED) != 0;
    session.descriptor_follows = (h.flags & FLAG_DESCRIPTOR) != 0;
    if (h.name_length > MAX_ENTRY_NAME) fatalError(getMessage(MSG_NAME_TOO_LONG));
    readName(h.name_length, session.entry_path);
    skipForward(h.extra_length);
    session.compressed_left = h.compressed_size;

    if (endsInSeparator(session.entry_path))
        makeFolderEntry();
    else
        extractFileEntry();

    if (session.descriptor_follows) skipForward(DESCRIPTOR_SIZE);
}

void skipCentralEntry() {
    uint8_t raw[CENTRAL_FIXED_SIZE];
    if (!readExact(raw, sizeof raw)) readError(6);
    uint16_t name_length = loadLe16(raw + 24);
    if (name_length > MAX_ENTRY_NAME) fatalError(getMessage(MSG_NAME_TOO_LONG));
    readName(name_length, session.entry_path);
    skipForward(loadLe16(raw + 26));
    skipForward(loadLe16(raw + 28));
}

void readEndRecord() {
    uint8_t raw[END_RECORD_SIZE];
    if (!readExact(raw, sizeof raw)) readError(7);
    skipForward(loadLe16(raw + 16));
}

void walkRecords() {
    for (;;) {
        uint8_t sig[4];
        if (!readExact(sig, sizeof sig)) {
            // The bytes of the short read are dropped: a signature is never
            // assembled across two disks.
            if (!session.spanned) readError(9);
            nextDisk();
            if (!readExact(sig, sizeof sig)) readError(8);
        }
        if (isSignature(sig, SIG_LOCAL)) {
            processLocalEntry();
        } else if (isSignature(sig, SIG_CENTRAL)) {
            // A spanned set's central directory is never read.
            if (session.spanned) return;
            skipCentralEntry();
        } else if (isSignature(sig, SIG_END)) {
            readEndRecord();
            return;
        } else if (isSignature(sig, SIG_SPAN_TEMP)) {
            continue;
        } else if (!session.spanned) {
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
    if (ABORT_GUARD_ARM(guard)) {
        result = abort_code;
        // The partly written file stays on disk.
        if (session.output_file) {
            platform.close(session.output_file);
            session.output_file = 0;
        }
    } else {
        unzip_ui->setBusy(true);
        positionArchive();
        walkRecords();
        abortGuardDisarm(&guard);
        result = 0;
    }
    unzip_ui->setBusy(false);
    session.in_progress = false;
    return result;
}
