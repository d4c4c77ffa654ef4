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
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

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

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name without regard to ASCII case.
bool findWithoutCase(const std::string& folder, const std::string& name, std::string* found) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool ok = false;
    while (struct dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            *found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(dir);
    return ok;
}

// Turns a Windows path into a host path. False when it names a drive that
// does not exist. Components that exist only in another case take the case
// found on disk; the rest stay as given (a file about to be created).
bool hostPath(const char* path, std::string* out) {
    std::string result;
    const char* rest = path;
    if (isLetter(path[0]) && path[1] == ':') {
        const char* folder = driveFolder(path[0]);
        if (!folder) return false;
        result = folder;
        while (result.size() > 1 && result.back() == '/') result.pop_back();
        rest = path + 2;
        if (!isSeparator(*rest)) result += '/';  // "A:name" is relative to the drive's root here
    }
    // Walk the components, matching each without regard to case when the
    // exact spelling is not there.
    bool missing = false;
    while (*rest) {
        if (isSeparator(*rest)) {
            if (result.empty() || result.back() != '/') result += '/';
            rest++;
            continue;
        }
        const char* end = rest;
        while (*end && !isSeparator(*end)) end++;
        std::string part(rest, end);
        std::string candidate = result + part;
        if (!missing && !exists(candidate) && part != "." && part != "..") {
            std::string folder = result;
            std::string found;
            if (findWithoutCase(folder, part, &found))
                candidate = result + found;
            else
                missing = true;  // nothing below a missing component can exist
        }
        result = candidate;
        rest = end;
    }
    *out = result;
    return true;
}

void* posixAlloc(size_t size) { return calloc(1, size ? size : 1); }
void posixRelease(void* block) { free(block); }

PlatFile posixOpenRead(const char* path, int) {
    std::string host;
    if (!hostPath(path, &host)) return 0;
    return handle(open(host.c_str(), O_RDONLY | O_CLOEXEC));
}

PlatFile posixCreate(const char* path) {
    std::string host;
    if (!hostPath(path, &host)) return 0;
    return handle(open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

int32_t posixRead(PlatFile file, void* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(fd(file), (char*)buffer + done, count - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int32_t posixWrite(PlatFile file, const void* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write(fd(file), (const char*)buffer + done, count - done);
        if (n <= 0) return done ? (int32_t)done : -1;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int64_t posixSeek(PlatFile file, int64_t offset, int origin) {
    int whence = origin == PLAT_SEEK_CUR ? SEEK_CUR : origin == PLAT_SEEK_END ? SEEK_END : SEEK_SET;
    off_t r = lseek(fd(file), (off_t)offset, whence);
    return r < 0 ? -1 : (int64_t)r;
}

void posixClose(PlatFile file) { close(fd(file)); }

bool posixFindFile(const char* path, bool* is_folder, char* long_name) {
    std::string host;
    if (!*path || !hostPath(path, &host)) return false;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return false;
    if (is_folder) *is_folder = S_ISDIR(st.st_mode);
    if (long_name) {
        // The found item's own name: the last component as it is on disk.
        while (host.size() > 1 && host.back() == '/') host.pop_back();
        size_t slash = host.rfind('/');
        std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
        size_t n = name.size() < 260 ? name.size() : 260;
        name.copy(long_name, n);
        long_name[n] = 0;
    }
    return true;
}

bool posixCreateFolder(const char* path) {
    std::string host;
    if (!hostPath(path, &host)) return false;
    return mkdir(host.c_str(), 0755) == 0;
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

void posixSetFileTime(PlatFile file, uint16_t dos_date, uint16_t dos_time) {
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
        return;
    struct tm asked = t;
    time_t when = mktime(&t);
    // A date that does not exist (31 April) is refused, as Windows refuses
    // it: mktime would move it silently into the next month.
    if (when == (time_t)-1 || t.tm_mday != asked.tm_mday || t.tm_mon != asked.tm_mon) return;
    struct timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    futimens(fd(file), times);
}

void posixExit(int code) { _exit(code); }

// The host has no OEM code page; the program's texts are ASCII, which the
// conversion leaves as they are.
void posixOemToAnsi(char*, uint32_t) {}

}  // namespace

PlatformApi platform = {
    posixAlloc,       posixRelease,      posixOpenRead,  posixCreate,
    posixRead,        posixWrite,        posixSeek,      posixClose,
    posixFindFile,    posixCreateFolder, posixDriveType, posixVolumeLabel,
    posixSetFileTime, posixExit,         posixOemToAnsi,
};
