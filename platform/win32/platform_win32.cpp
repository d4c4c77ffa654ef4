// The Win32 side of the seam.
//
// Paths are in the ANSI code page, except while the engine handles an entry
// whose name stays UTF-8 (utf8Paths): then the file calls take UTF-8 and call
// the wide file functions of Windows NT. Windows 95 has those only as stubs
// that fail; it gets such names in its ANSI code page.
#include "platform/platform.h"

#include <windows.h>

#include "base/bytes.h"
#include "base/in_register.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/win32/process_win32.h"

bool utf8ToWide(const char* text, uint16_t* out, unsigned size) {
    const uint8_t* p = (const uint8_t*)text;
    const uint8_t* end = p + textLength(text);
    unsigned n = 0;
    bool fits = true;
    while (p < end) {
        unsigned length;
        int32_t cp = utf8Decode(p, end, &length);
        uint16_t units[2];
        unsigned k = utf16Encode(cp == UTF8_INVALID ? '_' : (uint32_t)cp, units);
        if (n + k >= size) {
            fits = false;
            break;
        }
        for (unsigned i = 0; i < k; i++) out[n++] = units[i];
        p += length;
    }
    out[n] = 0;
    return fits;
}

namespace {

enum {
    WIDE_PATH_SIZE = 270,   // a path of the engine's 264 bytes, in UTF-16 units
    TOKEN_USER_ROOM = 96,   // TOKEN_USER and the longest SID (68 bytes)
    DESCRIPTOR_HEAD = 72,   // the descriptor's 20 bytes, the list's 8, two entries
    DESCRIPTOR_SIZE = 148,  // and the user's entry: 8 bytes and a SID of 68 at most
};

typedef HANDLE(WINAPI* CreateFileWCall)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
typedef HANDLE(WINAPI* FindFirstFileWCall)(LPCWSTR, LPWIN32_FIND_DATAW);
typedef BOOL(WINAPI* FindNextFileWCall)(HANDLE, LPWIN32_FIND_DATAW);
typedef BOOL(WINAPI* PathCall)(LPCWSTR);  // DeleteFileW, RemoveDirectoryW
typedef BOOL(WINAPI* CreateDirectoryWCall)(LPCWSTR, LPSECURITY_ATTRIBUTES);
typedef BOOL(WINAPI* MoveFileExWCall)(LPCWSTR, LPCWSTR, DWORD);

// Looked up at the first UTF-8 name, never imported: the program must still
// load on Windows 95. The first of systemCall's functions.
enum { W_CREATE_FILE, W_FIND_FIRST, W_FIND_NEXT, W_DELETE_FILE, W_REMOVE_FOLDER, W_CREATE_FOLDER, W_MOVE, W_COUNT };
static_assert((int)W_CREATE_FILE == (int)SC_CREATE_FILE_W && (int)W_MOVE == (int)SC_MOVE_FILE_EX_W, "the wide calls come first");

struct WideCalls {
    bool looked_up;
    bool there;  // the kernel has all of them
    AnyFunction call[W_COUNT];
} wide;

#define WIDE(type, index) ((type)wide.call[index])

bool utf8_paths;  // the engine's paths are UTF-8 now

bool haveWideCalls() {
    WideCalls& w = inRegister(wide);
    if (!w.looked_up) {
        w.looked_up = true;
        // Bit 31 of the version: the Windows 95 family, whose wide calls fail.
        if (!(GetVersion() & 0x80000000u)) {
            w.there = true;
            for (unsigned i = 0; i < W_COUNT; i++)
                if (!(w.call[i] = systemCall((SystemCall)i))) w.there = false;
        }
    }
    return w.there;
}

bool wideMode() { return utf8_paths && haveWideCalls(); }

// A UTF-8 path in UTF-16; false when it does not fit.
bool widePath(const char* path, WCHAR* out) { return utf8ToWide(path, (uint16_t*)out, WIDE_PATH_SIZE); }

// A found item's wide name in UTF-8.
void nameToUtf8(const WCHAR* name, char* out, uint32_t size) {
    size_t n = 0;
    while (name[n]) n++;
    utf16ToUtf8((const uint16_t*)name, n, out, size);
}

// UTF-8 text in the ANSI code page. A character the code page cannot hold
// as itself (no character, a best fit, or one whose bytes hold a separator
// that the engine would take apart) becomes substitute.
bool utf8ToAnsi(const char* text, char* out, uint32_t size, char substitute) {
    const uint8_t* p = (const uint8_t*)text;
    const uint8_t* end = p + textLength(text);
    uint32_t used = 0;
    bool fits = size > 0;
    while (p < end && fits) {
        unsigned length;
        int32_t cp = utf8Decode(p, end, &length);
        char bytes[4];
        int n = 1;
        bytes[0] = substitute;
        if (cp >= 0 && cp < 0x80) {
            bytes[0] = (char)cp;
        } else if (cp >= 0x80) {
            WCHAR units[2], back[2];
            int k = (int)utf16Encode((uint32_t)cp, (uint16_t*)units);
            BOOL lossy = FALSE;
            int got = WideCharToMultiByte(CP_ACP, 0, units, k, bytes, sizeof bytes, nullptr, &lossy);
            bool same = got > 0 && !lossy && (unsigned char)bytes[0] >= 0x80 &&
                        MultiByteToWideChar(CP_ACP, 0, bytes, got, back, 2) == k && back[0] == units[0] &&
                        (k == 1 || back[1] == units[1]);
            for (int i = 1; same && i < got; i++)
                if (bytes[i] == '\\' || bytes[i] == '/') same = false;
            if (same) {
                n = got;
            } else {
                bytes[0] = substitute;
            }
        }
        if (used + (uint32_t)n >= size) {
            fits = false;
            break;
        }
        for (int i = 0; i < n; i++) out[used++] = bytes[i];
        p += length;
    }
    if (size) out[used < size ? used : size - 1] = 0;
    return fits;
}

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
    if (wideMode()) {
        WCHAR wide_path[WIDE_PATH_SIZE];
        if (!widePath(path, wide_path)) return 0;
        return fromHandle(WIDE(CreateFileWCall, W_CREATE_FILE)(wide_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    }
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

// FindFirstFileA (with *search 0) or FindNextFileA, or their wide forms
// while the paths are UTF-8: the found item's name in the paths' spelling
// into name (size bytes) and whether it is a folder, each where given. False
// when nothing (more) is found; the search is then closed and *search 0.
bool find(const char* pattern, HANDLE* search, char* name, uint32_t size, bool* is_folder,
          DWORD not_folders = 0) {
    bool in_wide = wideMode();
    union {
        WIN32_FIND_DATAW w;
        WIN32_FIND_DATAA a;
    } found;
    HANDLE h = *search;
    BOOL more;
    if (!h) {
        WCHAR wide_pattern[WIDE_PATH_SIZE];
        if (in_wide)
            h = widePath(pattern, wide_pattern) ? WIDE(FindFirstFileWCall, W_FIND_FIRST)(wide_pattern, &found.w)
                                                : INVALID_HANDLE_VALUE;
        else
            h = FindFirstFileA(pattern, &found.a);
        more = h != INVALID_HANDLE_VALUE;
        *search = more ? h : nullptr;
    } else {
        more = in_wide ? WIDE(FindNextFileWCall, W_FIND_NEXT)(h, &found.w) : FindNextFileA(h, &found.a);
    }
    if (!more) {
        if (*search) FindClose(*search);
        *search = nullptr;
        return false;
    }
    // The attributes stand where both forms have them.
    if (is_folder) *is_folder = (found.a.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | not_folders)) == FILE_ATTRIBUTE_DIRECTORY;
    if (name) {
        if (in_wide)
            nameToUtf8(found.w.cFileName, name, size);
        else
            textCopy(name, size, found.a.cFileName);
    }
    return true;
}

bool winFindFile(const char* path, bool* is_folder, char* long_name) {
    HANDLE search = nullptr;
    if (!find(path, &search, long_name, MAX_PATH + 1, is_folder)) return false;
    FindClose(search);
    return true;
}

bool winCreateFolder(const char* path) {
    if (wideMode()) {
        WCHAR wide_path[WIDE_PATH_SIZE];
        return widePath(path, wide_path) && WIDE(CreateDirectoryWCall, W_CREATE_FOLDER)(wide_path, nullptr) != 0;
    }
    return CreateDirectoryA(path, nullptr) != 0;
}
unsigned winDriveType(const char* root) { return GetDriveTypeA(root); }

bool winVolumeLabel(const char* drive, char* label, unsigned label_size) {
    char root[4] = {drive[0], ':', '\\', 0};
    return GetVolumeInformationA(root, label, label_size, nullptr, nullptr, nullptr, nullptr, 0) != 0;
}

// TzSpecificLocalTimeToSystemTime, looked up once: Windows 95 to 2000 lack it.
typedef BOOL(WINAPI* LocalToUtcFn)(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local, SYSTEMTIME* utc);
LocalToUtcFn local_to_utc;
bool local_to_utc_looked_up;

// A local time to UTC with the offset in force on that date, so that a file
// dated in summer keeps its time when it is unzipped in winter. Where the
// system cannot convert for a given date, today's offset has to do.
BOOL localTimeToUtc(const FILETIME* local, FILETIME* utc) {
    if (!local_to_utc_looked_up) {
        local_to_utc_looked_up = true;
        local_to_utc = (LocalToUtcFn)systemCall(SC_LOCAL_TIME_TO_UTC);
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

bool isAscii(const char* text) {
    for (; *text; text++)
        if ((unsigned char)*text >= 0x80) return false;
    return true;
}

// A name with the UTF-8 flag stays UTF-8 where the wide calls are there, and
// goes into the ANSI code page where they are not. Without the flag the name
// is taken to be in the ANSI code page already.
int winEntryName(char* name, uint32_t size, bool utf8) {
    if (!utf8 || isAscii(name)) return PLAT_NAME_NATIVE;
    if (haveWideCalls()) {
        utf8Repair(name);
        return PLAT_NAME_UTF8;
    }
    // The ANSI form is never longer than the UTF-8 one.
    char ansi[WIDE_PATH_SIZE];
    if (size > sizeof ansi) size = sizeof ansi;
    utf8ToAnsi(name, ansi, size, '_');
    textCopy(name, size, ansi);
    return PLAT_NAME_NATIVE;
}

bool winUtf8Paths(bool on) {
    utf8_paths = on;
    return wideMode();
}

bool winConvertText(const char* text, char* out, uint32_t size, bool to_utf8) {
    if (!to_utf8) return utf8ToAnsi(text, out, size, '?');
    if (size == 0) return false;
    WCHAR wide_text[2 * WIDE_PATH_SIZE];
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide_text, 2 * WIDE_PATH_SIZE);
    if (n > 0) return utf16ToUtf8((const uint16_t*)wide_text, (size_t)(n - 1), out, size);
    out[0] = 0;
    return false;
}

// A security descriptor (self-relative) whose list gives the current user,
// SYSTEM and Administrators full control of a folder and of everything made
// in it, and takes nothing from the folders above. False where the system
// has no access control (Windows 95), or the user cannot be found.
bool privateDescriptor(uint8_t* descriptor) {
    typedef BOOL(WINAPI * OpenProcessTokenFn)(HANDLE, DWORD, PHANDLE);
    typedef BOOL(WINAPI * GetTokenInformationFn)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    OpenProcessTokenFn open_token = (OpenProcessTokenFn)systemCall(SC_OPEN_PROCESS_TOKEN);
    GetTokenInformationFn token_information =
        (GetTokenInformationFn)systemCall(SC_GET_TOKEN_INFORMATION);
    HANDLE token;
    union {
        TOKEN_USER user;
        uint8_t room[TOKEN_USER_ROOM];
    } owner;
    DWORD got;
    if (!open_token || !token_information || !open_token(CURRENT_PROCESS, TOKEN_QUERY, &token)) return false;
    BOOL found = token_information(token, TokenUser, &owner, sizeof owner, &got);
    CloseHandle(token);
    if (!found) return false;

    // The descriptor (self-relative: its list follows its 20 bytes; present,
    // and protected from what the folders above pass on), the list's head
    // (three entries) and its first two: SYSTEM (S-1-5-18) and
    // Administrators (S-1-5-32-544), full control, passed on to the files
    // and folders made in it. The current user's entry, alike, follows.
    static const uint8_t HEAD[DESCRIPTOR_HEAD] = {
        SECURITY_DESCRIPTOR_REVISION, 0, 0x04, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0,
        ACL_REVISION, 0, 0, 0, 3, 0, 0, 0,
        ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, 20, 0, 0xFF, 0x01, 0x1F, 0x00,
        1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0,
        ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, 24, 0, 0xFF, 0x01, 0x1F, 0x00,
        1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0,
    };
    static_assert((SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_SELF_RELATIVE) == 0x9004, "the control bytes");
    static_assert(FILE_ALL_ACCESS == 0x1F01FF, "the entries' mask");
    const uint8_t* sid = (const uint8_t*)owner.user.User.Sid;
    uint32_t sid_size = 8 + 4 * (uint32_t)sid[1];
    byteCopy(descriptor, HEAD, DESCRIPTOR_HEAD);
    uint8_t* ace = descriptor + DESCRIPTOR_HEAD;
    byteCopy(ace, HEAD + 28, 8);
    ace[2] = (uint8_t)(8 + sid_size);
    byteCopy(ace + 8, sid, sid_size);
    descriptor[22] = (uint8_t)(DESCRIPTOR_HEAD - 20 + 8 + sid_size);  // the list's size
    return true;
}

bool winCreatePrivateFolder(const char* path) {
    union {
        DWORD align;  // a descriptor starts on a DWORD
        uint8_t bytes[DESCRIPTOR_SIZE];
    } descriptor;
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
    if (privateDescriptor(descriptor.bytes)) security.lpSecurityDescriptor = descriptor.bytes;
    return CreateDirectoryA(path, &security) != 0;
}

// A junction or a link to a folder is listed as no folder: the removal
// takes the link away and never goes into what it reaches.
bool winListFolder(const char* pattern, PlatFile* search, char* name, uint32_t size, bool* is_folder) {
    return find(pattern, (HANDLE*)search, name, size, is_folder, FILE_ATTRIBUTE_REPARSE_POINT);
}

bool removeOne(const char* path, bool folder) {
    if (wideMode()) {
        WCHAR wide_path[WIDE_PATH_SIZE];
        return widePath(path, wide_path) && WIDE(PathCall, folder ? W_REMOVE_FOLDER : W_DELETE_FILE)(wide_path);
    }
    return (folder ? RemoveDirectoryA(path) : DeleteFileA(path)) != 0;
}

// An item listed as no folder may be a link to one, which only the folder
// call removes (the link alone).
bool winRemoveItem(const char* path, bool folder) { return (!folder && removeOne(path, false)) || removeOne(path, true); }

// Only the wide call: the Windows 95 family cannot, and every later system
// has the wide calls.
bool winRemoveAtRestart(const char* path) {
    WCHAR wide_path[WIDE_PATH_SIZE];
    return wideMode() && widePath(path, wide_path) &&
           WIDE(MoveFileExWCall, W_MOVE)(wide_path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

PlatformApi platform = {
    winAlloc,      winRelease,      winOpenRead,  winCreate,
    winRead,       winWrite,        winSeek,      winClose,
    winFindFile,   winCreateFolder, winDriveType, winVolumeLabel,
    winSetFileTime, winExit,        winOemToAnsi, winFinish,
    winEntryName,   winUtf8Paths,   winConvertText,
    winCreatePrivateFolder, winListFolder, winRemoveItem, winRemoveAtRestart,
    true,
};
