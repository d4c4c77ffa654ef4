// The main dialog's drawing-free steps.
#include "ui/dialog_steps.h"

#include "base/in_register.h"
#include "base/text.h"
#include "container/sfx_config.h"
#include "engine/integrity.h"
#include "engine/paths.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "ui/default_folder.h"
#include "ui/front_end.h"

const char UNSUPPORTED_FOLDER_TEXT[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

namespace {

// The own file's base name: the text after its last "\" or "/".
const char* ownBaseName() {
    const char* name = own_path;
    for (const char* p = own_path; *p; p++)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

}  // namespace

void dialogIntroText(char* out, size_t size) {
    const char* name = ownBaseName();
    if (textLength(name) > INTRO_NAME_MAX) name = getMessage(MSG_THIS_FILE);
    formatText(out, size, getMessage(MSG_INTRO), name);
}

void dialogTitle(char* out, size_t size) {
    formatText(out, size, "%s - %s", BOX_CAPTION, ownBaseName());
    if (sfx_config.flags & SFX_CUSTOM_TITLE) {
        const char* caption = sfx_strings.caption;
        textCopy(out, size, caption && caption[0] ? caption : getMessage(MSG_SETUP));
    }
}

void dialogHelpText(char* out, size_t size) { formatText(out, size, getMessage(MSG_HELP), ownBaseName()); }

void dialogSuccessText(char* out, size_t size) {
    formatText(out, size, getMessage(MSG_SUCCESS), (int)session.files_done);
}

void prepareDialogFolder() {
    UnzipSession& s = inRegister(session);
    char* folder = s.unzip_folder;
    if (!folder[0]) {
        findDefaultFolder(folder);
    } else if (textEqual(folder, ".")) {
        char current[UNZIP_FOLDER_SIZE];
        uint32_t length = process_api.currentFolder(current, sizeof current);
        // A current folder that does not fit leaves "." as it is.
        if (length != 0 && length < sizeof current) textCopy(folder, UNZIP_FOLDER_SIZE, current);
    } else {
        // %ProgramFiles%\Demo: the user's and the system's folders, as this
        // machine names them. What does not fit stays as written, and is
        // refused then.
        char expanded[UNZIP_FOLDER_SIZE];
        if (process_api.expandEnvironment(folder, expanded, sizeof expanded))
            textCopy(folder, UNZIP_FOLDER_SIZE, expanded);
    }
}

bool unzipFolderAccepted() {
    if (!session.unzip_folder[0]) {
        showBox(getMessage(MSG_NO_FOLDER), BOX_OK | BOX_ICON_ERROR);
        return false;
    }
    if (hasUnsupportedChars(session.unzip_folder)) {
        showBox(UNSUPPORTED_FOLDER_TEXT, BOX_OK | BOX_ICON_ERROR);
        return false;
    }
    return true;
}

bool acceptPassword(const char* text) {
    // The creator writes a password's UTF-8 bytes, as other tools do.
    char taken_part[PASSWORD_MAX + 1];  // what the prompt would have taken
    char utf8[PASSWORD_UTF8_SIZE];
    textCopy(taken_part, sizeof taken_part, text);
    platform.convertText(taken_part, utf8, sizeof utf8, true);
    byteFill(taken_part, 0, sizeof taken_part);
    size_t length = textLength(utf8);
    bool taken = false;
    if (length) {
        platform.release(session.password);
        session.password = (char*)platform.alloc(length + 1);
        taken = session.password != nullptr;
        if (taken) byteCopy(session.password, utf8, length + 1);
    }
    byteFill(utf8, 0, sizeof utf8);
    return taken;
}

bool meterAtOnce() {
    return sfx_config.eocd_offset >= (uint32_t)METER_AT_ONCE_SIZE || (sfx_config.flags & SFX_SPANNED);
}

bool meterAfterDelay() { return session.in_progress && (uint64_t)session.bytes_done * 3 < sfx_config.total_size; }
