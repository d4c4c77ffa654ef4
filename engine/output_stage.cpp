// OutputStage and the extraction of one entry: every output byte passes the
// 2048-byte staging area; each flush counts progress, runs the CRC, writes,
// checks the write and polls the user for an abort.
#include "engine/output_stage.h"

#include "base/in_register.h"
#include "base/text.h"
#include "codecs/crc32.h"
#include "codecs/inflate.h"
#include "container/sfx_config.h"
#include "engine/archive_input.h"
#include "engine/entry_data.h"
#include "engine/password_check.h"
#include "engine/paths.h"
#include "engine/progress.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"

OutputStage output_stage;

void flushStage() {
    OutputStage& s = inRegister(output_stage);
    UnzipSession& u = inRegister(session);
    if (s.memory_mode) {
        s.stage_fill = 0;
        return;
    }
    u.bytes_done += s.stage_fill;
    s.produced += s.stage_fill;
    if (u.bytes_done >= u.progress_mark + 65536u) {
        u.progress_mark = u.bytes_done;
        unzip_ui->setProgress(progressPercent());
    }
    crc32_value = crc32Update(crc32_value, s.stage_buffer, s.stage_fill);
    checkWrite(platform.write(u.output_file, s.stage_buffer, s.stage_fill));
    s.out_cursor = s.stage_buffer;
    s.stage_fill = 0;
}

uint8_t* memoryOutput(uint8_t** limit) {
    if (!output_stage.memory_mode) return nullptr;
    *limit = output_stage.out_limit;
    return output_stage.out_cursor;
}

void copyFromWindow(const uint8_t* from, uint32_t count) {
    OutputStage& s = inRegister(output_stage);
    if (s.memory_mode) {
        // The output runs on through the caller's block in one piece. A
        // stream that expands too far is cut at the block's end; the caller
        // sees the damage in its last bytes.
        uint32_t room = (uint32_t)(s.out_limit - s.out_cursor);
        if (count > room) count = room;
        // Decoded in place (memoryOutput) or to be copied.
        if (from != s.out_cursor) __builtin_memcpy(s.out_cursor, from, count);
        s.out_cursor += count;
        s.stage_fill = 0;
        return;
    }
    if (s.discard) {
        crc32_value = crc32Update(crc32_value, from, count);
        s.produced += count;
        return;
    }
    while (count) {
        uint32_t piece = (uint32_t)STAGE_CHUNK - s.stage_fill;
        if (piece > count) piece = count;
        __builtin_memcpy(s.out_cursor, from, piece);
        s.out_cursor += piece;
        s.stage_fill += piece;
        if (s.stage_fill == STAGE_CHUNK) flushStage();
        from += piece;
        count -= piece;
    }
}

void checkWrite(int32_t result) {
    // A write that takes the file past 4 GiB - 1 fails where the volume's
    // file system (FAT) cannot hold more: the message says so.
    if (result == -1 || (uint32_t)result != output_stage.stage_fill) {
        fatalMessage(output_stage.produced >> 32 ? MSG_TOO_LARGE : MSG_WRITE_ERROR, session.display_name);
    }
    if (unzip_ui->pollAbort()) unzipAbort(ABORT_CANCEL);
}

namespace {

const char ZONE_STREAM[] = ":Zone.Identifier";

// path and the zone stream's name, in buffer (PATH_BUFFER_SIZE + 16 bytes).
const char* zonePath(char* buffer, const char* path) {
    textCopy(buffer, PATH_BUFFER_SIZE, path);
    textAppend(buffer, PATH_BUFFER_SIZE + sizeof ZONE_STREAM, ZONE_STREAM);
    return buffer;
}

}  // namespace

void readOwnZone() {
    session.zone_size = 0;
    char path[PATH_BUFFER_SIZE + sizeof ZONE_STREAM];
    PlatFile file = platform.streams ? platform.openRead(zonePath(path, own_path), PLAT_OPEN_DENY_NONE) : 0;
    if (!file) return;
    int32_t got = platform.read(file, session.zone, ZONE_SIZE);
    if (got > 0) session.zone_size = (uint32_t)got;
    platform.close(file);
}

void createOutputFile() {
    UnzipSession& s = inRegister(session);
    showPath(s.display_name, PATH_BUFFER_SIZE, s.entry_path);
    s.output_file = platform.create(s.entry_path);
    if (!s.output_file) {
        fatalMessage(MSG_CANT_CREATE, s.display_name);
    }
}

void markOutputFile() {
    UnzipSession& s = inRegister(session);
    if (!s.zone_size) return;
    char path[PATH_BUFFER_SIZE + sizeof ZONE_STREAM];
    PlatFile zone = platform.create(zonePath(path, s.entry_path));
    if (zone) {
        platform.write(zone, s.zone, s.zone_size);
        platform.close(zone);
    }
}

void setOutputFileTime() {
    uint16_t time = session.local_header.mod_time;
    uint16_t date = session.local_header.mod_date;
    unsigned seconds2 = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
    if (seconds2 > 29) seconds2 = 29;
    if (minutes > 59) minutes = 59;
    if (hours > 23) hours = 23;
    unsigned day = date & 0x1F, month = (date >> 5) & 0x0F, year = date >> 9;
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    time = (uint16_t)(seconds2 | (minutes << 5) | (hours << 11));
    date = (uint16_t)(day | (month << 5) | (year << 9));
    platform.setFileTime(session.output_file, date, time);
}

namespace {

[[noreturn]] void damagedData() {
    fatalMessage(MSG_DAMAGED_DATA, session.display_name);
}

}  // namespace

void extractEntry() {
    OutputStage& stage = inRegister(output_stage);
    UnzipSession& s = inRegister(session);
    LocalHeader& h = s.local_header;
    crc32_value = 0xFFFFFFFFu;
    stage.stage_fill = 0;
    stage.produced = 0;
    stage.discard = false;
    stage.out_cursor = stage.stage_buffer;
    createOutputFile();

    int decoded = INFLATE_OK;
    uint64_t consumed = h.compressed_size;
    if (s.compressed_left != 0) {
        if (h.method != METHOD_STORED && h.method != METHOD_DEFLATE) fatalError(getMessage(MSG_BAD_METHOD));
        char status[MESSAGE_TEXT_SIZE];
        entryStatusText(status, sizeof status);
        unzip_ui->showEntryName(status);
        if (h.method == METHOD_STORED) {
            uint16_t byte;
            while (nextByte(&byte)) {
                *stage.out_cursor++ = (uint8_t)byte;
                if (++stage.stage_fill == STAGE_CHUNK) flushStage();
            }
        } else {
            // A stream the decoder refuses is damaged data, even should
            // what came out before match the CRC.
            decoded = inflate();
            if (s.data_streamed && decoded == INFLATE_OK) consumed = endStreamedData();
        }
    }

    stage.produced += stage.stage_fill;
    if (stage.stage_fill > 0) {
        crc32_value = crc32Update(crc32_value, stage.stage_buffer, stage.stage_fill);
        checkWrite(platform.write(s.output_file, stage.stage_buffer, stage.stage_fill));
    }

    // An AES entry's code follows its data, before any descriptor; its data
    // always has a size, so the code is found also after a stream the
    // decoder refused, and tells whether the data is what was encrypted.
    bool authentic = !s.aes_strength || checkAesCode();

    // With bit 3 the descriptor has what the local header may lack: the CRC
    // where the header holds 0, the sizes where the stream alone delimited
    // the data. Only that is judged; what the header holds stands. Where a
    // damaged stream ended is unknown, and so is where its descriptor is.
    DataDescriptor descriptor;
    bool described = s.descriptor_follows && decoded == INFLATE_OK;
    if (described) {
        readDataDescriptor(~crc32_value, &descriptor);
        if (h.crc32 == 0) h.crc32 = descriptor.crc32;
    }

    // The platform may hold writes back; one that fails now is as fatal as
    // a failed write, and it must not pass for a whole file.
    if (!platform.finish(s.output_file)) {
        fatalMessage(MSG_WRITE_ERROR, s.display_name);
    }
    setOutputFileTime();
    platform.close(s.output_file);
    s.output_file = 0;
    markOutputFile();

    // A code that does not match is damaged data or a password that passed
    // the verifier by chance: the program cannot tell which. AE-2 stores no
    // CRC (the code checks the data instead); AE-1 checks both.
    if (!authentic) fatalMessage(MSG_BAD_CODE, s.display_name);
    uint32_t crc = ~crc32_value;
    bool crc_known = !(s.data_streamed && decoded != INFLATE_OK) && s.aes_version != AES_VERSION_AE2;
    if (crc_known && crc != h.crc32) {
        fatalMessage(MSG_BAD_CRC, s.display_name, crc, h.crc32);
    }
    if (decoded != INFLATE_OK) damagedData();
    if (described && s.data_streamed &&
        (descriptor.compressed_size != consumed || descriptor.uncompressed_size != stage.produced))
        damagedData();
    // Counted once it passed every check.
    s.files_done++;
}

void passOverStream() {
    OutputStage& s = output_stage;
    crc32_value = 0xFFFFFFFFu;
    s.produced = 0;
    s.discard = true;
    int decoded = inflate();
    s.discard = false;
    if (decoded != INFLATE_OK) damagedData();
    endStreamedData();
}
