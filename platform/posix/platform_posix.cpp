// The POSIX side of the seam: our small stand-in for the Windows calls the
// engine names, so that the host runner and the tests see what the stub sees.
//
// - Paths are Windows paths: "\" and "/" both separate, and "\" becomes "/".
// - A drive letter goes through the drive map: the environment variable
//   VSFX_DRIVE_<LETTER> names the host folder of that drive. No variable, no
//   drive. Re-pointing a variable changes the disk in the drive.
// - A drive's volume label is the text of ".windows-label" in its folder (as
//   Wine keeps it), without a trailing line break.
// - A name that does not exist as spelled is looked up without regard to case,
//   component by component, as Windows would find it.
// - DOS date and time are local time, converted with the host's time zone.
// - Relative paths are relative to the current folder.
// - Host paths are UTF-8: entry names without the UTF-8 flag are decoded
//   from the code page of the Windows machine the host acts as.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "platform/posix/code_pages.h"
#include "platform/posix/process_posix.h"

namespace {

// Handles are descriptors plus one, so that no open file is ever 0.
int fd(PlatFile file) { return (int)file - 1; }
PlatFile handle(int f) { return f < 0 ? 0 : f + 1; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The host folder of a drive letter, or null when the drive does not exist.
const char* driveFolder(char letter) {
    if (!isLetter(letter)) return nullptr;
    char name[] = "VSFX_DRIVE_?";
    name[11] = (char)(letter & ~0x20);
    const char* folder = getenv(name);
    return folder && *folder ? folder : nullptr;
}

// --- Names -----------------------------------------------------------------
//
// A path is first tried as spelled (one call); only when that fails are its
// components matched without regard to case, from the deepest folder that
// exists as spelled. Folder listings are cached: an extraction creates many
// files in one folder, and reading the folder again for each would cost n^2.
// A cached listing stays valid while the folder's identity and change times
// are those seen when it was read; our own creations are added to it. (A
// change by another process within the same tick of the file system's clock
// as the one before it goes unseen until the folder changes again.)

struct Stamp {
    dev_t dev;
    ino_t ino;
    struct timespec mtime, ctime;
};

Stamp stampOf(const struct stat& st) { return Stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim}; }

bool sameStamp(const Stamp& a, const Stamp& b) {
    return a.dev == b.dev && a.ino == b.ino && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
           a.ctime.tv_nsec == b.ctime.tv_nsec;
}

std::string foldCase(const char* name, size_t length) {
    std::string key(name, length);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
    return key;
}

struct Listing {
    Stamp stamp;
    std::unordered_map<std::string, std::string> names;  // folded name -> first name on disk
};

std::unordered_map<std::string, Listing>& listings() {
    static std::unordered_map<std::string, Listing> cache;
    return cache;
}

const char* folderArg(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

// The listing of folder (whose stat the caller has), read again when stale.
const Listing* listingOf(const std::string& folder, const struct stat& st) {
    auto& cache = listings();
    auto it = cache.find(folder);
    Stamp now = stampOf(st);
    if (it != cache.end() && sameStamp(it->second.stamp, now)) return &it->second;
    DIR* dir = opendir(folderArg(folder));
    if (!dir) {
        if (it != cache.end()) cache.erase(it);
        return nullptr;
    }
    Listing fresh;
    fresh.stamp = now;
    while (struct dirent* e = readdir(dir)) {
        size_t n = strlen(e->d_name);
        fresh.names.emplace(foldCase(e->d_name, n), std::string(e->d_name, n));
    }
    closedir(dir);
    Listing& slot = cache[folder];
    slot = std::move(fresh);
    return &slot;
}

// The entry of folder whose name equals name without regard to ASCII case.
bool findWithoutCase(const std::string& folder, const struct stat& st, const char* name, size_t length,
                     std::string* found) {
    const Listing* listing = listingOf(folder, st);
    if (!listing) return false;
    auto it = listing->names.find(foldCase(name, length));
    if (it == listing->names.end()) return false;
    *found = it->second;
    return true;
}

// After we made name in the folder of host path path: a cached listing that
// was current just before takes the new name and the folder's new times.
void noteCreated(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto& cache = listings();
    auto it = cache.find(folder);
    if (it == cache.end()) return;
    struct stat st;
    if (name.empty() || stat(folderArg(folder), &st) != 0) {
        cache.erase(it);
        return;
    }
    it->second.names.emplace(foldCase(name.data(), name.size()), name);
    it->second.stamp = stampOf(st);
}

struct HostPath {
    std::string path;
    bool exists;      // path names something (st holds its stat)
    struct stat st;
};

// Turns a Windows path into a host path. False when it names a drive that
// does not exist. Components that exist only in another case take the case
// found on disk; the rest stay as given (a file about to be created).
bool hostPath(const char* path, HostPath* out) {
    std::string& result = out->path;
    result.clear();
    out->exists = false;
    const char* rest = path;
    if (isLetter(path[0]) && path[1] == ':') {
        const char* folder = driveFolder(path[0]);
        if (!folder) return false;
        result = folder;
        while (result.size() > 1 && result.back() == '/') result.pop_back();
        rest = path + 2;
        if (!isSeparator(*rest)) result += '/';  // "A:name" is relative to the drive's root here
    }
    // The path as spelled, with the start and end of each component. A name
    // found in another case has the same length, so the offsets hold.
    size_t spans[256][2];
    size_t count = 0;
    bool too_deep = false;
    while (*rest) {
        if (isSeparator(*rest)) {
            if (result.empty() || result.back() != '/') result += '/';
            rest++;
            continue;
        }
        const char* end = rest;
        while (*end && !isSeparator(*end)) end++;
        if (count < 256) {
            spans[count][0] = result.size();
            spans[count][1] = result.size() + (size_t)(end - rest);
            count++;
        } else {
            too_deep = true;
        }
        result.append(rest, end);
        rest = end;
    }
    if (stat(result.c_str(), &out->st) == 0) {
        out->exists = true;
        return true;
    }
    if (count == 0 || too_deep) return true;

    // The deepest folder that exists as spelled (the base always counts).
    struct stat folder_st;
    size_t i = count - 1;
    bool have_folder = false;
    while (i > 0) {
        std::string prefix = result.substr(0, spans[i - 1][1]);
        if (stat(prefix.c_str(), &folder_st) == 0) {
            have_folder = true;
            break;
        }
        i--;
    }
    // Walk on from there, matching each component without regard to case
    // when the exact spelling is not there. The first is known not to be.
    bool known_missing = true;
    for (; i < count; i++) {
        size_t begin = spans[i][0], end = spans[i][1];
        std::string folder = result.substr(0, begin);
        std::string part = result.substr(begin, end - begin);
        if (part == "." || part == "..") {
            have_folder = known_missing = false;
            continue;
        }
        // The folder's own stat, for the listing's stamp.
        if (!have_folder && stat(folderArg(folder), &folder_st) != 0) return true;
        std::string candidate = result.substr(0, end);
        struct stat st;
        if (!known_missing && stat(candidate.c_str(), &st) == 0) {
            folder_st = st;
            continue;
        }
        known_missing = false;
        std::string found;
        if (!findWithoutCase(folder, folder_st, part.data(), part.size(), &found))
            return true;  // nothing below a missing component can exist
        result.replace(begin, found.size(), found);
        if (i + 1 < count) {
            have_folder = stat(result.substr(0, end).c_str(), &folder_st) == 0;
            if (!have_folder) return true;
        }
    }
    // Every component was found: the whole path exists.
    out->exists = stat(result.c_str(), &out->st) == 0;
    return true;
}

// --- Files -----------------------------------------------------------------
//
// The engine moves 2048 bytes per call. Below the seam, reads are served from
// a larger read-ahead buffer and writes to created files gather in a
// write-behind buffer; counts, positions and failures stay as the direct
// calls would give them, and finish() reports a write-behind that failed.

const size_t FILE_BUFFER = 256 * 1024;

struct FileState {
    char* buffer;      // FILE_BUFFER bytes, kept for the next file on this descriptor
    bool writing;      // opened by create: the buffer holds pending writes
    bool failed;       // a pending write could not be written
    int64_t base;      // reading: file offset of buffer[0]
    uint32_t length;   // bytes in the buffer (read-ahead or pending)
    uint32_t cursor;   // reading: next byte to hand out
};

// One state per descriptor; the buffers are kept for reuse and released
// with the table when the program ends.
struct StateTable {
    std::vector<FileState> states;
    ~StateTable() {
        for (FileState& s : states) free(s.buffer);
    }
};

std::vector<FileState>& states() {
    static StateTable table;
    return table.states;
}

FileState* stateOf(PlatFile file) {
    int f = fd(file);
    auto& table = states();
    if (f < 0 || (size_t)f >= table.size()) return nullptr;
    return &table[(size_t)f];
}

PlatFile track(int f, bool writing) {
    if (f < 0) return 0;
    auto& table = states();
    if ((size_t)f >= table.size()) table.resize((size_t)f + 1, FileState{nullptr, false, false, 0, 0, 0});
    FileState& s = table[(size_t)f];
    s.writing = writing;
    s.failed = false;
    s.base = 0;
    s.length = 0;
    s.cursor = 0;
    return handle(f);
}

bool writeAll(int f, const char* data, size_t count, size_t* written) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(f, data + done, count - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    if (written) *written = done;
    return done == count;
}

// Writes what is pending. A failure is remembered for finish().
bool flushPending(PlatFile file, FileState* s) {
    if (!s || !s->writing || s->length == 0) return !(s && s->failed);
    bool ok = writeAll(fd(file), s->buffer, s->length, nullptr);
    s->length = 0;
    if (!ok) s->failed = true;
    return ok;
}

void* posixAlloc(size_t size) { return calloc(1, size ? size : 1); }
void posixRelease(void* block) { free(block); }

PlatFile posixOpenRead(const char* path, int) {
    HostPath host;
    if (!hostPath(path, &host)) return 0;
    return track(open(host.path.c_str(), O_RDONLY | O_CLOEXEC), false);
}

PlatFile posixCreate(const char* path) {
    HostPath host;
    if (!hostPath(path, &host)) return 0;
    int f = open(host.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f >= 0 && !host.exists) noteCreated(host.path);
    return track(f, true);
}

int32_t readDirect(int f, char* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(f, buffer + done, count - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int32_t posixRead(PlatFile file, void* buffer, uint32_t count) {
    FileState* s = stateOf(file);
    if (!s) return readDirect(fd(file), (char*)buffer, count);
    if (s->writing) {
        if (!flushPending(file, s)) return -1;
        return readDirect(fd(file), (char*)buffer, count);
    }
    char* to = (char*)buffer;
    uint32_t done = 0;
    while (done < count) {
        if (s->cursor == s->length) {
            s->base += s->length;
            s->cursor = s->length = 0;
            if (count - done >= FILE_BUFFER) {
                int32_t n = readDirect(fd(file), to + done, count - done);
                if (n < 0) return -1;
                s->base += n;
                return (int32_t)(done + (uint32_t)n);
            }
            if (!s->buffer && !(s->buffer = (char*)malloc(FILE_BUFFER))) {
                int32_t n = readDirect(fd(file), to + done, count - done);
                if (n < 0) return -1;
                s->base += n;
                return (int32_t)(done + (uint32_t)n);
            }
            ssize_t n;
            do n = read(fd(file), s->buffer, FILE_BUFFER);
            while (n < 0 && errno == EINTR);
            if (n < 0) return -1;
            if (n == 0) break;
            s->length = (uint32_t)n;
        }
        uint32_t piece = s->length - s->cursor;
        if (piece > count - done) piece = count - done;
        memcpy(to + done, s->buffer + s->cursor, piece);
        s->cursor += piece;
        done += piece;
    }
    return (int32_t)done;
}

int32_t posixWrite(PlatFile file, const void* buffer, uint32_t count) {
    FileState* s = stateOf(file);
    if (s && s->writing && !s->buffer) s->buffer = (char*)malloc(FILE_BUFFER);
    if (!s || !s->writing || !s->buffer) {
        size_t done;
        writeAll(fd(file), (const char*)buffer, count, &done);
        return done ? (int32_t)done : count ? -1 : 0;
    }
    if (count > FILE_BUFFER - s->length) {
        if (!flushPending(file, s)) return -1;
        if (count >= FILE_BUFFER) {
            size_t done;
            if (!writeAll(fd(file), (const char*)buffer, count, &done)) s->failed = true;
            return done ? (int32_t)done : count ? -1 : 0;
        }
    }
    memcpy(s->buffer + s->length, buffer, count);
    s->length += count;
    return (int32_t)count;
}

int64_t posixSeek(PlatFile file, int64_t offset, int origin) {
    FileState* s = stateOf(file);
    if (s && s->writing && !flushPending(file, s)) return -1;
    if (s && !s->writing && s->length) {
        // Within what is buffered the position moves without a call.
        int64_t at = s->base + s->cursor;
        if (origin != PLAT_SEEK_END) {
            int64_t target = origin == PLAT_SEEK_CUR ? at + offset : offset;
            if (target >= s->base && target <= s->base + s->length) {
                s->cursor = (uint32_t)(target - s->base);
                return target;
            }
            if (origin == PLAT_SEEK_CUR) {
                origin = PLAT_SEEK_SET;
                offset = target;
            }
        }
        if (origin == PLAT_SEEK_SET && offset < 0) return -1;
        // The descriptor stands at the end of the buffer; what follows starts afresh.
        int64_t real_at = s->base + s->length;
        s->base = real_at;
        s->cursor = s->length = 0;
        if (origin == PLAT_SEEK_SET && offset == real_at) return real_at;
        int whence = origin == PLAT_SEEK_END ? SEEK_END : SEEK_SET;
        off_t r = lseek(fd(file), (off_t)offset, whence);
        if (r < 0) {
            // A failed seek leaves the position where it was.
            s->base = lseek(fd(file), (off_t)at, SEEK_SET) < 0 ? real_at : at;
            return -1;
        }
        s->base = (int64_t)r;
        return (int64_t)r;
    }
    int whence = origin == PLAT_SEEK_CUR ? SEEK_CUR : origin == PLAT_SEEK_END ? SEEK_END : SEEK_SET;
    off_t r = lseek(fd(file), (off_t)offset, whence);
    if (r < 0) return -1;
    if (s && !s->writing) s->base = (int64_t)r;
    return (int64_t)r;
}

bool posixFinish(PlatFile file) {
    FileState* s = stateOf(file);
    return flushPending(file, s);
}

void posixClose(PlatFile file) {
    FileState* s = stateOf(file);
    flushPending(file, s);
    if (s) s->writing = false, s->length = s->cursor = 0, s->base = 0;
    close(fd(file));
}

bool posixFindFile(const char* path, bool* is_folder, char* long_name) {
    HostPath host;
    if (!*path || !hostPath(path, &host) || !host.exists) return false;
    if (is_folder) *is_folder = S_ISDIR(host.st.st_mode);
    if (long_name) {
        // The found item's own name: the last component as it is on disk.
        std::string& p = host.path;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        size_t slash = p.rfind('/');
        std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
        size_t n = name.size() < 260 ? name.size() : 260;
        name.copy(long_name, n);
        long_name[n] = 0;
    }
    return true;
}

bool posixCreateFolder(const char* path) {
    HostPath host;
    if (!hostPath(path, &host)) return false;
    if (mkdir(host.path.c_str(), 0755) != 0) return false;
    std::string& p = host.path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    noteCreated(p);
    return true;
}

unsigned posixDriveType(const char* root) {
    const char* folder = driveFolder(root[0]);
    if (!folder || root[1] != ':') return PLAT_DRIVE_NO_ROOT;
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return PLAT_DRIVE_NO_ROOT;
    char letter = (char)(root[0] & ~0x20);
    return letter == 'A' || letter == 'B' ? PLAT_DRIVE_REMOVABLE : PLAT_DRIVE_FIXED;
}

bool posixVolumeLabel(const char* drive, char* label, unsigned label_size) {
    if (label_size == 0 || posixDriveType(drive) <= PLAT_DRIVE_NO_ROOT) return false;
    std::string file = std::string(driveFolder(drive[0])) + "/.windows-label";
    std::string text;
    int f = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (f >= 0) {
        char buffer[256];
        ssize_t n;
        while ((n = read(f, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
        close(f);
    }
    // A drive without a label file has an empty label, as on Windows.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t n = text.size() < label_size - 1 ? text.size() : label_size - 1;
    text.copy(label, n);
    label[n] = 0;
    return true;
}

// The time of a DOS date and time, taken as local time; -1 when no such
// time exists.
time_t dosToTime(uint16_t dos_date, uint16_t dos_time) {
    struct tm t = {};
    t.tm_year = 80 + (dos_date >> 9);
    t.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    t.tm_mday = dos_date & 0x1F;
    t.tm_hour = dos_time >> 11;
    t.tm_min = (dos_time >> 5) & 0x3F;
    t.tm_sec = (dos_time & 0x1F) * 2;
    t.tm_isdst = -1;
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 59)
        return (time_t)-1;
    struct tm asked = t;
    time_t when = mktime(&t);
    // A date that does not exist (31 April) is refused, as Windows refuses
    // it: mktime would move it silently into the next month.
    if (when == (time_t)-1 || t.tm_mday != asked.tm_mday || t.tm_mon != asked.tm_mon) return (time_t)-1;
    return when;
}

void posixSetFileTime(PlatFile file, uint16_t dos_date, uint16_t dos_time) {
    // The times go on after the data, which would otherwise move them again.
    flushPending(file, stateOf(file));
    // The files of one archive mostly share a few times, and mktime reads
    // the zone file again on every call: the last conversion is kept, for as
    // long as TZ says the same.
    static bool known = false;
    static uint32_t last_stamp;  // date << 16 | time of last_when
    static std::string last_zone;
    static time_t last_when;
    uint32_t stamp = (uint32_t)dos_date << 16 | dos_time;
    const char* zone = getenv("TZ");
    if (!known || stamp != last_stamp || last_zone != (zone ? zone : "\x01")) {
        known = true;
        last_stamp = stamp;
        last_zone = zone ? zone : "\x01";  // not set: the system's zone
        last_when = dosToTime(dos_date, dos_time);
    }
    if (last_when == (time_t)-1) return;
    struct timespec times[2];
    times[0].tv_sec = last_when;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    futimens(fd(file), times);
}

void posixExit(int code) { _exit(code); }

// The host has no OEM code page; the program's texts are ASCII, which the
// conversion leaves as they are.
void posixOemToAnsi(char*, uint32_t) {}

// Host paths are UTF-8 whatever the entry's flag: a name with the flag stays
// as it is (what is not UTF-8 in it becomes '_'), one without it is read in
// the code page of the Windows machine the host acts as.
int posixEntryName(char* name, uint32_t size, bool utf8) {
    if (utf8) {
        utf8Repair(name);
        return PLAT_NAME_NATIVE;
    }
    bool ascii = true;
    for (const char* p = name; *p; p++)
        if ((unsigned char)*p >= 0x80) ascii = false;
    if (ascii) return PLAT_NAME_NATIVE;
    std::string decoded;
    decodeCodePage(hostCodePage(), name, &decoded);
    if (decoded.size() >= size) return PLAT_NAME_TOO_LONG;
    memcpy(name, decoded.c_str(), decoded.size() + 1);
    return PLAT_NAME_NATIVE;
}

// Host paths are UTF-8 always.
bool posixUtf8Paths(bool) { return true; }

// The host's own text is UTF-8 already, both ways.
bool posixConvertText(const char* text, char* out, uint32_t size, bool) {
    size_t n = strlen(text);
    if (size == 0) return false;
    bool fits = n < size;
    if (!fits) n = size - 1;
    memcpy(out, text, n);
    out[n] = 0;
    return fits;
}

// Open to its owner alone: the host's way of a folder no one else may read
// or plant files in.
bool posixCreatePrivateFolder(const char* path) {
    HostPath host;
    if (!hostPath(path, &host) || mkdir(host.path.c_str(), 0700) != 0) return false;
    noteCreated(host.path);
    return true;
}

// The search is the open folder (a DIR*).
bool posixListFolder(const char* pattern, PlatFile* search, char* name, uint32_t size, bool* is_folder) {
    DIR* dir = (DIR*)*search;
    if (!dir) {
        HostPath host;
        size_t length = strlen(pattern);
        if (length < 2 || !isSeparator(pattern[length - 2]) || pattern[length - 1] != '*') return false;
        if (!hostPath(std::string(pattern, length - 2).c_str(), &host)) return false;
        if (!(dir = opendir(folderArg(host.path)))) return false;
        *search = (PlatFile)dir;
    }
    while (struct dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        // What the listing says, or, where it does not tell, what lstat does
        // (a link to a folder is no folder to go into).
        *is_folder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            *is_folder = fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        size_t n = strlen(e->d_name) < size ? strlen(e->d_name) : size - 1;
        memcpy(name, e->d_name, n);
        name[n] = 0;
        return true;
    }
    closedir(dir);
    *search = 0;
    return false;
}

bool posixRemoveItem(const char* path, bool folder) {
    HostPath host;
    if (!hostPath(path, &host)) return false;
    return (folder ? rmdir(host.path.c_str()) : unlink(host.path.c_str())) == 0;
}

// Nothing here removes files at a restart.
bool posixRemoveAtRestart(const char*) { return false; }

}  // namespace

bool posixHostPath(const char* path, std::string* host) {
    HostPath found;
    if (!hostPath(path, &found)) return false;
    *host = found.path;
    return true;
}

PlatformApi platform = {
    posixAlloc,       posixRelease,      posixOpenRead,  posixCreate,
    posixRead,        posixWrite,        posixSeek,      posixClose,
    posixFindFile,    posixCreateFolder, posixDriveType, posixVolumeLabel,
    posixSetFileTime, posixExit,         posixOemToAnsi, posixFinish,
    posixEntryName,   posixUtf8Paths,    posixConvertText,
    posixCreatePrivateFolder, posixListFolder, posixRemoveItem, posixRemoveAtRestart,
    false,  // a ':' here is part of a name: no Mark of the Web
};
