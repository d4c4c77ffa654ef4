// The POSIX side of the seam: our small stand-in for the Windows calls the
// engine names.
#include "platform/platform.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Handles are descriptors plus one, so that no open file is ever 0.
int fd(PlatFile file) { return (int)file - 1; }

void* posixAlloc(size_t size) { return calloc(1, size ? size : 1); }
void posixRelease(void* block) { free(block); }

PlatFile posixOpenRead(const char* path, int) {
    int f = open(path, O_RDONLY | O_CLOEXEC);
    return f < 0 ? 0 : f + 1;
}

PlatFile posixCreate(const char* path) {
    int f = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return f < 0 ? 0 : f + 1;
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
    struct stat st;
    if (stat(path, &st) != 0) return false;
    if (is_folder) *is_folder = S_ISDIR(st.st_mode);
    if (long_name) long_name[0] = 0;
    return true;
}

bool posixCreateFolder(const char* path) { return mkdir(path, 0755) == 0; }
unsigned posixDriveType(const char*) { return PLAT_DRIVE_NO_ROOT; }
bool posixVolumeLabel(const char*, char*, unsigned) { return false; }
void posixSetFileTime(PlatFile, uint16_t, uint16_t) {}
void posixExit(int code) { _exit(code); }

}  // namespace

PlatformApi platform = {
    posixAlloc,      posixRelease,      posixOpenRead,  posixCreate,
    posixRead,       posixWrite,        posixSeek,      posixClose,
    posixFindFile,   posixCreateFolder, posixDriveType, posixVolumeLabel,
    posixSetFileTime, posixExit,
};
