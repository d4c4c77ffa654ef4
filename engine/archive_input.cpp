// ArchiveInput: entry data in chunks of at most 2048 bytes, never past the
// entry's end, deciphered as each chunk arrives (either cipher), continued
// on the next disk of a spanned set; and the disk set itself.
#include "engine/archive_input.h"

#include "base/in_register.h"
#include "base/text.h"
#include "codecs/crypt.h"
#include "engine/output_stage.h"
#include "engine/password_check.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"

ArchiveInput archive_input;

// The decoder reads through the archive input and writes through the
// output stage. The host decodes memory blocks in place; the stub, whose
// blocks are small, through its window like any other output.
#ifdef VSFX_FREESTANDING
const InflateSeams inflate_seams = {&archive_input, nextByte, copyFromWindow, nullptr};
#else
const InflateSeams inflate_seams = {&archive_input, nextByte, copyFromWindow, memoryOutput};
#endif

int nextByte(uint16_t* byte) {
    if (archive_input.in_avail == 0) {
        if (output_stage.memory_mode) return 0;
        if (refill() == 0) return 0;
    } else {
        archive_input.in_avail--;
    }
    *byte = *archive_input.in_cursor++;
    return 8;
}

uint32_t refill() {
    UnzipSession& s = inRegister(session);
    ArchiveInput& in = inRegister(archive_input);
    if (s.compressed_left == 0) return 0;
    uint32_t n = s.compressed_left < IN_CHUNK ? (uint32_t)s.compressed_left : (uint32_t)IN_CHUNK;
    int32_t got = platform.read(s.archive_file, in.in_buffer, n);
    // A disk that ran out holds the rest of the entry on the next one. A
    // stream ends itself and its chunk reads ahead of it, so for streamed
    // data a chunk cut short by the end of the file or of a disk is the data
    // there is, and only a disk with nothing left means the next one.
    if (s.spanned && got >= 0 && (uint32_t)got < n && (got == 0 || !s.data_streamed)) {
        promptForDisk((uint16_t)(s.current_disk + 1), s.span_exe_names);
        if (got == 0) got = platform.read(s.archive_file, in.in_buffer, n);
        if (got > 0 || (got == 0 && !s.data_streamed)) n = (uint32_t)got;
    } else if (s.data_streamed && got > 0) {
        n = (uint32_t)got;
    }
    if (got < 0 || (uint32_t)got != n) readError(2);
    s.compressed_left -= (uint32_t)got;
    in.in_cursor = in.in_buffer;
    if (s.entry_encrypted) {
        if (s.aes_strength)
            aesZipDecrypt(&inRegister(aes_cipher), in.in_buffer, (uint32_t)got);
        else
            decryptBuffer(in.in_buffer, (uint32_t)got);
    }
    // nextByte delivers the first byte at once: in_avail counts the rest.
    in.in_avail = got ? (uint32_t)got - 1 : 0;
    return (uint32_t)got;
}

void readName(uint16_t length, char* buffer) {
    int32_t got = platform.read(session.archive_file, buffer, length);
    if (got != (int32_t)length) readError(1);
    buffer[length] = 0;
}

void readError(int code) {
    char* text = session.message_text;
    size_t used = formatText(text, MESSAGE_TEXT_SIZE, getMessage(MSG_READ_ERROR), own_path);
    formatText(text + used, MESSAGE_TEXT_SIZE - used, " <%d>", code);
    fatalError(text);
}

void openOwnFile() {
    session.archive_file = platform.openRead(own_path, PLAT_OPEN_DENY_WRITE);
    if (!session.archive_file) headerCorrupt();
}

uint16_t readDiskLabel(const char* drive) {
    char label[32];
    byteFill(label, 0, sizeof label);
    if (!platform.volumeLabel(drive, label, sizeof label)) return NO_DISK_LABEL;
    label[sizeof label - 1] = 0;
    static const char prefix[] = "PKBACK#";
    for (unsigned i = 0; i < 7; i++)
        if (label[i] != prefix[i]) return NO_DISK_LABEL;
    const char* p = label;
    while (*p && *p != ' ' && *p != '.') p++;
    if (!*p) return NO_DISK_LABEL;
    while (*p && (*p < '0' || *p > '9')) p++;
    uint32_t number = 0;
    for (; *p >= '0' && *p <= '9'; p++) number = number * 10 + (uint32_t)(*p - '0');
    return (uint16_t)number;
}

void promptForDisk(uint16_t disk, bool exe_names) {
    UnzipSession& s = inRegister(session);
    if (s.archive_file) {
        platform.close(s.archive_file);
        s.archive_file = 0;
    }
    char drive[3] = {own_path[0], ':', 0};
    for (;;) {
        uint16_t label = readDiskLabel(drive);
        // A disk without a label that the user let stand for this one stays
        // taken until another disk is asked for: the question comes once per
        // need, not again for the header block and again at Unzip.
        bool unlabelled = label == NO_DISK_LABEL;
        if (unlabelled && s.disk_unlabelled && s.current_disk == disk) label = disk;
        while (label == NO_DISK_LABEL) {
            int answer = unzip_ui->retryDiskLabel(disk);
            if (answer == UI_ABORT) unzipAbort(ABORT_CANCEL);
            if (answer == UI_IGNORE) {
                label = disk;
                break;
            }
            label = readDiskLabel(drive);
            unlabelled = label == NO_DISK_LABEL;
        }
        s.current_disk = label;
        s.disk_unlabelled = unlabelled;
        if (label == disk) break;
        if (!unzip_ui->confirmDiskChange(disk, drive)) unzipAbort(ABORT_CANCEL);
    }

    // The disk's file: the own path with its extension replaced. Only a "."
    // in the last component counts, so a dotted folder name stays whole.
    char path[sizeof own_path + 4];
    textCopy(path, sizeof path, own_path);
    size_t end = textLength(path);
    for (size_t i = end; i > 0; i--) {
        char c = path[i - 1];
        if (c == '\\' || c == '/') break;
        if (c == '.') {
            end = i - 1;
            break;
        }
    }
    path[end] = 0;
    textAppend(path, sizeof path, exe_names ? ".EXE" : ".ZIP");
    s.archive_file = platform.openRead(path, PLAT_OPEN_DENY_WRITE);
    if (!s.archive_file) headerCorrupt();
}
