#include "host/host_fs.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <wchar.h>

#include <algorithm>

#include "host/file_io.h"
#include "host/win32_text.h"

namespace {

// 100-nanosecond steps from 1601 to 1970.
const int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;

int64_t unixSeconds(FILETIME t) {
    int64_t ticks = (int64_t)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime) - FILETIME_UNIX_EPOCH;
    // Whole seconds, rounded down as a POSIX system reports them.
    return ticks >= 0 ? ticks / 10000000 : -((-ticks + 9999999) / 10000000);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// * and ? as the system matches them, without regard to case.
bool matches(const wchar_t* pattern, const wchar_t* name) {
    if (!*pattern) return !*name;
    if (*pattern == L'*') return matches(pattern + 1, name) || (*name && matches(pattern, name + 1));
    if (!*name) return false;
    if (*pattern != L'?' && CharUpperW((LPWSTR)(ULONG_PTR)(WORD)*pattern) != CharUpperW((LPWSTR)(ULONG_PTR)(WORD)*name))
        return false;
    return matches(pattern + 1, name + 1);
}

}  // namespace

HostFileInfo hostFileInfo(const std::string& path) {
    // Follows links, as stat does; folders open only with backup semantics.
    HANDLE h = CreateFileW(wideText(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A link (symbolic link or junction) whose target is gone is named as such.
        DWORD attributes = GetFileAttributesW(wideText(path).c_str());
        if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) &&
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            fail("cannot read " + path + ": a symbolic link whose target does not exist");
        SetLastError(error);
        failWindows("cannot read " + path);
    }
    BY_HANDLE_FILE_INFORMATION facts;
    bool disk = GetFileType(h) == FILE_TYPE_DISK;
    BOOL ok = disk && GetFileInformationByHandle(h, &facts);
    DWORD error = GetLastError();
    CloseHandle(h);
    if (!disk) fail("cannot store " + path + ": not a regular file or folder");
    if (!ok) {
        SetLastError(error);
        failWindows("cannot read " + path);
    }
    HostFileInfo info;
    info.folder = (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The modes a POSIX system gives new files and folders, so that an
    // archive made here is the one made there from the same files.
    if (info.folder)
        info.unix_mode = 040755;
    else
        info.unix_mode = (facts.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0100444 : 0100644;
    info.mtime = unixSeconds(facts.ftLastWriteTime);
    info.size = info.folder ? 0 : ((uint64_t)facts.nFileSizeHigh << 32) | facts.nFileSizeLow;
    info.volume = facts.dwVolumeSerialNumber;
    info.index = ((uint64_t)facts.nFileIndexHigh << 32) | facts.nFileIndexLow;
    return info;
}

bool pathExists(const std::string& path) {
    return GetFileAttributesW(wideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string comparablePath(const std::string& path) {
    std::wstring name = wideText(path);
    DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring full(n ? n : 1, L'\0');
    n = n ? GetFullPathNameW(name.c_str(), (DWORD)full.size(), &full[0], nullptr) : 0;
    if (n == 0 || n >= full.size()) failWindows("cannot make a full path of " + path);
    full.resize(n);
    CharUpperBuffW(&full[0], n);
    return utf8Text(full);
}

std::vector<std::string> expandWildcards(const std::string& operand) {
    size_t last = operand.find_last_of("\\/:");
    size_t start = last == std::string::npos ? 0 : last + 1;
    if (operand.find_first_of("*?", start) == std::string::npos) return {operand};
    std::string folder = operand.substr(0, start);
    std::wstring pattern = wideText(operand.substr(start));
    std::vector<std::string> found;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(wideText(operand).c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // The system also matches the short 8.3 names; only long ones count.
            if (name != L"." && name != L".." && matches(pattern.c_str(), name.c_str()))
                found.push_back(folder + utf8Text(name));
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    if (found.empty()) fail("no file matches " + operand);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wideText(childPath(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return names;
        failWindows("cannot read folder " + folder);
    }
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(utf8Text(name));
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        SetLastError(error);
        failWindows("cannot read folder " + folder);
    }
    return names;
}

std::string childPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (isSeparator(folder.back()) || folder.back() == ':')) return folder + name;
    return folder + "\\" + name;
}

uint64_t largestFileOnVolume(const std::string& path) {
    std::wstring name = wideText(path);
    wchar_t root[MAX_PATH + 1], system_name[MAX_PATH + 1];
    if (!GetVolumePathNameW(name.c_str(), root, MAX_PATH + 1)) return UINT64_MAX;
    if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, system_name, MAX_PATH + 1))
        return UINT64_MAX;
    // "FAT" and "FAT32"; exFAT, NTFS and ReFS hold larger files.
    return wcscmp(system_name, L"FAT") == 0 || wcscmp(system_name, L"FAT32") == 0 ? 0xFFFFFFFFull : UINT64_MAX;
}

void systemRandomBytes(uint8_t* out, size_t count) {
    while (count) {
        ULONG n = count > 0x10000 ? 0x10000 : (ULONG)count;
        if (BCryptGenRandom(nullptr, out, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            fail("no random bytes for the encryption headers");
        out += n;
        count -= n;
    }
}

std::string installedStub() {
    std::wstring self(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, &self[0], (DWORD)self.size());
    if (n == 0 || n >= self.size()) failWindows("cannot find the vsfx program's folder; name the stub with --stub");
    // Installed on Windows, the stub lies in the program's own folder.
    std::string beside = childPath(folderName(utf8Text(self.data(), n)), "vsfx-stub-x86.exe");
    if (pathExists(beside)) return beside;
    fail("no stub beside the vsfx program (" + beside + "); name one with --stub");
}
