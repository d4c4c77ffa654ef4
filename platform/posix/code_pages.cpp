#include "platform/posix/code_pages.h"

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "platform/posix/code_page_tables.h"

namespace {

const CodePageTable* tableOf(unsigned cp) {
    for (unsigned i = 0; i < code_page_table_count; i++)
        if (code_page_tables[i].code_page == cp) return &code_page_tables[i];
    return nullptr;
}

bool isLead(unsigned cp, uint8_t b) {
    if (cp == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

void put(uint32_t cp, std::string* out) {
    uint8_t bytes[4];
    unsigned n = utf8Encode(cp, bytes);
    out->append((const char*)bytes, n);
}

// The bytes of code point c in the table: 1 or 2, or 0 when it lacks it.
unsigned encodeOne(const CodePageTable* table, unsigned cp, uint32_t c, uint8_t* out) {
    if (c < 0x80) {
        out[0] = (uint8_t)c;
        return 1;
    }
    for (unsigned b = 0x80; b <= 0xFF; b++)
        if (table->high[b - 0x80] == c && !(table->double_byte && isLead(cp, (uint8_t)b))) {
            out[0] = (uint8_t)b;
            return 1;
        }
    if (!table->double_byte || c > 0xFFFF) return 0;
    for (unsigned lead = 0x81; lead <= 0xFF; lead++) {
        if (!isLead(cp, (uint8_t)lead)) continue;
        const uint16_t* row = &table->pairs[(lead - 0x80) * CODE_PAGE_TRAILS];
        for (unsigned t = 0; t < CODE_PAGE_TRAILS; t++)
            if (row[t] == c) {
                out[0] = (uint8_t)lead;
                out[1] = (uint8_t)(CODE_PAGE_TRAIL_FIRST + t);
                return 2;
            }
    }
    return 0;
}

}  // namespace

unsigned hostCodePage() {
    const char* value = getenv("VSFX_CODEPAGE");
    if (value && *value) {
        unsigned cp = (unsigned)strtoul(value, nullptr, 10);
        if (knownCodePage(cp)) return cp;
    }
    return 1252;
}

bool knownCodePage(unsigned cp) { return tableOf(cp) != nullptr; }

std::string knownCodePages() {
    std::vector<unsigned> pages;
    for (unsigned i = 0; i < code_page_table_count; i++) pages.push_back(code_page_tables[i].code_page);
    std::sort(pages.begin(), pages.end());
    std::string text;
    for (unsigned cp : pages) text += (text.empty() ? "" : " ") + std::to_string(cp);
    return text;
}

void decodeCodePage(unsigned cp, const char* text, std::string* out) {
    const CodePageTable* table = tableOf(cp);
    if (!table) table = tableOf(1252);
    const uint8_t* p = (const uint8_t*)text;
    while (*p) {
        uint8_t b = *p;
        if (b < 0x80) {
            out->push_back((char)b);
            p++;
            continue;
        }
        if (table->double_byte && isLead(cp, b)) {
            uint8_t trail = p[1];
            if (trail >= CODE_PAGE_TRAIL_FIRST && trail <= CODE_PAGE_TRAIL_LAST) {
                uint16_t c = table->pairs[(b - 0x80) * CODE_PAGE_TRAILS + (trail - CODE_PAGE_TRAIL_FIRST)];
                put(c ? c : '_', out);
                p += 2;
                continue;
            }
            out->push_back('_');
            p++;
            continue;
        }
        uint16_t c = table->high[b - 0x80];
        put(c ? c : '_', out);
        p++;
    }
}

bool encodeCodePage(unsigned cp, const std::string& text, std::string* out) {
    const CodePageTable* table = tableOf(cp);
    if (!table) table = tableOf(cp = 1252);
    const uint8_t* p = (const uint8_t*)text.data();
    const uint8_t* end = p + text.size();
    bool whole = true;
    while (p < end) {
        unsigned length;
        int32_t c = utf8Decode(p, end, &length);
        uint8_t bytes[2];
        unsigned n = c == UTF8_INVALID ? 0 : encodeOne(table, cp, (uint32_t)c, bytes);
        if (n == 0) {
            whole = false;
            out->push_back('?');
        } else {
            out->append((const char*)bytes, n);
        }
        p += length;
    }
    return whole;
}

bool codePageHolds(unsigned cp, const std::string& text, size_t at, size_t* length) {
    const uint8_t* p = (const uint8_t*)text.data() + at;
    unsigned n;
    int32_t c = utf8Decode(p, (const uint8_t*)text.data() + text.size(), &n);
    *length = n;
    const CodePageTable* table = tableOf(cp);
    uint8_t bytes[2];
    return c != UTF8_INVALID && table && encodeOne(table, cp, (uint32_t)c, bytes) != 0;
}
