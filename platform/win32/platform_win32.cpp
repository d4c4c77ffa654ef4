// The Win32 side of the seam.
#include "platform/platform.h"

#include <windows.h>

namespace {

void* winAlloc(size_t size) { return (void*)LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size); }
void winRelease(void* block) {
    if (block) LocalFree((HLOCAL)block);
}

PlatFile fromHandle(HANDLE h) { return h == INVALID_HANDLE_VALUE ? 0 : (PlatFile)h; }

PlatFile winOpenRead(const char* path, int share_mode) {
    DWORD share = share_mode == PLAT_OPEN_DENY_NONE ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    return fromHandle(CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

PlatFile winCreate(const char* path) {
    return fromHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

int32_t winRead(PlatFile file, void* buffer, uint32_t count) {
    DWORD got = 0;
    if (!ReadFile((HANDLE)file, buffer, count, &got, nullptr)) return -1;
    return (int32_t)got;
}

int32_t winWrite(PlatFile file, const void* buffer, uint32_t count) {
    DWORD put = 0;
    if (!WriteFile((HANDLE)file, buffer, count, &put, nullptr)) return -1;
    return (int32_t)put;
}

int64_t winSeek(PlatFile file, int64_t offset, int origin) {
    LONG high = (LONG)(offset >> 32);
    DWORD low = SetFilePointer((HANDLE)file, (LONG)offset, &high, (DWORD)origin);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return ((int64_t)high << 32) | low;
}

void winClose(PlatFile file) { CloseHandle((HANDLE)file); }

bool winFindFile(const char* path, bool* is_folder, char* long_name) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(path, &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    if (is_folder) *is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (long_name) {
        unsigned i = 0;
        for (; found.cFileName[i] && i < 260; i++) long_name[i] = found.cFileName[i];
        long_name[i] = 0;
    }
    return true;
}

bool winCreateFolder(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }
unsigned winDriveType(const char* root) { return GetDriveTypeA(root); }

bool winVolumeLabel(const char* drive, char* label, unsigned label_size) {
    char root[4] = {drive[0], ':', '\\', 0};
    return GetVolumeInformationA(root, label, label_size, nullptr, nullptr, nullptr, nullptr, 0) != 0;
}

// TzSpecificLocalTimeToSystemTime, looked up once: Windows 95 to 2000 lack it.
typedef BOOL(WINAPI* LocalToUtcFn)(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local, SYSTEMTIME* utc);
typedef void (*AnyFunction)();
LocalToUtcFn local_to_utc;
bool local_to_utc_looked_up;

// A local time to UTC with the offset in force on that date, so that a file
// dated in summer keeps its time when it is unzipped in winter. Where the
// system cannot convert for a given date, today's offset has to do.
BOOL localTimeToUtc(const FILETIME* local, FILETIME* utc) {
    if (!local_to_utc_looked_up) {
        local_to_utc_looked_up = true;
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (kernel)
            local_to_utc = (LocalToUtcFn)(AnyFunction)GetProcAddress(kernel, "TzSpecificLocalTimeToSystemTime");
    }
    SYSTEMTIME local_parts, utc_parts;
    if (local_to_utc && FileTimeToSystemTime(local, &local_parts) &&
        local_to_utc(nullptr, &local_parts, &utc_parts) && SystemTimeToFileTime(&utc_parts, utc))
        return TRUE;
    return LocalFileTimeToFileTime(local, utc);
}

void winSetFileTime(PlatFile file, uint16_t dos_date, uint16_t dos_time) {
    FILETIME local, utc;
    // A date the system refuses (31 April) leaves the times as they are.
    if (!DosDateTimeToFileTime(dos_date, dos_time, &local) || !localTimeToUtc(&local, &utc)) return;
    SetFileTime((HANDLE)file, &utc, &utc, &utc);
}

void winExit(int code) { ExitProcess((UINT)code); }

void winOemToAnsi(char* text, uint32_t length) { OemToCharBuffA(text, text, length); }

// Writes go straight to the system here: nothing is held back.
bool winFinish(PlatFile) { return true; }

}  // namespace

PlatformApi platform = {
    winAlloc,      winRelease,      winOpenRead,  winCreate,
    winRead,       winWrite,        winSeek,      winClose,
    winFindFile,   winCreateFolder, winDriveType, winVolumeLabel,
    winSetFileTime, winExit,        winOemToAnsi, winFinish,
};
