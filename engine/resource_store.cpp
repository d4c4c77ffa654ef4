// The resource store: the program's texts and main dialog template, unpacked
// once at start-up with the program's own decoder, and the password template,
// unpacked afresh for every prompt. The blobs come from tools/resgen.
//
// Both unpack through the memory modes of ArchiveInput and OutputStage: the
// decoder reads the blob from memory and writes into a block, one byte after
// the other from its start.
#include "engine/resource_store.h"

#include <stdarg.h>

#include "base/text.h"
#include "codecs/inflate.h"
#include "engine/archive_input.h"
#include "engine/integrity.h"
#include "engine/output_stage.h"
#include "engine/resource_data.h"
#include "engine/unzip.h"

namespace {

const uint8_t GUARD_FIRST = 0xDE;
const uint8_t GUARD_SECOND = 0xAD;

// The loaded store; null until loaded.
uint8_t* store;

const char NO_MEMORY_FOR_RESOURCES[] = "no memory for resources";

// Decodes one raw Deflate blob into block (size bytes). The decoder's result
// is not looked at: a bad stream shows as wrong texts, or in the store as
// changed guard bytes.
void unpack(const uint8_t* blob, uint32_t blob_size, uint8_t* block, uint32_t size) {
    archive_input.in_cursor = blob;
    archive_input.in_avail = blob_size;
    output_stage.out_cursor = block;
    output_stage.out_limit = block + size;
    output_stage.memory_mode = true;
    inflate();
    output_stage.memory_mode = false;
    archive_input.in_cursor = nullptr;
}

// The text of id in an unpacked store: the texts lie back to back in the
// order of their ids, the main template after the last.
const char* messageIn(const uint8_t* unpacked, unsigned id) {
    const char* text = (const char*)unpacked;
    while (id--) text += textLength(text) + 1;
    return text;
}

// Unpacks a store into a block of block_size bytes, whose last two must
// stay the guard bytes; headerCorrupt when they do not, or there is no
// memory. The built-in texts are in the OEM code page.
//
// The block has zeros after it: a store with too few texts ends its walk
// there, and the 1,024 bytes copied of the template stay inside.
void loadStore(const uint8_t* blob, uint32_t blob_size, uint32_t block_size, bool oem_texts) {
    uint32_t whole = block_size + STORE_SLACK;
    uint8_t* buffer = (uint8_t*)platform.alloc(whole);
    if (!buffer) headerCorrupt();
    // The unpacked store must end before these; the decoder cannot tell.
    uint8_t* guard = buffer + block_size - 2;
    guard[0] = GUARD_FIRST;
    guard[1] = GUARD_SECOND;

    unpack(blob, blob_size, buffer, block_size);
    if (guard[0] != GUARD_FIRST || guard[1] != GUARD_SECOND) {
        platform.release(buffer);
        headerCorrupt();
    }

    // Only the texts: the template's UTF-16 texts must stay as they are.
    if (oem_texts) platform.oemToAnsi((char*)buffer, (uint32_t)(messageIn(buffer, MSG_MAIN_TEMPLATE) - (char*)buffer));

    uint8_t* block = (uint8_t*)platform.alloc(whole);
    if (!block) {
        platform.release(buffer);
        headerCorrupt();
    }
    byteCopy(block, buffer, whole);
    platform.release(buffer);
    platform.release(store);  // a second load replaces the first
    store = block;
}

}  // namespace

void loadResourceStore() { loadResourceStoreFrom(STORE_BLOB, STORE_BLOB_SIZE); }

void loadResourceStoreFrom(const uint8_t* blob, uint32_t blob_size) {
    loadStore(blob, blob_size, STORE_BLOCK_SIZE, true);
}

void loadPublisherTexts() {
    uint32_t size;
    const uint8_t* blob = findExtension(SFX_EXT_TEXTS, &size);
    if (!blob) return;
    loadStore(blob, size, SFX_TEXTS_MAX, false);
    // The folder browser's title goes to an ANSI function: taken into the
    // code page here, in place (no character is longer there). The texts
    // are found by their terminators, so what the conversion freed becomes
    // blanks, not a second terminator.
    char* title = (char*)getMessage(MSG_BROWSE_TITLE);
    uint32_t length = (uint32_t)textLength(title);
    platform.convertText(title, title, length + 1, false);
    for (uint32_t i = (uint32_t)textLength(title); i < length; i++) title[i] = ' ';
}

const char* getMessage(unsigned id) {
    // Before the store is loaded there are no texts, only empty ones.
    return store ? messageIn(store, id) : "";
}

uint8_t* loadPasswordTemplate() {
    uint8_t* buffer = (uint8_t*)platform.alloc(PASSWORD_TEMPLATE_SIZE);
    if (!buffer) fatalError(NO_MEMORY_FOR_RESOURCES);
    uint32_t size = PASSWORD_BLOB_SIZE;
    const uint8_t* blob = findExtension(SFX_EXT_PASSWORD_DIALOG, &size);
    unpack(blob ? blob : PASSWORD_BLOB, size, buffer, PASSWORD_TEMPLATE_SIZE);
    return buffer;
}

void releasePasswordTemplate(uint8_t* block) {
    output_stage.out_cursor = nullptr;
    output_stage.out_limit = nullptr;
    platform.release(block);
}

void releaseResourceStore() {
    platform.release(store);
    store = nullptr;
}

void fatalMessage(int id, ...) {
    va_list args;
    va_start(args, id);
    formatTextV(session.message_text, MESSAGE_TEXT_SIZE, getMessage((unsigned)id), args);
    va_end(args);
    fatalError(session.message_text);
}
