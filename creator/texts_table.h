// vsfx create --texts FILE: the publisher's own message table and dialog
// texts, in the user's language, in place of the program's English ones.
//
// FILE is UTF-8 (a byte-order mark is skipped) in the form of the program's
// resources/messages.txt: an entry is a message id (0 to 51) or a dialog key
// (main.ID, password.ID, password.title) followed by C-style quoted strings,
// which are joined; a line that starts with white space and a quote goes on
// with the entry above; '#' starts a comment. Whatever FILE leaves out keeps
// the English text.
//
// The result becomes extension records of the header block:
// SFX_EXT_TEXTS (the 52 texts and the main dialog template, raw Deflate),
// SFX_EXT_PASSWORD_DIALOG (the prompt's template, only when FILE changes
// one of its texts) and SFX_EXT_UTF8_TEXTS.
#ifndef VSFX_CREATOR_TEXTS_TABLE_H
#define VSFX_CREATOR_TEXTS_TABLE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "image/sfx_image.h"

// The program's own sources, built into vsfx (generated from resources/).
extern const char BUILTIN_MESSAGES_SOURCE[];
extern const char BUILTIN_MAIN_DIALOG_SOURCE[];
extern const char BUILTIN_PASSWORD_DIALOG_SOURCE[];

struct TextsTable {
    std::vector<std::string> texts;      // ids 0 to 51, UTF-8
    std::vector<uint8_t> main_template;  // with the publisher's control texts
    bool password_changed = false;
    std::vector<uint8_t> password_template;
};

// Reads a texts file's contents; name is how messages call it. Fails
// (ToolError) with "NAME:LINE: " and what is wrong, or with the sizes when
// the result does not fit the program's buffers.
TextsTable readTextsTable(const std::string& contents, const std::string& name);

// The unpacked data of SFX_EXT_TEXTS: the texts with their NULs, then the
// main template.
std::vector<uint8_t> textsStore(const TextsTable& table);

// Reads FILE and adds its records to extensions (SFX_EXT_UTF8_TEXTS only if
// not there yet).
void addTextsFile(const std::string& path, std::vector<SfxExtension>* extensions);

#endif
