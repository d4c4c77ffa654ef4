// The sources of the program's texts and dialogs (resources/), read alike by
// the build's vsfx-resgen and by vsfx create for a publisher's own texts:
// lines of words and C-style quoted strings, the message table, and the
// dialog descriptions laid out as in-memory dialog templates.
//
// Nothing here reaches the host layer; a mistake throws SourceError with
// "NAME:LINE: " in front of what is wrong.
#ifndef VSFX_IMAGE_RESOURCE_SOURCE_H
#define VSFX_IMAGE_RESOURCE_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum { MESSAGE_COUNT = 52 };

struct SourceToken {
    bool quoted;
    std::string text;  // a quoted string with its escapes resolved
};

struct SourceLine {
    int number;
    bool indented;  // starts with white space (a continuation in a message table)
    std::vector<SourceToken> tokens;
};

// Splits source into lines of tokens; '#' starts a comment outside quotes,
// lines without tokens are left out. Escapes in quotes: \n \t \" \\. With
// utf8, quoted strings may hold well-formed UTF-8; without, only printable
// ASCII. Control characters are refused either way (write \n and \t).
std::vector<SourceLine> tokenizeSource(const std::string& source, const std::string& name, bool utf8);

// "NAME:LINE: " for messages about a line.
std::string sourcePlace(const std::string& name, int line);

// The message table: entries 0 to 51 in order, each its index and quoted
// strings that are joined; an indented line of strings continues the entry.
std::vector<std::string> parseMessageTable(const std::string& source, const std::string& name);

struct DialogControl {
    uint16_t id;
    std::string window_class;
    uint32_t style;
    int16_t x, y, cx, cy;
    std::string text;  // UTF-8
};

struct DialogSource {
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string title;  // UTF-8
    uint16_t points = 0;
    std::string face;
    std::vector<DialogControl> controls;
};

DialogSource parseDialogSource(const std::string& source, const std::string& name);

// The DLGTEMPLATE form: header with the font, DLGITEMTEMPLATE items on DWORD
// boundaries, texts in UTF-16.
std::vector<uint8_t> layoutDialog(const DialogSource& dialog);

// True when data holds one of the ZIP signatures (PK 01 02, 03 04, 05 06,
// 07 08, 30 30): bytes the program carries ahead of its archive must not,
// lest a reader take them for a ZIP record.
bool holdsZipSignature(const uint8_t* data, size_t size);

#endif
