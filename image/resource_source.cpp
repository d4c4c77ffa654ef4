#include "image/resource_source.h"

#include <stdlib.h>

#include "base/utf8.h"

namespace {

[[noreturn]] void refuse(const std::string& where, const std::string& what) {
    throw SourceError(where + what);
}

// A quoted string from just after its opening quote; i ends after the
// closing one.
std::string readQuoted(const std::string& raw, size_t& i, const std::string& where, bool utf8) {
    std::string text;
    for (;;) {
        if (i >= raw.size()) refuse(where, "a string is not closed (a '\"' is missing)");
        unsigned char d = (unsigned char)raw[i];
        if (d == '"') {
            i++;
            return text;
        }
        if (d < 0x20 || d == 0x7F)
            refuse(where, "a control character in a string (write line breaks and tabs as \\n and \\t)");
        if (d >= 0x80) {
            if (!utf8) refuse(where, "texts must be plain printable ASCII (use escapes)");
            unsigned length;
            int32_t cp = utf8Decode((const uint8_t*)raw.data() + i, (const uint8_t*)raw.data() + raw.size(), &length);
            if (cp == UTF8_INVALID) refuse(where, "the text is not valid UTF-8");
            if (cp < 0xA0) refuse(where, "a control character in a string (U+0080 to U+009F)");
            text.append(raw, i, length);
            i += length;
            continue;
        }
        i++;
        if (d != '\\') {
            text += (char)d;
            continue;
        }
        if (i >= raw.size()) refuse(where, "a '\\' ends the line inside a string");
        char e = raw[i++];
        switch (e) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case '"': text += '"'; break;
        case '\\': text += '\\'; break;
        default: refuse(where, "unknown escape \\" + std::string(1, e) + " (escapes are \\n \\t \\\" \\\\)");
        }
    }
}

long parseNumber(const SourceToken& token, const std::string& where, long low, long high) {
    if (token.quoted) refuse(where, "number expected, got a string");
    char* end = nullptr;
    long value = strtol(token.text.c_str(), &end, 0);
    if (token.text.empty() || *end) refuse(where, "bad number '" + token.text + "'");
    if (value < low || value > high) refuse(where, "number out of range: " + token.text);
    return value;
}

uint32_t parseStyle(const SourceToken& token, const std::string& where) {
    if (token.quoted) refuse(where, "style expected, got a string");
    char* end = nullptr;
    unsigned long value = strtoul(token.text.c_str(), &end, 0);
    if (token.text.empty() || *end || value > 0xFFFFFFFFul) refuse(where, "bad style '" + token.text + "'");
    return (uint32_t)value;
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, (uint16_t)v);
    put16(out, (uint16_t)(v >> 16));
}

// A NUL-terminated UTF-16 string of UTF-8 text (checked when it was read).
void putWide(std::vector<uint8_t>& out, const std::string& text) {
    const uint8_t* p = (const uint8_t*)text.data();
    const uint8_t* end = p + text.size();
    while (p < end) {
        unsigned length;
        int32_t cp = utf8Decode(p, end, &length);
        uint16_t units[2];
        unsigned n = utf16Encode(cp == UTF8_INVALID ? (uint32_t)'_' : (uint32_t)cp, units);
        for (unsigned k = 0; k < n; k++) put16(out, units[k]);
        p += length;
    }
    put16(out, 0);
}

void alignDword(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

// The predefined control classes have atoms; others are stored by name.
int classAtom(const std::string& name) {
    if (name == "button") return 0x0080;
    if (name == "edit") return 0x0081;
    if (name == "static") return 0x0082;
    return -1;
}

const uint32_t DS_SETFONT = 0x40;

}  // namespace

std::string sourcePlace(const std::string& name, int line) {
    return name + ":" + std::to_string(line) + ": ";
}

std::vector<SourceLine> tokenizeSource(const std::string& source, const std::string& name, bool utf8) {
    std::vector<SourceLine> lines;
    int number = 0;
    for (size_t start = 0; start < source.size();) {
        size_t newline = source.find('\n', start);
        if (newline == std::string::npos) newline = source.size();
        std::string raw = source.substr(start, newline - start);
        start = newline + 1;
        number++;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        SourceLine line{number, !raw.empty() && (raw[0] == ' ' || raw[0] == '\t'), {}};
        std::string where = sourcePlace(name, number);
        size_t i = 0;
        while (i < raw.size()) {
            char c = raw[i];
            if (c == ' ' || c == '\t') {
                i++;
            } else if (c == '#') {
                break;
            } else if (c == '"') {
                i++;
                line.tokens.push_back({true, readQuoted(raw, i, where, utf8)});
            } else {
                size_t begin = i;
                while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '"' && raw[i] != '#') {
                    unsigned char b = (unsigned char)raw[i];
                    if (b < 0x20 || b >= 0x7F) refuse(where, "a word outside quotes must be plain printable ASCII");
                    i++;
                }
                line.tokens.push_back({false, raw.substr(begin, i - begin)});
            }
        }
        if (!line.tokens.empty()) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> parseMessageTable(const std::string& source, const std::string& name) {
    std::vector<std::string> texts;
    bool open = false;  // the last entry may still be continued
    for (const SourceLine& line : tokenizeSource(source, name, false)) {
        std::string where = sourcePlace(name, line.number);
        size_t first = 0;
        if (line.indented && line.tokens[0].quoted) {
            if (!open) refuse(where, "continuation without an entry");
        } else {
            long index = parseNumber(line.tokens[0], where, 0, MESSAGE_COUNT - 1);
            if (index != (long)texts.size()) refuse(where, "expected index " + std::to_string(texts.size()));
            texts.emplace_back();
            open = true;
            first = 1;
            if (line.tokens.size() < 2) refuse(where, "entry without a text");
        }
        for (size_t i = first; i < line.tokens.size(); i++) {
            if (!line.tokens[i].quoted) refuse(where, "quoted text expected");
            texts.back() += line.tokens[i].text;
        }
    }
    if (texts.size() != (size_t)MESSAGE_COUNT)
        throw SourceError(name + ": " + std::to_string(texts.size()) + " entries, want " +
                          std::to_string(MESSAGE_COUNT));
    return texts;
}

DialogSource parseDialogSource(const std::string& source, const std::string& name) {
    DialogSource dialog;
    bool seen = false;
    for (const SourceLine& line : tokenizeSource(source, name, false)) {
        std::string where = sourcePlace(name, line.number);
        const std::vector<SourceToken>& t = line.tokens;
        if (t[0].quoted) refuse(where, "keyword expected");
        if (t[0].text == "dialog") {
            if (seen) refuse(where, "second dialog line");
            if (t.size() != 9 || !t[6].quoted || !t[8].quoted)
                refuse(where, "want: dialog style x y cx cy \"title\" points \"face\"");
            seen = true;
            dialog.style = parseStyle(t[1], where);
            dialog.x = (int16_t)parseNumber(t[2], where, -32768, 32767);
            dialog.y = (int16_t)parseNumber(t[3], where, -32768, 32767);
            dialog.cx = (int16_t)parseNumber(t[4], where, 0, 32767);
            dialog.cy = (int16_t)parseNumber(t[5], where, 0, 32767);
            dialog.title = t[6].text;
            dialog.points = (uint16_t)parseNumber(t[7], where, 1, 255);
            dialog.face = t[8].text;
            if (!(dialog.style & DS_SETFONT)) refuse(where, "a font needs DS_SETFONT in the style");
        } else if (t[0].text == "control") {
            if (!seen) refuse(where, "control before the dialog line");
            if (t.size() != 9 || t[2].quoted || !t[8].quoted)
                refuse(where, "want: control id class style x y cx cy \"text\"");
            DialogControl c;
            c.id = (uint16_t)parseNumber(t[1], where, 0, 65535);
            c.window_class = t[2].text;
            c.style = parseStyle(t[3], where);
            c.x = (int16_t)parseNumber(t[4], where, -32768, 32767);
            c.y = (int16_t)parseNumber(t[5], where, -32768, 32767);
            c.cx = (int16_t)parseNumber(t[6], where, 0, 32767);
            c.cy = (int16_t)parseNumber(t[7], where, 0, 32767);
            c.text = t[8].text;
            dialog.controls.push_back(c);
        } else {
            refuse(where, "unknown keyword '" + t[0].text + "'");
        }
    }
    if (!seen) throw SourceError(name + ": no dialog line");
    return dialog;
}

std::vector<uint8_t> layoutDialog(const DialogSource& d) {
    std::vector<uint8_t> out;
    put32(out, d.style);
    put32(out, 0);  // extended style
    put16(out, (uint16_t)d.controls.size());
    put16(out, (uint16_t)d.x);
    put16(out, (uint16_t)d.y);
    put16(out, (uint16_t)d.cx);
    put16(out, (uint16_t)d.cy);
    put16(out, 0);  // no menu
    put16(out, 0);  // the standard dialog class
    putWide(out, d.title);
    put16(out, d.points);
    putWide(out, d.face);
    for (const DialogControl& c : d.controls) {
        alignDword(out);
        put32(out, c.style);
        put32(out, 0);  // extended style
        put16(out, (uint16_t)c.x);
        put16(out, (uint16_t)c.y);
        put16(out, (uint16_t)c.cx);
        put16(out, (uint16_t)c.cy);
        put16(out, c.id);
        int atom = classAtom(c.window_class);
        if (atom >= 0) {
            put16(out, 0xFFFF);
            put16(out, (uint16_t)atom);
        } else {
            putWide(out, c.window_class);
        }
        putWide(out, c.text);
        put16(out, 0);  // no creation data
    }
    return out;
}

bool holdsZipSignature(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 3 < size; i++) {
        if (data[i] != 0x50 || data[i + 1] != 0x4B) continue;
        uint8_t a = data[i + 2], b = data[i + 3];
        if ((a == 1 && b == 2) || (a == 3 && b == 4) || (a == 5 && b == 6) || (a == 7 && b == 8) ||
            (a == 0x30 && b == 0x30))
            return true;
    }
    return false;
}
