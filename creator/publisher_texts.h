// The publisher's texts and password beyond ASCII, judged by the ANSI code
// pages of Windows.
//
// The header block's texts are ANSI bytes unless the block carries the
// SFX_EXT_UTF8_TEXTS record: the creator writes them as UTF-8 with that
// record as soon as one of them is beyond ASCII, and plain ASCII texts as
// they always were. Windows NT shows UTF-8 texts whole; Windows 95 and 98
// only as far as their ANSI code page holds them, and the stub's paths are
// in that code page everywhere, so that a folder is usable only where it
// holds the folder's name. The password is stored as its UTF-8 bytes; the
// stub's prompt on Windows 95 and 98 takes what the ANSI code page holds.
#ifndef VSFX_CREATOR_PUBLISHER_TEXTS_H
#define VSFX_CREATOR_PUBLISHER_TEXTS_H

#include <string>
#include <vector>

#include "image/sfx_image.h"

// The ANSI code pages of Windows: 874, 932, 936, 949, 950, 1250 to 1258.
bool isWindowsAnsiCodePage(unsigned cp);
// "874, 932, ... or 1258": what --code-page takes.
std::string windowsAnsiCodePageList();

// Fails (naming the option) when a text is not well-formed UTF-8. True when
// one of them holds a character beyond ASCII: the texts are then written as
// UTF-8, with the SFX_EXT_UTF8_TEXTS record.
bool checkPublisherTexts(const HeaderTexts& texts);

// A warning for each text beyond ASCII: the ANSI code pages (code_page, the
// one the publisher aims at, first) that hold it whole.
std::vector<std::string> publisherTextWarnings(const HeaderTexts& texts, unsigned code_page);

// Fails when the password is not well-formed UTF-8, or holds a character
// code page code_page lacks, naming it and the code pages that hold the
// whole password.
void checkPasswordCodePage(const std::string& password, unsigned code_page);

#endif
