// The start-up sequence: prepare the process, arm the guard, initialise and
// test the own file, honour "-info", the version rule, the completeness word
// and the start-up message, read the switches, run the main dialog, tidy up.
#include "app/startup.h"

#include "app/installer.h"
#include "base/in_register.h"
#include "base/text.h"
#include "codecs/crc32.h"
#include "codecs/inflate.h"
#include "container/sfx_config.h"
#include "container/zip_records.h"
#include "engine/archive_input.h"
#include "engine/integrity.h"
#include "engine/output_stage.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"
#include "engine/walk.h"
#include "platform/platform.h"
#include "ui/dialog_steps.h"
#include "ui/front_end.h"

namespace {

const char NOT_ENOUGH_MEMORY[] = "not enough memory";

enum {
    MODULE_NAME_SIZE = 512,  // the current-folder step's buffer
    VERSION_NT_BIT = 0x80000000u,
};

// Offset of the last component of path: after its last "\" or "/".
size_t lastComponent(const char* path) {
    size_t start = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '\\' || path[i] == '/') start = i + 1;
    return start;
}

// True when the length characters at word are name (in lower case) in any
// case of its letters.
bool isWord(const char* word, size_t length, const char* name) {
    for (size_t i = 0; i < length; i++)
        if ((word[i] | 0x20) != name[i]) return false;
    return name[length] == 0;
}

// "-info" as a word of its own: at the start of the tail or after a blank,
// and followed by a blank or the end, as a user reads a switch. Inside a
// word ("-auto C:\my-info\out") the letters are part of a folder name.
bool containsInfoSwitch(const char* tail) {
    for (const char* p = tail; *p; p++)
        if ((p == tail || p[-1] == ' ') && textStartsWith(p, "-info") && (p[5] == ' ' || p[5] == 0)) return true;
    return false;
}

bool needsDialogFont(unsigned code_page) {
    return code_page == 874 || code_page == 932 || code_page == 936 || code_page == 949 ||
           code_page == 950;
}

// Step 3: the program's own folder becomes the current folder, so relative
// folder names are taken from there.
void enterOwnFolder() {
    char module[MODULE_NAME_SIZE];
    if (!process_api.moduleFileName(module, sizeof module)) return;
    size_t cut = lastComponent(module);
    if (cut == 0) return;  // no folder in the name: nothing to enter
    module[cut - 1] = 0;
    process_api.setCurrentFolder(module);
}

// Step 9: own_path, its last component in its long form.
void findOwnPath() {
    if (!process_api.moduleFileName(own_path, sizeof own_path)) {
        own_path[0] = 0;
        return;
    }
    char found[261];
    found[0] = 0;
    if (!platform.findFile(own_path, nullptr, found) || !found[0]) return;
    size_t cut = lastComponent(own_path);
    // A long name that would not fit leaves the path as the system gave it.
    if (cut + textLength(found) < sizeof own_path) textCopy(own_path + cut, sizeof own_path - cut, found);
}

// Step 11. Every failure reports and unwinds to the start-up guard.
void initialise() {
    assembleSignatures();
    buildCrc32Table();
    openOwnFile();
    checkStubCrc();
    UnzipSession& s = inRegister(session);
    uint32_t flags = sfx_config.flags;
    s.spanned = (flags & SFX_SPANNED) != 0;
    s.span_exe_names = (flags & SFX_SPAN_EXE_NAMES) != 0;
    s.current_disk = 1;
    inflater.window = (uint8_t*)platform.alloc(WINDOW_BUFFER_SIZE);
    archive_input.in_buffer = (uint8_t*)platform.alloc(IN_BUFFER_SIZE);
    output_stage.stage_buffer = (uint8_t*)platform.alloc(STAGE_BUFFER_SIZE);
    if (!inflater.window || !archive_input.in_buffer || !output_stage.stage_buffer) headerCorrupt();
    output_stage.out_cursor = output_stage.stage_buffer;
    loadResourceStore();
    if (s.spanned) promptForDisk(1, true);
    readHeaderBlock();
    loadPublisherTexts();
    checkEndRecord();
}

// Step 18. False when the user declined. A -silent run takes the answer
// that goes on, the box's first button.
bool showStartupMessage() {
    char* message = sfx_strings.startup_message;
    if (!message || session.silent) return true;
    uint32_t flags = sfx_config.flags;
    const char* caption = BOX_CAPTION;
    if ((flags & SFX_HAS_CAPTION) && sfx_strings.caption[0]) caption = sfx_strings.caption;
    unsigned buttons = BOX_OK;
    if (flags & SFX_MSG_BUTTONS) buttons = (flags & SFX_MSG_OKCANCEL) ? BOX_OKCANCEL : BOX_YESNO;
    int answer = front_end->messageBox(message, caption, buttons | BOX_TASKMODAL);
    if (answer == BOX_ID_NO || answer == BOX_ID_CANCEL) return false;
    platform.release(message);
    sfx_strings.startup_message = nullptr;
    return true;
}

// Step 21.
void runMainDialog() {
    uint8_t* block = (uint8_t*)platform.alloc(MAIN_TEMPLATE_COPY);
    if (!block) return;
    byteCopy(block, getMessage(MSG_MAIN_TEMPLATE), MAIN_TEMPLATE_COPY);
    front_end->runMainDialog(block);
    platform.release(block);
}

// The gates after initialisation, in their order. False when the program
// ends at one of them.
bool passGates(const char* tail) {
    if (!checkEntryPoint()) {
        showBox(getMessage(MSG_DAMAGED), BOX_OK | BOX_ICON_ERROR);
        return false;
    }
    if (containsInfoSwitch(tail)) {
        showBox(sfx_strings.info_text, BOX_OK);
        session.exit_code = EXIT_DONE;
        return false;
    }
    uint32_t version = startup_state.version;
    unsigned major = version & 0xFF;
    if ((version & VERSION_NT_BIT) && major < 4) {
        showBox(getMessage(MSG_NEEDS_WIN95), BOX_OK);
        return false;
    }
    startup_state.windows_v4 = major >= 4;
    if (!isComplete()) {
        showBox(getMessage(MSG_INCOMPLETE), BOX_OK | BOX_ICON_ERROR);
        return false;
    }
    return true;
}

// The Unzip command of a -silent run: no dialog, and no box waits; a refused
// folder fails the run.
void silentRun() {
    prepareDialogFolder();
    session.exit_code = EXIT_FAILED;
    if (unzipFolderAccepted()) session.exit_code = (uint32_t)runUnzip();
    session.unzipped = session.exit_code == EXIT_DONE;
}

// Teardown leaves no released block or closed file behind in the globals,
// so a second teardown is harmless.
template <class T>
void releaseAndClear(T*& block) {
    platform.release(block);
    block = nullptr;
}

void closeAndClear(PlatFile* file) {
    if (*file) platform.close(*file);
    *file = 0;
}

}  // namespace

char* commandTail(char* command_line) {
    if (!command_line[0]) return command_line;
    char end = command_line[0] == '"' ? '"' : ' ';
    char* p = command_line + 1;
    while (*p && *p != end) p++;
    if (*p) p++;
    return p;
}

char* takeLeadingSwitches(char* tail) {
    for (;;) {
        char* p = tail;
        while (*p == ' ') p++;
        if (*p != '-' && *p != '/') return tail;
        char* word = ++p;
        while (*p && *p != ' ') p++;
        size_t length = (size_t)(p - word);
        if (isWord(word, length, "silent")) {
            session.silent = true;
        } else if (isWord(word, length, "overwrite")) {
            session.overwrite_all = true;
        } else if (isWord(word, length, "password")) {
            while (*p == ' ') p++;
            char end = ' ';
            if (*p == '"') {
                end = '"';
                p++;
            }
            char* text = p;
            while (*p && *p != end) p++;
            bool more = *p != 0;
            *p = 0;
            // An empty one is none: the prompt asks as before.
            acceptPassword(text);
            if (more) p++;
        } else {
            return tail;
        }
        tail = p;
    }
}

void parseSwitches(char* tail) {
    char* p = tail;
    while (*p && *p != '-' && *p != '/') p++;
    if (!*p) return;
    char* rest = p + 1;
    const char* auto_word = getMessage(MSG_AUTO);
    const char* noauto_word = getMessage(MSG_NOAUTO);
    size_t shorter = textLength(auto_word);
    if (textLength(noauto_word) < shorter) shorter = textLength(noauto_word);
    if (textLength(rest) < shorter) return;

    // Byte-wise, not letter-wise: the switch word is compared in upper case.
    for (char* q = rest; *q && *q != ' '; q++) *q = (char)((uint8_t)*q & 0xDF);

    if (textStartsWith(rest, noauto_word)) {
        session.auto_mode = false;
        return;
    }
    if (!textStartsWith(rest, auto_word)) return;
    session.auto_mode = true;
    char* folder = rest + textLength(auto_word);
    while (*folder == ' ') folder++;
    if (!*folder) return;
    size_t length = textLength(folder);
    if (*folder == '"') {
        folder++;
        for (length = 0; folder[length] && folder[length] != '"'; length++) {
        }
    }
    // A folder longer than the field is cut to it.
    if (length > UNZIP_FOLDER_SIZE - 1) length = UNZIP_FOLDER_SIZE - 1;
    byteCopy(session.unzip_folder, folder, length);
    session.unzip_folder[length] = 0;
}

int startUp(PlatHandle instance, char* command_tail) {
    // First, so that -silent holds for every box start-up may show.
    char* const tail = takeLeadingSwitches(command_tail);
    UnzipSession& s = inRegister(session);
    s.exit_code = EXIT_REFUSED;
    startup_state.dialog_font = 0;
    if (needsDialogFont(process_api.codePage())) startup_state.dialog_font = process_api.createDialogFont();
    process_api.loadCursors();
    enterOwnFolder();
    startup_state.instance = instance;
    process_api.setErrorMode();
    startup_state.version = process_api.version();
    startup_state.shell_functions = process_api.loadShell();

    sfx_strings.caption = (char*)platform.alloc(CAPTION_BUFFER_SIZE);
    sfx_strings.info_text = (char*)platform.alloc(INFO_BUFFER_SIZE);
    s.message_text = (char*)platform.alloc(MESSAGE_TEXT_SIZE);
    if (!sfx_strings.caption || !sfx_strings.info_text || !s.message_text) {
        showBox(NOT_ENOUGH_MEMORY, BOX_OK | BOX_ICON_ERROR);
        return EXIT_FAILED;
    }
    findOwnPath();

    // From here every abort that no run catches ends the program at once.
    // A failure before the gates are passed refuses the file; after, it
    // fails what the user asked for.
    AbortGuard guard;
    if (ABORT_GUARD_ARM(guard)) {
        if (abort_code != ABORT_FATAL || s.exit_code != EXIT_REFUSED) s.exit_code = (uint32_t)abort_code;
        return (int)s.exit_code;
    }
    initialise();
    uint32_t flags = sfx_config.flags;
    if (!passGates(tail)) {
        abortGuardDisarm(&guard);
        return (int)s.exit_code;
    }
    if (flags & SFX_OVERWRITE_DEFAULT) s.overwrite_all = true;
    // A password from the command line needs no prompt.
    s.entry_encrypted = (flags & SFX_ENCRYPTED) && !s.password;
    front_end->registerMeter();
    s.exit_code = EXIT_CANCELLED;
    if (!showStartupMessage()) {
        abortGuardDisarm(&guard);
        return EXIT_CANCELLED;
    }
    if (flags & SFX_AUTO) s.auto_mode = true;
    parseSwitches(tail);
    // An installer's temporary folder is its own: nothing to choose, nothing
    // to wait for.
    bool temporary = (flags & SFX_RUN_TEMP) != 0;
    if (temporary) {
        s.auto_mode = true;
        makeTempFolder();
    }
    if (s.silent)
        silentRun();
    else
        runMainDialog();
    if (s.unzipped) s.exit_code = runInstallerProgram();
    if (temporary) removeTempFolder();
    abortGuardDisarm(&guard);
    tearDown();
    return (int)s.exit_code;
}

// Out of line, away from the start-up guard, its globals through registers
// (code size).
__attribute__((noinline)) void tearDown() {
    UnzipSession& s = inRegister(session);
    SfxStrings& strings = inRegister(sfx_strings);
    releaseAndClear(inflater.window);
    releaseAndClear(archive_input.in_buffer);
    releaseAndClear(output_stage.stage_buffer);
    output_stage.out_cursor = nullptr;
    closeAndClear(&s.archive_file);
    closeAndClear(&s.output_file);
    releaseAndClear(strings.caption);
    releaseAndClear(strings.info_text);
    releaseAndClear(s.message_text);
    // Left by a start-up that ended at the message; the process ends anyway.
    releaseAndClear(strings.startup_message);
    releaseAndClear(strings.header_block);
    strings.extensions_size = 0;
    releaseAndClear(s.password);
    releaseResourceStore();
    process_api.releaseShell();
}
