// The tests the self-extractor runs on its own file at start-up, and the
// header block reader.
//
// Every offset here comes from the file, so each is checked against the
// buffer it indexes before it is used: a damaged or hostile file gives the
// header-corrupt box, never a read or write outside a buffer.
#include "engine/integrity.h"

#include "base/in_register.h"
#include "base/bytes.h"
#include "base/text.h"
#include "codecs/crc32.h"
#include "container/zip_records.h"
#include "engine/archive_input.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"

SfxStrings sfx_strings;
uint8_t sfx_record[SFX_CONFIG_SIZE];

void useSfxRecord(const volatile uint8_t* record) {
    uint8_t* copy = &inRegister(sfx_record)[0];
    for (unsigned i = 0; i < SFX_CONFIG_SIZE; i++) copy[i] = record[i];
    decodeSfxConfig(copy, &inRegister(sfx_config));
}

namespace {

bool markerAt(const uint8_t* bytes) {
    for (unsigned i = 0; i < SFX_MARKER_SIZE; i++)
        if (bytes[i] != sfx_record[i]) return false;
    return true;
}

// Checks the stub image in block (size bytes); false when it fails.
bool stubImageMatches(uint8_t* block, uint32_t size) {
    uint32_t found = size;
    for (uint32_t at = 0; at + SFX_MARKER_SIZE <= size; at++) {
        if (markerAt(block + at)) {
            found = at;
            break;
        }
    }
    // The CRC field right after the marker must lie inside the image too.
    if (found == size || (uint64_t)found + SFX_STUB_CRC_OFFSET + 4 > size) return false;
    storeLe32(block + found + SFX_STUB_CRC_OFFSET, 0);

    uint64_t start = 0;
    if (sfx_config.flags & SFX_CRC_AFTER_HEADERS) {
        if (size < DOS_HEADER_SIZE) return false;
        start = (uint64_t)loadLe32(block + DOS_LFANEW_OFFSET) + SFX_CRC_AFTER_HEADERS_SKIP;
        if (start > size) return false;
    }
    uint32_t crc = crc32Update(0xFFFFFFFFu, block + start, (size_t)(size - start)) ^ 0xFFFFFFFFu;
    return crc == sfx_config.stub_crc;
}

}  // namespace

void checkStubCrc() {
    if (sfx_config.stub_crc == 0) return;
    uint32_t size = sfx_config.archive_offset;
    PlatFile file = session.archive_file;
    // An image that cannot hold the marker, or that is longer than the file,
    // cannot match; refusing it here also keeps an absurd size from being
    // allocated.
    if (size < SFX_MARKER_SIZE || size > 0x7FFFFFFFu) headerCorrupt();
    int64_t file_size = platform.seek(file, 0, PLAT_SEEK_END);
    if (file_size >= 0 && (uint64_t)file_size < size) headerCorrupt();

    uint8_t* block = (uint8_t*)platform.alloc(size);
    if (!block) headerCorrupt();
    bool ok = platform.seek(file, 0, PLAT_SEEK_SET) == 0 &&
              platform.read(file, block, size) == (int32_t)size && stubImageMatches(block, size);
    platform.release(block);
    if (!ok) headerCorrupt();
}

void checkEndRecord() {
    if ((sfx_config.flags & SFX_SPANNED) || sfx_config.eocd_offset == 0) return;
    PlatFile file = session.archive_file;
    uint8_t signature[4];
    if (platform.seek(file, sfx_config.eocd_offset, PLAT_SEEK_SET) != (int64_t)sfx_config.eocd_offset ||
        platform.read(file, signature, 4) != 4 || !isSignature(signature, SIG_END))
        fatalError(getMessage(MSG_DAMAGED));
}

bool checkEntryPoint() {
    PlatFile file = platform.openRead(own_path, PLAT_OPEN_DENY_NONE);
    if (!file) return false;
    uint8_t headers[PE_HEADERS_SIZE];
    bool ok = false;
    if (platform.read(file, headers, DOS_HEADER_SIZE) == DOS_HEADER_SIZE) {
        uint32_t lfanew = loadLe32(headers + DOS_LFANEW_OFFSET);
        ok = platform.seek(file, lfanew, PLAT_SEEK_SET) == (int64_t)lfanew &&
             platform.read(file, headers, PE_HEADERS_SIZE) == PE_HEADERS_SIZE &&
             loadLe32(headers + PE_ENTRY_POINT_OFFSET) == sfx_config.entry_point;
    }
    platform.close(file);
    return ok;
}

namespace {

// The next string of the block from *at, whose length must not exceed
// longest; advances *at past its terminator. Null when either fails.
const char* nextString(const char* block, uint32_t length, uint32_t* at, uint32_t longest) {
    uint32_t start = *at;
    uint32_t end = start;
    while (end < length && block[end]) end++;
    if (end == length || end - start > longest) return nullptr;
    *at = end + 1;
    return block + start;
}

}  // namespace

void readHeaderBlock() {
    SfxConfig& config = inRegister(sfx_config);
    UnzipSession& s = inRegister(session);
    SfxStrings& strings = inRegister(sfx_strings);
    if (config.header_offset == 0) return;
    bool extended = (config.flags & SFX_EXTENDED) != 0;
    uint32_t longest = extended ? (uint32_t)SFX_EXTENDED_BLOCK_MAX : (uint32_t)SFX_HEADER_BLOCK_MAX;
    if (config.header_offset >= config.archive_offset || config.archive_offset - config.header_offset > longest)
        headerCorrupt();
    uint32_t length = config.archive_offset - config.header_offset;

    if (s.spanned) promptForDisk(1, true);
    PlatFile file = s.archive_file;
    // Kept when it holds extension records; a plain block is gone with
    // start-up. Held where tearDown finds it, should the file be refused.
    char* block = (char*)platform.alloc(length);
    strings.header_block = block;
    if (!block || platform.seek(file, config.header_offset, PLAT_SEEK_SET) != (int64_t)config.header_offset ||
        platform.read(file, block, length) != (int32_t)length)
        headerCorrupt();

    // All five strings (and the records' framing) are checked before
    // anything is copied, so a broken block changes nothing.
    uint32_t at = 0;
    const char* folder = nextString(block, length, &at, SFX_FOLDER_MAX);
    const char* second = folder ? nextString(block, length, &at, length) : nullptr;
    const char* message = second ? nextString(block, length, &at, SFX_MESSAGE_MAX) : nullptr;
    const char* caption = message ? nextString(block, length, &at, SFX_CAPTION_MAX) : nullptr;
    const char* info = caption ? nextString(block, length, &at, SFX_INFO_MAX) : nullptr;
    if (!info) headerCorrupt();
    uint8_t* records = (uint8_t*)block + at;
    uint32_t records_size = length - at;
    for (uint32_t r = 0; extended && r < records_size;) {
        if (records_size - r < SFX_EXTENSION_HEAD) headerCorrupt();
        r += SFX_EXTENSION_HEAD + loadLe16(records + r + 1);
        if (r > records_size) headerCorrupt();
    }

    bool kept = extended && records_size;
    if (kept) {
        strings.extensions = records;
        strings.extensions_size = records_size;
    }
    uint32_t size;
    s.utf8_texts = kept && findExtension(SFX_EXT_UTF8_TEXTS, &size);
    // An archive past 4 GiB: the end record's offset and the total, 64-bit.
    const uint8_t* wide = kept ? findExtension(SFX_EXT_ZIP64, &size) : nullptr;
    if (wide && size >= SFX_ZIP64_RECORD_SIZE) {
        config.eocd_offset = loadLe64(wide);
        config.total_size = loadLe64(wide + 8);
    }
    // The engine's paths are in the code page: a UTF-8 folder is taken into
    // it (a letter it lacks becomes "?", which the folder check refuses).
    if (s.utf8_texts)
        platform.convertText(folder, s.unzip_folder, UNZIP_FOLDER_SIZE, false);
    else
        textCopy(s.unzip_folder, UNZIP_FOLDER_SIZE, folder);
    if (message[0]) {
        platform.release(strings.startup_message);
        strings.startup_message = (char*)platform.alloc(STARTUP_MESSAGE_SIZE);
        if (!strings.startup_message) headerCorrupt();
        textCopy(strings.startup_message, STARTUP_MESSAGE_SIZE, message);
    }
    if (config.flags & SFX_HAS_CAPTION) textCopy(strings.caption, CAPTION_BUFFER_SIZE, caption);
    textCopy(strings.info_text, INFO_BUFFER_SIZE, info);
    if (!kept) {
        platform.release(block);
        strings.header_block = nullptr;
    }
}

const uint8_t* findExtension(uint8_t tag, uint32_t* size) {
    const uint8_t* records = sfx_strings.extensions;
    for (uint32_t r = 0; r < sfx_strings.extensions_size;) {
        uint32_t n = loadLe16(records + r + 1);
        if (records[r] == tag) {
            *size = n;
            return records + r + SFX_EXTENSION_HEAD;
        }
        r += SFX_EXTENSION_HEAD + n;
    }
    return nullptr;
}

bool isComplete() { return sfx_config.complete != 0; }
