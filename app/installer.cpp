// Installer mode: the temporary folder, the program run in the unzip folder,
// the folder's removal.
#include "app/installer.h"

#include "base/in_register.h"
#include "base/text.h"
#include "container/sfx_config.h"
#include "engine/integrity.h"
#include "engine/paths.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "ui/front_end.h"

namespace {

enum {
    TEMP_NAME_ROOM = 16,  // a separator, "vsfx-", 8 digits and the terminator
    TEMP_NAME_TRIES = 16,
};

// Removes path, or, when that fails, has it removed at the next restart.
void removeItem(const char* path, bool folder) {
    if (!platform.removeItem(path, folder)) platform.removeAtRestart(path);
}

// Removes the folder at path (length characters, in a buffer of
// REMOVAL_PATH_SIZE bytes) with everything in it, the items before their
// folder, so that a removal at the restart goes in that order too.
void removeTree(char* path, size_t length) {
    if (length + 3 <= REMOVAL_PATH_SIZE) {
        char* name = path + length + 1;
        textCopy(path + length, 3, "\\*");
        PlatFile search = 0;
        bool is_folder;
        while (platform.listFolder(path, &search, name, (uint32_t)(REMOVAL_PATH_SIZE - length - 1), &is_folder)) {
            if (textEqual(name, ".") || textEqual(name, "..")) continue;
            if (is_folder)
                removeTree(path, textLength(path));
            else
                removeItem(path, false);
        }
        path[length] = 0;
    }
    removeItem(path, true);
}

}  // namespace

void makeTempFolder() {
    char* folder = session.unzip_folder;
    uint32_t room = UNZIP_FOLDER_SIZE - TEMP_NAME_ROOM;
    uint32_t length = process_api.tempFolder(folder, room);
    if (length == 0 || length >= room) folder[0] = 0;
    appendSeparator(folder, UNZIP_FOLDER_SIZE);
    size_t at = textLength(folder);
    // An existing folder may be anyone's: never reused, whatever it holds.
    for (unsigned i = 0; i < TEMP_NAME_TRIES; i++) {
        formatText(folder + at, UNZIP_FOLDER_SIZE - at, "vsfx-%08lx", (unsigned long)process_api.random());
        if (platform.createPrivateFolder(folder)) return;
    }
    fatalMessage(MSG_CANT_CREATE_FOLDER, folder);
}

void removeTempFolder() {
    char path[REMOVAL_PATH_SIZE];
    // Every name the archive or the program may have written, in UTF-8
    // where the system can take it.
    if (platform.utf8Paths(true))
        platform.convertText(session.unzip_folder, path, sizeof path, true);
    else
        textCopy(path, sizeof path, session.unzip_folder);
    removeTree(path, textLength(path));
    platform.utf8Paths(false);
}

bool fillPlaceholders(const char* arguments, char* out, size_t size) {
    char folder[UNZIP_FOLDER_SIZE];
    textCopy(folder, sizeof folder, session.unzip_folder);
    trimSeparator(folder);
    size_t n = 0;
    for (const char* p = arguments; *p; p++) {
        const char* piece = p;
        if (textStartsWith(p, "{folder}")) {
            piece = folder;
            p += 7;
        } else if (textStartsWith(p, "{self}")) {
            piece = own_path;
            p += 5;
        } else if ((*p == '{' || *p == '}') && p[1] == *p) {
            piece = ++p;
        }
        // A placeholder's whole text, or one character.
        do {
            if (n + 1 >= size) return false;
            out[n++] = *piece;
        } while (piece != p && *++piece);
    }
    out[n] = 0;
    return size > 0;
}

uint32_t runInstallerProgram() {
    UnzipSession& s = inRegister(session);
    uint32_t size;
    const uint8_t* record = findExtension(SFX_EXT_RUN, &size);
    if (!record) return s.exit_code;
    // "PROGRAM" NUL "ARGUMENTS", UTF-8; the arguments need no terminator.
    // The buffer takes the filled-in arguments afterwards (the frame stays
    // within the one page of stack that needs no probing).
    char text[RUN_ARGUMENTS_SIZE];
    if (size > RUN_RECORD_MAX) size = RUN_RECORD_MAX;
    byteCopy(text, record, size);
    text[size] = 0;
    const char* arguments = text + textLength(text);
    if (arguments < text + size) arguments++;

    // A relative unzip folder is the current folder's (the self-extractor's
    // own folder): made whole, so that PROGRAM starts by its full path and
    // {folder} names the folder from PROGRAM's working folder too.
    char program[PATH_BUFFER_SIZE];
    char* folder = s.unzip_folder;
    program[0] = 0;
    if (folder[0] != '\\' && folder[0] != '/' && folder[1] != ':') {
        if (process_api.currentFolder(program, sizeof program) >= sizeof program) program[0] = 0;
        // With the separator of the system's own names ("/" on the host).
        if (program[0] == '/')
            textAppend(program, sizeof program, "/");
        else
            appendSeparator(program, sizeof program);
    }
    textAppend(program, sizeof program, folder);
    textCopy(folder, UNZIP_FOLDER_SIZE, program);
    appendSeparator(program, sizeof program);

    // The program and its arguments in the spelling of the folder's paths.
    char spelled[RUN_RECORD_MAX + 1];
    size_t at = textLength(program);
    bool fits = platform.convertText(text, program + at, (uint32_t)(sizeof program - at), false) &&
                platform.convertText(arguments, spelled, sizeof spelled, false) &&
                fillPlaceholders(spelled, text, sizeof text);
    uint32_t code;
    if (fits && process_api.runProgram(program, text, s.unzip_folder, &code)) return code;
    formatText(s.message_text, MESSAGE_TEXT_SIZE, getMessage(MSG_CANT_START), program);
    showBox(s.message_text, BOX_OK | BOX_ICON_ERROR);
    return EXIT_NO_PROGRAM;
}
