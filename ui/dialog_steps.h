// The main dialog's steps that do not depend on how it is drawn, shared by
// the Win32 dialog and the terminal screen of the host runner.
#ifndef VSFX_UI_DIALOG_STEPS_H
#define VSFX_UI_DIALOG_STEPS_H

#include <stddef.h>
#include <stdint.h>

#include "container/sfx_config.h"

enum {
    INTRO_NAME_MAX = 24,      // longer own-file names are not shown in the intro
    DIALOG_TEXT_SIZE = 500,   // help text and other formatted texts
    METER_AT_ONCE_SIZE = 0x80000,  // archives from this size show the meter at once
    METER_DELAY_MS = 500,
};

extern const char UNSUPPORTED_FOLDER_TEXT[];

// Message 22 with the own file's base name, or with message 51 when that
// name is longer than 24 bytes.
void dialogIntroText(char* out, size_t size);
// "Vornak Self-Extractor - name", or the caption (message 8 when empty) for
// a self-extractor made with a custom title.
void dialogTitle(char* out, size_t size);
// Message 38 with the own file's base name.
void dialogHelpText(char* out, size_t size);
// Message 21 with files_done.
void dialogSuccessText(char* out, size_t size);

// The folder the dialog starts with: the default folder when unzip_folder is
// empty, the current folder when it is ".", else unzip_folder with the
// environment variables it names expanded.
void prepareDialogFolder();

// Checks unzip_folder before a run: false after showing message 17 or the
// unsupported-folder text.
bool unzipFolderAccepted();

enum {
    // A password of PASSWORD_MAX bytes in a code page, in UTF-8 (a byte
    // becomes at most three).
    PASSWORD_UTF8_SIZE = 3 * PASSWORD_MAX + 1,
};

// Takes text, in the system's code page, as the password, in its UTF-8
// form. False when it is empty (the prompt stays open) or no block can be
// had (password is then none, and the prompt stays open too). Its first
// 254 bytes count, as many as the prompt takes.
bool acceptPassword(const char* text);

// The meter is shown at once for a large or spanned archive.
bool meterAtOnce();
// After the delay the meter is shown only when a run is active and less than
// a third of the archive is written.
bool meterAfterDelay();

#endif
