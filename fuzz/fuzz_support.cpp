#include "fuzz/fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <map>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "codecs/crc32.h"
#include "codecs/inflate.h"
#include "container/sfx_config.h"
#include "container/zip_records.h"
#include "engine/archive_input.h"
#include "engine/output_stage.h"
#include "engine/resource_store.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

void fuzzFail(const char* what, const std::string& detail) {
    fprintf(stderr, "fuzz check failed: %s\n", what);
    if (!detail.empty()) fprintf(stderr, "  %s\n", detail.c_str());
    abort();
}

// ---------------------------------------------------------------------------
// Paths as Windows resolves them.

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string backslashes(const char* path) {
    std::string s(path);
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// Drops trailing separators but keeps a lone one (the root).
void trimTrailing(std::string* s) {
    while (s->size() > 1 && s->back() == '\\') s->pop_back();
}

// Windows' device names: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT
// with a digit 0-9 or a superscript 1, 2, 3 (in UTF-8, or the byte of the
// Latin-1 code page here), with any extension and trailing blanks.
bool isDevice(const std::string& part, bool utf8) {
    size_t n = part.find('.');
    std::string base = part.substr(0, n);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == name) return true;
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    std::string digit = base.substr(3);
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    for (std::string superscript : {"\xB9", "\xB2", "\xB3"})
        if (digit == (utf8 ? "\xC2" + superscript : superscript)) return true;
    return false;
}

// A component that names a child of the folder it is in, and nothing else.
bool isPlainComponent(const std::string& part, bool utf8) {
    if (part == "." || part == "..") return false;
    for (unsigned char c : part)
        if (c < 0x20 || c == ':') return false;
    char last = part.back();
    if (last == '.' || last == ' ') return false;
    return !isDevice(part, utf8);
}

}  // namespace

bool pathStaysInside(const char* path, const char* folder, bool utf8) {
    std::string p = backslashes(path), f = backslashes(folder);
    trimTrailing(&p);
    trimTrailing(&f);
    if (p.empty()) return false;
    // The folder itself and its ancestors: the engine makes those it lacks.
    if (f == p || (f.size() > p.size() && f.compare(0, p.size(), p) == 0 &&
                   (f[p.size()] == '\\' || p.back() == '\\')))
        return true;
    // What every path inside starts with.
    std::string prefix = f.empty() || f.back() == '\\' ? f : f + "\\";
    if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = p.substr(prefix.size());
    if (prefix.empty() && rest[0] == '\\') return false;  // the root of the current drive
    bool any = false;
    size_t at = 0;
    while (at <= rest.size()) {
        size_t end = rest.find('\\', at);
        if (end == std::string::npos) end = rest.size();
        if (end > at) {
            if (!isPlainComponent(rest.substr(at, end - at), utf8)) return false;
            any = true;
        }
        at = end + 1;
    }
    return any;
}

// ---------------------------------------------------------------------------
// The memory file system.

namespace memfs {

void (*on_output_closed)(uint32_t crc, uint64_t size);

namespace {

struct Node {
    bool folder;
    std::shared_ptr<const std::string> data;  // readable files; null for outputs and folders
};

struct Handle {
    bool output;
    std::shared_ptr<const std::string> data;
    int64_t pos;
    uint32_t crc;
    uint64_t size;
};

std::map<std::string, Node> nodes;
std::map<PlatFile, Handle> handles;
PlatFile next_handle = 1;
std::string label;
bool has_label;
std::string guard;
bool guarded;

// The lookup key: "\" separators, ASCII lower case (Windows names have no
// case), no doubled or trailing separator except a leading "\\".
std::string key(const char* path) {
    std::string s;
    for (const char* p = path; *p; p++) {
        char c = isSeparator(*p) ? '\\' : *p;
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c == '\\' && !s.empty() && s.back() == '\\' && s.size() > 1) continue;
        s += c;
    }
    while (s.size() > 2 && s.back() == '\\') s.pop_back();
    return s;
}

unsigned driveOf(char letter) {
    char l = (char)(letter & ~0x20);
    if (l == 'A') return PLAT_DRIVE_REMOVABLE;
    if (l == 'C' || l == 'D') return PLAT_DRIVE_FIXED;
    return PLAT_DRIVE_NO_ROOT;
}

// A place that exists without being made: the current folder, a drive that
// is there, a server or share.
bool isRoot(const std::string& k) {
    if (k.empty() || k == "\\") return true;  // the current folder, the current drive's root
    if (k.size() <= 3 && k.size() >= 2 && k[1] == ':' && (k.size() == 2 || k[2] == '\\'))
        return driveOf(k[0]) > PLAT_DRIVE_NO_ROOT;
    if (k.compare(0, 2, "\\\\") == 0) {
        size_t parts = 0;
        for (size_t i = 2; i < k.size(); i++) parts += k[i] == '\\';
        return parts <= 1;
    }
    return false;
}

std::string parentOf(const std::string& k) {
    size_t cut = k.rfind('\\');
    if (cut == std::string::npos) return k.size() >= 2 && k[1] == ':' ? k.substr(0, 2) : "";
    if (cut == 2 && k[1] == ':') return k.substr(0, 2);
    return k.substr(0, cut);
}

bool isFolder(const std::string& k) {
    if (isRoot(k)) return true;
    auto it = nodes.find(k);
    return it != nodes.end() && it->second.folder;
}

bool exists(const std::string& k) { return isRoot(k) || nodes.count(k) != 0; }

// Names as Windows NT takes them: one with the UTF-8 flag stays UTF-8 (what
// is no UTF-8 in it becomes '_'), and while it is handled the file calls take
// UTF-8 paths, which must then be well-formed.
bool utf8_paths;

bool wellFormed(const char* text) {
    const uint8_t* p = (const uint8_t*)text;
    const uint8_t* end = p + strlen(text);
    while (p < end) {
        unsigned length;
        if (utf8Decode(p, end, &length) == UTF8_INVALID) return false;
        p += length;
    }
    return true;
}

bool memConvertText(const char* text, char* out, uint32_t size, bool to_utf8);

void checkInside(const char* what, const char* path) {
    if (utf8_paths && !wellFormed(path)) fuzzFail("a UTF-8 path that is not UTF-8", path);
    // A UTF-8 path holds the unzip folder in UTF-8 too.
    std::string folder = guard;
    if (utf8_paths) {
        std::vector<char> converted(guard.size() * 2 + 1);
        memConvertText(guard.c_str(), converted.data(), (uint32_t)converted.size(), true);
        folder = converted.data();
    }
    if (guarded && !pathStaysInside(path, folder.c_str(), utf8_paths))
        fuzzFail("made outside the unzip folder", std::string(what) + " \"" + path + "\" with unzip folder \"" +
                                                      folder + "\"");
}

void* memAlloc(size_t size) { return calloc(1, size ? size : 1); }
void memRelease(void* block) { free(block); }

PlatFile memOpenRead(const char* path, int) {
    auto it = nodes.find(key(path));
    if (it == nodes.end() || !it->second.data) return 0;
    PlatFile h = next_handle++;
    handles[h] = Handle{false, it->second.data, 0, 0, 0};
    return h;
}

PlatFile memCreate(const char* path) {
    checkInside("file", path);
    std::string k = key(path);
    if (k.empty() || isRoot(k) || !isFolder(parentOf(k))) return 0;
    auto it = nodes.find(k);
    // A folder cannot be opened as a file; the archive is open and denies writing.
    if (it != nodes.end() && (it->second.folder || it->second.data)) return 0;
    nodes[k] = Node{false, nullptr};
    PlatFile h = next_handle++;
    handles[h] = Handle{true, nullptr, 0, (uint32_t)crc32(0L, Z_NULL, 0), 0};
    return h;
}

Handle* find(PlatFile file) {
    auto it = handles.find(file);
    if (it == handles.end()) fuzzFail("use of a handle that is not open");
    return &it->second;
}

int32_t memRead(PlatFile file, void* buffer, uint32_t count) {
    Handle* h = find(file);
    if (h->output) return -1;
    int64_t size = (int64_t)h->data->size();
    int64_t n = h->pos < size ? size - h->pos : 0;
    if (n > count) n = count;
    if (n) memcpy(buffer, h->data->data() + h->pos, (size_t)n);
    h->pos += n;
    return (int32_t)n;
}

int32_t memWrite(PlatFile file, const void* buffer, uint32_t count) {
    Handle* h = find(file);
    if (!h->output) return -1;
    FUZZ_CHECK(count <= 2048, "a write of " + std::to_string(count) + " bytes");
    h->crc = (uint32_t)crc32(h->crc, (const Bytef*)buffer, count);
    h->size += count;
    return (int32_t)count;
}

int64_t memSeek(PlatFile file, int64_t offset, int origin) {
    Handle* h = find(file);
    int64_t base = origin == PLAT_SEEK_CUR ? h->pos : origin == PLAT_SEEK_END ? (int64_t)h->size : 0;
    if (origin == PLAT_SEEK_END && h->data) base = (int64_t)h->data->size();
    int64_t at = base + offset;
    if (at < 0) return -1;
    h->pos = at;
    return at;
}

void memClose(PlatFile file) {
    Handle h = *find(file);
    handles.erase(file);
    if (h.output && on_output_closed) on_output_closed(h.crc, h.size);
}

bool memFindFile(const char* path, bool* is_folder, char* long_name) {
    std::string k = key(path);
    if (!*path || !exists(k)) return false;
    if (is_folder) *is_folder = isFolder(k);
    if (long_name) {
        const char* base = path;
        for (const char* p = path; *p; p++)
            if (isSeparator(*p) && p[1]) base = p + 1;
        textCopy(long_name, 261, base);
    }
    return true;
}

bool memCreateFolder(const char* path) {
    checkInside("folder", path);
    std::string k = key(path);
    if (exists(k) || !isFolder(parentOf(k))) return false;
    nodes[k] = Node{true, nullptr};
    return true;
}

unsigned memDriveType(const char* root) { return root[1] == ':' ? driveOf(root[0]) : (unsigned)PLAT_DRIVE_NO_ROOT; }

bool memVolumeLabel(const char* drive, char* text, unsigned size) {
    if ((drive[0] & ~0x20) != 'A' || !has_label || size == 0) return false;
    textCopy(text, size, label.c_str());
    return true;
}

void memSetFileTime(PlatFile file, uint16_t, uint16_t) { FUZZ_CHECK(find(file)->output, ""); }

void memExit(int) { fuzzFail("the process ended: an abort found no guard"); }

void memOemToAnsi(char*, uint32_t) {}

bool memFinish(PlatFile) { return true; }

int memEntryName(char* name, uint32_t, bool utf8) {
    bool ascii = true;
    for (const char* p = name; *p; p++)
        if ((unsigned char)*p >= 0x80) ascii = false;
    if (!utf8 || ascii) return PLAT_NAME_NATIVE;
    utf8Repair(name);
    return PLAT_NAME_UTF8;
}

bool memUtf8Paths(bool on) {
    utf8_paths = on;
    return true;
}

// The ANSI code page here is Latin-1: every byte is the character of its value.
bool memConvertText(const char* text, char* out, uint32_t size, bool to_utf8) {
    return fake::latin1ConvertText(text, out, size, to_utf8);
}

}  // namespace

void install() {
    platform = PlatformApi{memAlloc,       memRelease,      memOpenRead,  memCreate,
                           memRead,        memWrite,        memSeek,      memClose,
                           memFindFile,    memCreateFolder, memDriveType, memVolumeLabel,
                           memSetFileTime, memExit,         memOemToAnsi,
                           memFinish,      memEntryName,    memUtf8Paths,
                           memConvertText, nullptr,         nullptr,      nullptr,
                           nullptr,        false};
    utf8_paths = false;
}

void reset() {
    nodes.clear();
    handles.clear();
    next_handle = 1;
    has_label = false;
    guarded = false;
    on_output_closed = nullptr;
}

void putFile(const std::string& path, std::shared_ptr<const std::string> bytes) {
    nodes[key(path.c_str())] = Node{false, std::move(bytes)};
}

void removeFile(const std::string& path) { nodes.erase(key(path.c_str())); }

void setLabel(const char* text) {
    has_label = text != nullptr;
    label = text ? text : "";
}

void guardFolder(const char* folder) {
    guard = folder;
    guarded = true;
}

size_t openInputs() {
    size_t n = 0;
    for (const auto& h : handles) n += !h.second.output;
    return n;
}

size_t openOutputs() { return handles.size() - openInputs(); }

}  // namespace memfs

// ---------------------------------------------------------------------------
// Messages.

namespace {

std::vector<std::string> failure_formats;

// Matches text against a format whose placeholders (%s, %d, %08lx...) stand
// for any text.
bool matchesFormat(const char* format, const char* text) {
    if (!*format) return !*text;
    if (*format == '%' && format[1] != '%') {
        const char* f = format + 1;
        while (*f == '0' || (*f >= '1' && *f <= '9') || *f == 'l') f++;
        if (!*f) return false;
        for (const char* t = text;; t++) {
            if (matchesFormat(f + 1, t)) return true;
            if (!*t) return false;
        }
    }
    if (*format == '%') format++;
    return *format == *text && matchesFormat(format + 1, text + 1);
}

}  // namespace

bool isKnownFailure(const char* text) {
    for (const std::string& f : failure_formats)
        if (matchesFormat(f.c_str(), text)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// The front end.

FuzzUi fuzz_ui;

void FuzzUi::start(const uint8_t* tape, size_t tape_size, int disk_count, void (*insert_disk)(int)) {
    *this = FuzzUi();
    tape_ = tape;
    tape_size_ = tape_size;
    disk_count_ = disk_count;
    insert_disk_ = insert_disk;
}

// The next answer byte; go_on when the tape is empty.
uint8_t FuzzUi::next(uint8_t go_on) { return tape_size_ ? tape_[at_++ % tape_size_] : go_on; }

void FuzzUi::seen() {
    if (crc_mismatch) fuzzFail("an output file with the wrong CRC was not reported");
}

// VSFX_FUZZ_TRACE=1 prints what each run did (to look at a seed or a crash).
static bool tracing() {
    static int on = -1;
    if (on < 0) on = getenv("VSFX_FUZZ_TRACE") != nullptr;
    return on != 0;
}

void FuzzUi::reportFatal(const char* text) {
    if (tracing()) fprintf(stderr, "  fatal: %s\n", text);
    FUZZ_CHECK(own_texts || isKnownFailure(text), text);
    FUZZ_CHECK(fatal_count == 0, text);
    FUZZ_CHECK(textLength(text) < MESSAGE_TEXT_SIZE, text);
    // A file whose CRC differs is reported as such, or as damaged data (a
    // stream that was refused, or whose descriptor was never reached, or an
    // AES entry whose code, judged first, failed).
    bool crc_message = matchesFormat(getMessage(MSG_BAD_CRC), text);
    bool damaged_message =
        matchesFormat(getMessage(MSG_DAMAGED_DATA), text) || matchesFormat(getMessage(MSG_BAD_CODE), text);
    FUZZ_CHECK(crc_mismatch ? crc_message || damaged_message : !crc_message, text);
    crc_mismatch = false;
    fatal_count++;
}

int FuzzUi::confirmOverwrite(const char* path) {
    seen();
    if (tracing()) fprintf(stderr, "  overwrite? %s\n", path);
    if (overLimit()) return escaped = true, UI_CANCEL;
    switch (next(0) % 3) {
        case 1: return UI_NO;
        case 2: return escaped = true, UI_CANCEL;
        default: return UI_YES;
    }
}

bool FuzzUi::confirmDiskChange(uint16_t disk, const char* drive) {
    seen();
    if (tracing()) fprintf(stderr, "  insert disk %u?\n", disk);
    FUZZ_CHECK(disk_count_ > 0 && textEqual(drive, "A:"), drive);
    if (overLimit()) return escaped = true, false;
    uint8_t b = next(1);
    switch (b % 4) {
        case 0: return escaped = true, false;
        case 1: insert_disk_(disk ? disk : disk_count_); break;
        case 2: insert_disk_((b >> 2) % (disk_count_ + 1)); break;  // 0: an empty drive
        default: insert_disk_(disk ? disk : disk_count_); break;
    }
    return true;
}

int FuzzUi::retryDiskLabel(uint16_t disk) {
    seen();
    FUZZ_CHECK(disk_count_ > 0, "");
    if (overLimit()) return escaped = true, UI_ABORT;
    switch (next(1) % 4) {
        case 0: return escaped = true, UI_ABORT;
        case 2: return UI_RETRY;
        case 3: return UI_IGNORE;
        default: insert_disk_(disk ? disk : disk_count_); return UI_RETRY;
    }
}

bool FuzzUi::pollAbort() {
    seen();
    if (next(0) % 32 == 31) return escaped = true;
    return false;
}

void FuzzUi::setProgress(uint16_t) { seen(); }

void FuzzUi::showEntryName(const char* text) {
    seen();
    FUZZ_CHECK(textLength(text) < MESSAGE_TEXT_SIZE, "");
}

void FuzzUi::setBusy(bool on) {
    seen();
    FUZZ_CHECK(on != busy_, "setBusy twice alike");
    busy_ = on;
    busy_calls++;
}

void FuzzUi::finish(int rc) {
    if (tracing()) fprintf(stderr, "  run ended with %d, files %u\n", rc, session.files_done);
    seen();
    FUZZ_CHECK(busy_calls == 2 && !busy_, "");
    FUZZ_CHECK(!session.in_progress && session.output_file == 0, "");
    FUZZ_CHECK(memfs::openOutputs() == 0, "an output file left open");
    FUZZ_CHECK(memfs::openInputs() == (session.archive_file ? 1u : 0u), "an archive handle lost");
    switch (rc) {
        case 0: FUZZ_CHECK(fatal_count == 0 && !escaped, ""); break;
        // Every answer that ends a run gives it up: the run was cancelled.
        case ABORT_CANCEL: FUZZ_CHECK(escaped && fatal_count == 0, ""); break;
        case ABORT_FATAL: FUZZ_CHECK(fatal_count == 1 && !escaped, ""); break;
        default: fuzzFail("runUnzip returned", std::to_string(rc));
    }
}

// ---------------------------------------------------------------------------
// The engine's buffers.

namespace {

char* message_buffer;
uint8_t* in_buffer;
uint8_t* stage_buffer;
uint8_t* window;

void outputClosed(uint32_t crc, uint64_t) {
    // A file closed on the way out of an aborted run is partial by nature.
    if (fuzz_ui.fatal_count || fuzz_ui.escaped) return;
    // AE-2 stores no CRC: its code alone checks the data.
    if (session.aes_version == AES_VERSION_AE2) return;
    if (crc != session.local_header.crc32) fuzz_ui.crc_mismatch = true;
}

}  // namespace

void setUpEngine() {
    if (window) return;
    buildCrc32Table();
    assembleSignatures();
    memfs::install();
    unzip_ui = &fuzz_ui;
    // Exact sizes, so that the sanitizer sees a step past any of them.
    message_buffer = (char*)calloc(1, MESSAGE_TEXT_SIZE);
    in_buffer = (uint8_t*)calloc(1, IN_BUFFER_SIZE);
    stage_buffer = (uint8_t*)calloc(1, STAGE_BUFFER_SIZE);
    window = (uint8_t*)calloc(1, WINDOW_BUFFER_SIZE);
    resetEngine();
    AbortGuard guard;
    if (ABORT_GUARD_ARM(guard)) fuzzFail("the resource store did not load");
    loadResourceStore();
    abortGuardDisarm(&guard);

    // The oracle itself, on the cases that matter most.
    const struct {
        const char* path;
        const char* folder;
        bool inside;
    } oracle[] = {
        {"D:\\out\\a\\b.txt", "D:\\out", true},  {"D:\\out", "D:\\out\\", true},
        {"D:", "D:\\out", true},                 {"D:\\outer\\a", "D:\\out", false},
        {"D:\\out\\..\\a", "D:\\out", false},  {"D:\\out\\a\\con.txt", "D:\\out", false},
        {"D:\\out\\a.", "D:\\out", false},       {"D:\\out\\D:", "D:\\out", false},
        {"x\\y", "", true},                      {"\\x", "", false},
        {"\\data", "/", true},                   {"D:\\x", "D:\\", true},
        {"/", "/", true},                          {"\\", "\\out", true},
        {"D:\\out\\COM0", "D:\\out", false},     {"D:\\out\\lpt\xB3.log", "D:\\out", false},
        {"D:\\out\\conin$", "D:\\out", false},   {"D:\\out\\COM10", "D:\\out", true},
    };
    for (const auto& c : oracle)
        FUZZ_CHECK(pathStaysInside(c.path, c.folder, false) == c.inside, std::string(c.path) + " in " + c.folder);
    FUZZ_CHECK(!pathStaysInside("D:\\out\\COM\xC2\xB9.txt", "D:\\out", true), "COM, superscript one, in UTF-8");

    failure_formats.push_back(HEADER_CORRUPT_TEXT);
    const MessageId ids[] = {MSG_NO_PASSWORD, MSG_WRONG_PASSWORD, MSG_CANT_CREATE, MSG_BAD_METHOD,
                             MSG_BAD_CRC,     MSG_BAD_HEADER,     MSG_CANT_CREATE_FOLDER, MSG_WRITE_ERROR,
                             MSG_IO_ERROR,    MSG_DAMAGED,        MSG_BAD_DRIVE,  MSG_NAME_TOO_LONG,
                             MSG_UNSAFE_NAME, MSG_DAMAGED_DATA,   MSG_NO_SIZES, MSG_BAD_CODE};
    for (MessageId id : ids) failure_formats.push_back(getMessage(id));
    failure_formats.push_back(std::string(getMessage(MSG_READ_ERROR)) + " <%d>");
}

void resetEngine() {
    memfs::reset();
    memfs::on_output_closed = outputClosed;
    session = UnzipSession();
    session.current_disk = 1;
    session.message_text = message_buffer;
    archive_input = ArchiveInput();
    archive_input.in_buffer = in_buffer;
    output_stage = OutputStage();
    output_stage.stage_buffer = stage_buffer;
    output_stage.out_cursor = stage_buffer;
    inflater = Inflater();
    inflater.window = window;
    // The same input must run the same way every time.
    memset(window, 0, WINDOW_BUFFER_SIZE);
    sfx_config = SfxConfig();
    own_path[0] = 0;
}

void tidyEngine() {
    if (session.archive_file) platform.close(session.archive_file);
    if (session.output_file) platform.close(session.output_file);
    session.archive_file = session.output_file = 0;
    free(session.password);
    session.password = nullptr;
}
