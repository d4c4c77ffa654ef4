// The code page tables of the host runner, made at build time by
// tools/codepages/make_code_pages.py (see there for their layout).
#ifndef VSFX_PLATFORM_POSIX_CODE_PAGE_TABLES_H
#define VSFX_PLATFORM_POSIX_CODE_PAGE_TABLES_H

#include <stdint.h>

enum {
    CODE_PAGE_TRAIL_FIRST = 0x40,  // trail bytes of the pairs tables
    CODE_PAGE_TRAIL_LAST = 0xFE,
    CODE_PAGE_TRAILS = CODE_PAGE_TRAIL_LAST - CODE_PAGE_TRAIL_FIRST + 1,
};

struct CodePageTable {
    unsigned code_page;
    bool double_byte;
    const uint16_t* high;   // bytes 0x80..0xFF on their own; 0: none (or a lead byte)
    const uint16_t* pairs;  // double-byte: [byte - 0x80][trail - 0x40]; 0: no character
};

extern const CodePageTable code_page_tables[];
extern const unsigned code_page_table_count;

#endif
