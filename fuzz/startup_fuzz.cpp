// libFuzzer target for start-up on an arbitrary file: the input is the
// program's own file, its configuration record the first occurrence of the
// marker in it (as the host runner finds it). The integrity tests and the
// header block reader run in start-up's order under a start-up guard; when
// every gate passes, one unzip run follows with the folder the header block
// gave, as the main dialog would start it.
//
// Whatever the file holds, the tests must end (reported or passed), never
// reach outside their buffers, and leave the header block's destinations
// within their sizes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "container/sfx_config.h"
#include "engine/archive_input.h"
#include "engine/integrity.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"
#include "engine/walk.h"
#include "fuzz/fuzz_support.h"

namespace {

const size_t INPUT_LIMIT = 1 << 16;

std::shared_ptr<const std::string> own_file;

// The set has one disk: the own file, labelled as disk 1.
void insertDisk(int n) {
    if (n == 1) {
        memfs::setLabel("PKBACK# 001");
        memfs::putFile("A:\\SETUP.EXE", own_file);
    } else {
        memfs::setLabel(nullptr);
        memfs::removeFile("A:\\SETUP.EXE");
    }
}

char* caption;
char* info_text;

// The placeholders of a text in order: each "%" with what follows it up to
// its conversion letter.
std::string placeholders(const char* text) {
    std::string found;
    for (const char* p = text; *p; p++) {
        if (*p != '%') continue;
        found += *p++;
        while (*p == 'l' || (*p >= '0' && *p <= '9')) found += *p++;
        if (!*p) break;
        found += *p;
        found += ' ';
    }
    return found;
}

// The built-in texts' placeholders, taken before any input replaced them.
std::vector<std::string> builtin_placeholders;

// The creator refuses a table whose texts do not keep the built-in ones'
// placeholders (the program passes its arguments by position); the stub
// takes the header block as the creator made it, a part of the program
// that the stub CRC guards. Tables outside that are left alone here.
bool placeholdersKept() {
    for (unsigned id = 0; id < MSG_MAIN_TEMPLATE; id++)
        if (placeholders(getMessage(id)) != builtin_placeholders[id]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INPUT_LIMIT) return 0;
    setUpEngine();
    const uint8_t* record = (const uint8_t*)memmem(data, size, SFX_MARKER_BYTES, SFX_MARKER_SIZE);
    if (!record || (size_t)(record - data) + SFX_CONFIG_SIZE > size) return 0;

    resetEngine();
    if (builtin_placeholders.empty())
        for (unsigned id = 0; id < MSG_MAIN_TEMPLATE; id++) builtin_placeholders.push_back(placeholders(getMessage(id)));
    if (!caption) {
        caption = (char*)malloc(CAPTION_BUFFER_SIZE);
        info_text = (char*)malloc(INFO_BUFFER_SIZE);
    }
    memset(caption, 0, CAPTION_BUFFER_SIZE);
    memset(info_text, 0, INFO_BUFFER_SIZE);
    sfx_strings.caption = caption;
    sfx_strings.info_text = info_text;
    sfx_strings.startup_message = nullptr;
    useSfxRecord(record);

    own_file = std::make_shared<const std::string>((const char*)data, size);
    bool spanned = (sfx_config.flags & SFX_SPANNED) != 0;
    textCopy(own_path, sizeof own_path, spanned ? "A:\\SETUP.EXE" : "C:\\SFX\\SETUP.EXE");
    memfs::putFile(own_path, own_file);
    if (spanned) insertDisk(1);
    fuzz_ui.start(nullptr, 0, spanned ? 1 : 0, insertDisk);

    // Initialisation, then the gates, as start-up runs them.
    bool passed = false;
    bool outside = false;  // a table the creator would not have made
    AbortGuard guard;
    if (!ABORT_GUARD_ARM(guard)) {
        openOwnFile();
        checkStubCrc();
        session.spanned = spanned;
        session.span_exe_names = (sfx_config.flags & SFX_SPAN_EXE_NAMES) != 0;
        if (spanned) promptForDisk(1, true);
        readHeaderBlock();
        loadPublisherTexts();
        uint32_t n;
        if (findExtension(SFX_EXT_TEXTS, &n)) {
            fuzz_ui.own_texts = true;
            outside = !placeholdersKept();
        }
        if (!outside) checkEndRecord();
        abortGuardDisarm(&guard);
        passed = true;
    }
    FUZZ_CHECK(abort_guard == nullptr, "a guard left armed");
    // The publisher's texts and prompt: every text is reached, and the
    // prompt's template unpacks into its block.
    uint32_t record_size;
    bool publisher_texts = findExtension(SFX_EXT_TEXTS, &record_size) != nullptr;
    if (publisher_texts || findExtension(SFX_EXT_PASSWORD_DIALOG, &record_size)) {
        size_t total = 0;
        for (unsigned id = 0; id <= MSG_MAIN_TEMPLATE; id++) total += textLength(getMessage(id));
        FUZZ_CHECK(total < SFX_TEXTS_MAX + STORE_SLACK, "");
        AbortGuard prompt_guard;
        if (!ABORT_GUARD_ARM(prompt_guard)) {
            releasePasswordTemplate(loadPasswordTemplate());
            abortGuardDisarm(&prompt_guard);
        }
    }
    FUZZ_CHECK(fuzz_ui.fatal_count == (passed ? 0 : 1) || fuzz_ui.escaped, "");
    FUZZ_CHECK(textLength(session.unzip_folder) <= SFX_FOLDER_MAX, "");
    FUZZ_CHECK(textLength(caption) <= SFX_CAPTION_MAX, "");
    FUZZ_CHECK(textLength(info_text) <= SFX_INFO_MAX, "");
    if (sfx_strings.startup_message)
        FUZZ_CHECK(textLength(sfx_strings.startup_message) <= SFX_MESSAGE_MAX, "");

    if (passed && !outside && checkEntryPoint() && isComplete()) {
        FUZZ_CHECK(memfs::openInputs() == 1, "the entry-point test left its file open");
        memfs::guardFolder(session.unzip_folder);
        fuzz_ui.start(nullptr, 0, spanned ? 1 : 0, insertDisk);
        fuzz_ui.own_texts = publisher_texts;
        fuzz_ui.finish(runUnzip());
    }

    platform.release(sfx_strings.startup_message);
    sfx_strings.startup_message = nullptr;
    // The header block stays with its extension records (or with a refusal)
    // until the program's end; here that is now.
    platform.release(sfx_strings.header_block);
    sfx_strings.header_block = nullptr;
    sfx_strings.extensions_size = 0;
    sfx_strings.extensions = nullptr;
    if (publisher_texts) {
        // The next input starts with the program's own texts again.
        AbortGuard store_guard;
        if (!ABORT_GUARD_ARM(store_guard)) {
            loadResourceStore();
            abortGuardDisarm(&store_guard);
        }
    }
    tidyEngine();
    own_file.reset();
    return 0;
}
