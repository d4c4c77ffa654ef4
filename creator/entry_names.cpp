// Each name is judged as the stub will see it: spelled as Windows writes it
// (windowsSpelling), then by entryNameIsSafe, the stub's own test, on its
// bytes and, for a name without the UTF-8 flag, on its characters in code
// page 1252 too. Names that pass are compared with one another: each as
// vsfx run compares names (its letters A to Z without regard to case) and as
// NTFS does (every character of the Basic Multilingual Plane by its upper
// case). Both comparisons are made on UTF-8, without a locale, so the same
// names are refused on every machine.
#include "creator/entry_names.h"

#include <stdio.h>

#include <unordered_map>

#include "base/utf8.h"
#include "base/windows_names.h"
#include "host/file_io.h"

namespace {

struct CaseRun {
    uint16_t first, last;
    uint8_t step;
    int32_t distance;
};

const CaseRun case_runs[] = {
#include "creator/windows_case_table.inc"
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string hexByte(unsigned char c) {
    char text[8];
    snprintf(text, sizeof text, "0x%02X", c);
    return text;
}

void putUtf8(uint32_t cp, std::string* out) {
    uint8_t bytes[4];
    out->append((const char*)bytes, utf8Encode(cp, bytes));
}

std::string fromWindows1252(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x80)
            out += (char)c;
        else
            putUtf8(windows1252Char(c), &out);
    }
    return out;
}

// The name as the extracting machine reads it, in UTF-8.
std::string readForm(const std::string& name, bool utf8) {
    if (utf8) return name;
    for (unsigned char c : name)
        if (c >= 0x80) return fromWindows1252(name);
    return name;
}

std::string asciiFolded(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    return text;
}

}  // namespace

// Bytes that are not UTF-8 (a flagged name can hold them) are kept as they are.
std::string windowsFolded(const std::string& text) {
    std::string out;
    const uint8_t* p = (const uint8_t*)text.data();
    const uint8_t* end = p + text.size();
    while (p < end) {
        unsigned length;
        int32_t cp = utf8Decode(p, end, &length);
        if (cp == UTF8_INVALID)
            out += (char)*p;
        else
            putUtf8(windowsUpperCase((uint32_t)cp), &out);
        p += length;
    }
    return out;
}

namespace {

// A name for the message: control characters as their codes.
std::string shown(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out += c < 0x20 ? "\\x" + hexByte(c).substr(2) : std::string(1, (char)c);
    return out;
}

// Why the stub refuses the name, which windowsSpelling or entryNameIsSafe
// turned down.
std::string whyRefused(const std::string& name) {
    if (name.empty()) return "the empty name";
    if (name.size() > 1 && isSeparator(name[0]) && isSeparator(name[1]))
        return "two separators in front name a server or a device on Windows";
    if (name.size() > 3 && isSeparator(name[0]) && name[1] == '?' && name[2] == '?' && isSeparator(name[3]))
        return "\\??\\ in front names a device on Windows";
    for (unsigned char c : name)
        if (c < 0x20) return "a control character (" + hexByte(c) + ")";
    if (name.find(':') != std::string::npos) return "a ':', which names a drive or a stream on Windows";
    for (size_t at = 0; at < name.size();) {
        size_t n = 0;
        while (at + n < name.size() && !isSeparator(name[at + n])) n++;
        std::string part = name.substr(at, n);
        bool last = at + n == name.size();
        if (n > 0 && part.find_first_not_of(". ") == std::string::npos && !(part == "." && !last)) {
            if (part == ".") return "it ends in '.', the folder it is in";
            if (part == "..") return "'..' leads out of the unzip folder";
            return "'" + part + "' is dots and blanks alone, which Windows reads as '..' or as no name";
        }
        if (isReservedName(part.data(), n)) {
            std::string stem = part.substr(0, part.find('.'));
            stem.erase(stem.find_last_not_of(' ') + 1);
            return "'" + stem + "' names a device on Windows, in any folder and with any extension";
        }
        at += n + 1;
    }
    return "the self-extractor refuses it";
}

// What the stub makes of the name, or why it refuses it.
bool spellName(const EntryName& e, std::string* spelled, std::string* why) {
    std::vector<char> buffer(e.name.begin(), e.name.end());
    buffer.push_back(0);
    if (!windowsSpelling(buffer.data())) {
        *why = whyRefused(e.name);
        return false;
    }
    *spelled = buffer.data();
    // "./" is the unzip folder itself.
    if (spelled->empty() && !e.name.empty() && isSeparator(e.name.back())) return true;
    if (!entryNameIsSafe(spelled->c_str())) {
        *why = whyRefused(*spelled);
        return false;
    }
    std::string read = readForm(*spelled, e.utf8);
    if (read != *spelled && !entryNameIsSafe(read.c_str())) {
        *why = "read in code page 1252 as " + shown(read) + ": " + whyRefused(read);
        return false;
    }
    if (e.from_files && e.name.find('\\') != std::string::npos) {
        *why = "a '\\' in a file's name, which the self-extractor takes as a separator between folders";
        return false;
    }
    return true;
}

// In rising weight.
enum Offence { NONE, NOT_FOR_WINDOWS, REFUSED };

struct Holder {
    size_t index;  // of the entry that brought the name
    bool file;
    std::string folder;  // when the name is a folder above that entry: the folder
};

struct Judge {
    const std::vector<EntryName>& names;
    std::vector<Offence> offence;
    std::vector<std::string> why;
    std::unordered_map<std::string, Holder> same_to_run, same_to_windows;

    explicit Judge(const std::vector<EntryName>& n) : names(n), offence(n.size(), NONE), why(n.size()) {}

    std::string described(const Holder& h) const {
        const EntryName& e = names[h.index];
        std::string whose = shown(e.name) + " (" + shown(e.origin) + ")";
        return h.folder.empty() ? whose : "the folder " + shown(h.folder) + " of " + whose;
    }

    void collide(const Holder& mine, const Holder& other, Offence kind) {
        offence[mine.index] = kind;
        why[mine.index] = (mine.folder.empty() ? std::string("it") : "its folder " + shown(mine.folder)) + " and " +
                          described(other) +
                          (kind == REFUSED ? " are one name on Windows and to vsfx run"
                                           : " differ only in case; Windows holds them as one");
    }

    // Registers one name (read form, without a trailing separator); false
    // when it collides with a name held before.
    bool hold(const std::string& name, const Holder& h) {
        auto run = same_to_run.emplace(asciiFolded(name), h);
        if (!run.second && (h.file || run.first->second.file)) {
            collide(h, run.first->second, REFUSED);
            return false;
        }
        auto windows = same_to_windows.emplace(windowsFolded(name), h);
        if (!windows.second && (h.file || windows.first->second.file)) {
            collide(h, windows.first->second, NOT_FOR_WINDOWS);
            return false;
        }
        return true;
    }

    void judge(size_t i) {
        const EntryName& e = names[i];
        std::string spelled;
        if (!spellName(e, &spelled, &why[i])) {
            offence[i] = REFUSED;
            return;
        }
        for (unsigned char c : spelled) {
            if (isForbiddenInWindowsName(c)) {
                offence[i] = NOT_FOR_WINDOWS;
                why[i] = std::string("Windows forbids '") + (char)c + "' in names";
                return;
            }
        }
        std::string read = readForm(spelled, e.utf8);
        for (char& c : read)
            if (c == '\\') c = '/';
        bool folder = !read.empty() && read.back() == '/';
        if (folder) read.pop_back();
        if (read.empty()) return;  // the unzip folder
        for (size_t at = read.find('/'); at != std::string::npos; at = read.find('/', at + 1)) {
            std::string above = read.substr(0, at);
            if (!hold(above, Holder{i, false, above})) return;
        }
        hold(read, Holder{i, !folder, ""});
    }

    // Leaves out what lies below a listed folder entry for the same reason
    // or a weightier one: the folder's line covers it.
    void keepListed(bool non_windows_names) {
        std::unordered_map<std::string, Offence> folders;  // listed folder entries, as stored
        for (size_t i = 0; i < names.size(); i++) {
            if (offence[i] == NOT_FOR_WINDOWS && non_windows_names) offence[i] = NONE;
            if (offence[i] == NONE) continue;
            const std::string& name = names[i].name;
            Offence above = NONE;
            for (size_t at = 0; !folders.empty() && at + 1 < name.size(); at++) {
                if (!isSeparator(name[at])) continue;
                auto it = folders.find(name.substr(0, at + 1));
                if (it != folders.end() && it->second > above) above = it->second;
            }
            if (above >= offence[i]) {
                offence[i] = NONE;
                continue;
            }
            if (!name.empty() && isSeparator(name.back())) folders[name] = offence[i];
        }
    }

    std::string list(Offence kind) const {
        std::string text;
        for (size_t i = 0; i < names.size(); i++)
            if (offence[i] == kind)
                text += "\n  " + shown(names[i].name) + " (" + shown(names[i].origin) + "): " + why[i];
        return text;
    }

    size_t count(Offence kind) const {
        size_t n = 0;
        for (Offence o : offence) n += o == kind;
        return n;
    }
};

std::string countedNames(size_t n) { return std::to_string(n) + (n == 1 ? " name" : " names"); }

}  // namespace

bool spelledName(const EntryName& name, std::string* read, std::string* why) {
    std::string spelled;
    if (!spellName(name, &spelled, why)) return false;
    *read = readForm(spelled, name.utf8);
    return true;
}

bool isAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool isUtf8Text(const std::string& text) {
    const uint8_t* p = (const uint8_t*)text.data();
    const uint8_t* end = p + text.size();
    while (p < end) {
        unsigned length;
        if (utf8Decode(p, end, &length) == UTF8_INVALID) return false;
        p += length;
    }
    return true;
}

uint32_t windows1252Char(uint8_t b) {
    static const uint16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b;
}

uint32_t windowsUpperCase(uint32_t cp) {
    if (cp > 0xFFFF) return cp;
    size_t low = 0, high = sizeof case_runs / sizeof case_runs[0];
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (case_runs[mid].last < cp)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == sizeof case_runs / sizeof case_runs[0]) return cp;
    const CaseRun& r = case_runs[low];
    if (cp < r.first || (cp - r.first) % r.step) return cp;
    return (uint32_t)((int32_t)cp + r.distance);
}

void checkEntryNames(const std::vector<EntryName>& names, bool non_windows_names) {
    Judge j(names);
    for (size_t i = 0; i < names.size(); i++) j.judge(i);
    j.keepListed(non_windows_names);
    size_t refused = j.count(REFUSED), not_for_windows = j.count(NOT_FOR_WINDOWS);
    if (!refused && !not_for_windows) return;
    std::string message;
    if (refused) message = countedNames(refused) + " the self-extractor would refuse:" + j.list(REFUSED);
    if (not_for_windows)
        message += (refused ? "\nand " : "") + countedNames(not_for_windows) + " Windows cannot hold:" +
                   j.list(NOT_FOR_WINDOWS);
    if (!not_for_windows)
        message += "\nRename them or leave them out";
    else if (!refused)
        message += "\nRename them, or store them with --allow-non-windows-names for archives only vsfx run will open";
    else
        message += "\nRename them; --allow-non-windows-names stores the second kind, for archives only vsfx run will "
                   "open";
    fail(message);
}
