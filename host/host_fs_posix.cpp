#include "host/host_fs.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/file_io.h"

namespace {

// Why stat failed, in words: a link whose target is gone says so, since
// "No such file or directory" for a name the user sees listed misleads.
[[noreturn]] void failStat(const std::string& path) {
    int saved = errno;
    struct stat link;
    if ((saved == ENOENT || saved == ELOOP) && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char target[PATH_MAX + 1];
        ssize_t n = readlink(path.c_str(), target, PATH_MAX);
        std::string to = n > 0 ? std::string(target, (size_t)n) : std::string("?");
        if (saved == ELOOP) fail("cannot read " + path + ": a symbolic link that leads round in a circle (" + to + ")");
        fail("cannot read " + path + ": a symbolic link to " + to + ", which does not exist");
    }
    errno = saved;
    failErrno("cannot read " + path);
}

}  // namespace

HostFileInfo hostFileInfo(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) failStat(path);
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        fail("cannot store " + path + ": not a regular file or folder");
    HostFileInfo info;
    info.folder = S_ISDIR(st.st_mode);
    info.unix_mode = (uint32_t)st.st_mode;
    info.mtime = (int64_t)st.st_mtime;
    info.size = info.folder ? 0 : (uint64_t)st.st_size;
    info.volume = (uint64_t)st.st_dev;
    info.index = (uint64_t)st.st_ino;
    return info;
}

bool pathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string comparablePath(const std::string& path) {
    std::string whole = path;
    if (path.empty() || path[0] != '/') {
        static std::string current;
        if (current.empty()) {
            char buffer[PATH_MAX + 1];
            if (!getcwd(buffer, sizeof buffer)) failErrno("cannot find the current folder");
            current = buffer;
        }
        whole = current + "/" + path;
    }
    std::vector<std::string> parts;
    for (size_t at = 0; at < whole.size();) {
        size_t end = whole.find('/', at);
        if (end == std::string::npos) end = whole.size();
        std::string part = whole.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string plain;
    for (const std::string& part : parts) plain += "/" + part;
    return plain.empty() ? "/" : plain;
}

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) failErrno("cannot read folder " + folder);
    while (struct dirent* d = readdir(dir)) {
        if (strcmp(d->d_name, ".") && strcmp(d->d_name, "..")) names.push_back(d->d_name);
    }
    closedir(dir);
    return names;
}

std::vector<std::string> expandWildcards(const std::string& operand) { return {operand}; }

std::string childPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

uint64_t largestFileOnVolume(const std::string& path) {
    const long fat_magic = 0x4d44;  // MSDOS_SUPER_MAGIC: FAT12, FAT16 and FAT32 (exFAT has another)
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct statfs st;
    if (statfs(folder.c_str(), &st) != 0) return UINT64_MAX;
    return (long)st.f_type == fat_magic ? 0xFFFFFFFFull : UINT64_MAX;
}

void systemRandomBytes(uint8_t* out, size_t count) {
    while (count) {
        ssize_t n = getrandom(out, count, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            failErrno("no random bytes for the encryption headers");
        }
        out += n;
        count -= (size_t)n;
    }
}

std::string installedStub() {
    char self[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
    if (n <= 0) failErrno("cannot find the vsfx program's folder; name the stub with --stub");
    self[n] = 0;
    std::string bin = folderName(self);
    std::string beside = bin + "/vsfx-stub-x86.exe";
    std::string shared = folderName(bin) + "/share/vsfx/vsfx-stub-x86.exe";
    struct stat st;
    if (stat(beside.c_str(), &st) == 0) return beside;
    if (stat(shared.c_str(), &st) == 0) return shared;
    fail("no stub beside the vsfx program (" + beside + ") nor installed (" + shared + "); name one with --stub");
}
