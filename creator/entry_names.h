// The names of a new archive, judged before anything is compressed or
// written, by the rules the stub applies when it extracts them
// (base/windows_names.h) and by what a Windows file system can hold, so
// that no self-extractor stops halfway on a name or asks to overwrite a file
// in an empty folder.
#ifndef VSFX_CREATOR_ENTRY_NAMES_H
#define VSFX_CREATOR_ENTRY_NAMES_H

#include <stdint.h>

#include <string>
#include <vector>

struct EntryName {
    std::string name;  // as stored; folders end in a separator
    // With the UTF-8 flag; otherwise the name is in the ANSI code page of the
    // machine that extracts it, and is judged as code page 1252 (Western, and
    // the one vsfx run takes unless told) reads it.
    bool utf8;
    // Made from a file's name on this machine, where a "\" is part of a name
    // and not a separator between folders.
    bool from_files;
    std::string origin;  // where it comes from, for the message: "from PATH", "in ARCHIVE"
};

// Refuses (ToolError) with a list of every offending name, where it comes
// from and why:
// - always, names the stub refuses (vsfx run as well) and names that vsfx
//   run, too, would write over one another: the same name once Windows has
//   dropped trailing dots and blanks and "." parts, or names that differ
//   only in the case of ASCII letters;
// - unless non_windows_names, names only Windows cannot hold: a character
//   it forbids (< > " | ? *), and names it takes as one by its case rules
//   beyond ASCII ("Äpfel" and "äpfel").
// A folder counts as the name of each entry below it, so a file and a
// folder of one name collide too.
void checkEntryNames(const std::vector<EntryName>& names, bool non_windows_names);

// The name as the self-extractor writes it (Windows' spelling: trailing
// dots and blanks and "." parts dropped) and as the extracting machine reads
// it, in UTF-8. False, with the reason in *why, for a name it refuses.
bool spelledName(const EntryName& name, std::string* read, std::string* why);

// UTF-8 text as NTFS compares names: each character by its upper case.
std::string windowsFolded(const std::string& text);

// Whether text is plain ASCII.
bool isAscii(const std::string& text);
// Whether text is well-formed UTF-8 (ASCII is).
bool isUtf8Text(const std::string& text);

// The character code page 1252 gives byte b (0x80 and above); the five bytes
// it leaves unassigned stand for the control characters of their values, as
// Windows reads them.
uint32_t windows1252Char(uint8_t b);

// Code point cp as NTFS compares names: its upper case, for characters of the
// Basic Multilingual Plane (tools/casefold/make_case_table.py).
uint32_t windowsUpperCase(uint32_t cp);

#endif
