// Names in the code page of a Windows machine, as the host runner shows them.
//
// A name stored without the UTF-8 flag is in the code page of the machine
// that wrote it. Windows reads it in its own ANSI code page; the host writes
// it as UTF-8, decoded the way a Windows machine of the chosen code page
// reads it (VSFX_CODEPAGE, 1252 when unset), so that a Linux user sees the
// name a Windows user sees. Under a double-byte code page a lead byte and its
// trail byte are one character, also when the trail byte is 0x5C.
#ifndef VSFX_PLATFORM_POSIX_CODE_PAGES_H
#define VSFX_PLATFORM_POSIX_CODE_PAGES_H

#include <string>

// The code page the host acts as: VSFX_CODEPAGE when it names one the host
// knows, else 1252.
unsigned hostCodePage();

// True when there is a table for code page cp.
bool knownCodePage(unsigned cp);

// The code pages there are tables for, in rising order, separated by blanks.
std::string knownCodePages();

// Appends text, read in code page cp, to out as UTF-8. A byte or pair with
// no character in the code page becomes '_' (a lead byte without a valid
// trail byte alone, so that the next byte is read on its own).
void decodeCodePage(unsigned cp, const char* text, std::string* out);

// Appends the UTF-8 text to out in code page cp, as Windows' best fit would
// not: a character the code page lacks (or a byte that is not well-formed
// UTF-8) becomes '?'. True when every character was held.
bool encodeCodePage(unsigned cp, const std::string& text, std::string* out);

// The character at text[at] (well-formed UTF-8) and whether code page cp
// holds it; *length is its length in bytes (1 for a byte that is not
// well-formed, which no code page holds).
bool codePageHolds(unsigned cp, const std::string& text, size_t at, size_t* length);

#endif
