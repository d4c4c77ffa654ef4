// The operating-system seam.
//
// Engine, codecs, container and start-up reach the operating system only
// through the table below. There are three implementations: posix/ (the host
// runner and the tests), win32/ (the stub) and fake/ (a wrapper for tests that
// makes the Nth call of a kind fail or come up short). Like a VFS table, the
// fake swaps entries of `platform` and calls the saved originals.
//
// Every call keeps the offsets, lengths and outcomes of the Windows call that
// the comment names, so the engine behaves the same on every platform.
// Paths are NUL-terminated ANSI strings; both "\" and "/" separate components.
#ifndef VSFX_PLATFORM_PLATFORM_H
#define VSFX_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

// An open file. 0 means "no file", as the engine's handle fields use it; a
// successful open never yields 0.
typedef intptr_t PlatFile;

// Share modes for openRead (the _lopen mode values).
enum {
    PLAT_OPEN_DENY_WRITE = 0x20,  // OF_READ | OF_SHARE_DENY_WRITE
    PLAT_OPEN_DENY_NONE = 0x40,   // OF_READ | OF_SHARE_DENY_NONE
};

// Seek origins (_llseek).
enum { PLAT_SEEK_SET = 0, PLAT_SEEK_CUR = 1, PLAT_SEEK_END = 2 };

// Drive types (GetDriveTypeA).
enum {
    PLAT_DRIVE_UNKNOWN = 0,
    PLAT_DRIVE_NO_ROOT = 1,
    PLAT_DRIVE_REMOVABLE = 2,
    PLAT_DRIVE_FIXED = 3,
};

// Results of entryName.
enum {
    PLAT_NAME_NATIVE = 0,    // the name is spelled like every other path now
    PLAT_NAME_UTF8 = 1,      // the name stays UTF-8: only the UTF-8 file calls take it
    PLAT_NAME_TOO_LONG = 2,  // its spelling does not fit the buffer
};

struct PlatformApi {
    // Memory (GlobalAlloc/LocalAlloc with zero-init). Null when none is left.
    void* (*alloc)(size_t size);
    void (*release)(void* block);  // null is ignored

    // Files (_lopen, _lcreat, _lread, _lwrite, _llseek, _lclose).
    PlatFile (*openRead)(const char* path, int share_mode);  // 0 on failure
    PlatFile (*create)(const char* path);  // create or truncate; 0 on failure
    int32_t (*read)(PlatFile file, void* buffer, uint32_t count);  // bytes, -1 on failure
    int32_t (*write)(PlatFile file, const void* buffer, uint32_t count);  // bytes, -1 on failure
    int64_t (*seek)(PlatFile file, int64_t offset, int origin);  // new position, -1 on failure
    void (*close)(PlatFile file);

    // FindFirstFileA + FindClose: true when path names a file or folder.
    // is_folder and long_name (261 bytes: the found item's own name) may be null.
    bool (*findFile)(const char* path, bool* is_folder, char* long_name);
    bool (*createFolder)(const char* path);  // CreateDirectoryA
    unsigned (*driveType)(const char* root);  // GetDriveTypeA("X:\")
    // GetVolumeInformationA for "X:", volume name only. False when the call fails.
    bool (*volumeLabel)(const char* drive, char* label, unsigned label_size);
    // DosDateTimeToFileTime, then local time to UTC with the zone's offset on
    // that date (TzSpecificLocalTimeToSystemTime where the system has it,
    // else LocalFileTimeToFileTime), then SetFileTime (creation, access and
    // write time alike). A date the system refuses changes nothing. Results
    // are not reported.
    void (*setFileTime)(PlatFile file, uint16_t dos_date, uint16_t dos_time);

    // Ends the process at once with the exit code (ExitProcess).
    void (*exitProcess)(int code);

    // OemToCharBuffA in place: length bytes of text from the OEM to the ANSI
    // code page (no terminator needed).
    void (*oemToAnsi)(char* text, uint32_t length);

    // Writes out what the platform still holds back of the writes to a file
    // made by create. False when that fails: not all the data went out,
    // whatever the earlier writes returned. Call it before setFileTime.
    bool (*finish)(PlatFile file);

    // An entry's name as stored (NUL-terminated, in a buffer of size bytes)
    // turned in place into the spelling the file calls take. utf8 is the
    // entry's UTF-8 flag; a name without it is in the code page of the
    // machine that wrote it, which Windows takes to be its own ANSI code
    // page. Bytes that are no valid UTF-8 in a name with the flag, and
    // characters the target cannot hold, become '_': a visible substitute,
    // never a separator or a dot. PLAT_NAME_... result.
    int (*entryName)(char* name, uint32_t size, bool utf8);
    // From now on the paths given to the file calls (create, findFile,
    // createFolder and the removal's) are UTF-8 (on) or in the ANSI code
    // page (off). On for a name that entryName left in UTF-8, and for the
    // removal of a folder whose names may be anything. Returns whether
    // UTF-8 paths are in force: false where the system has only the ANSI
    // calls (Windows 95), which then take the paths.
    bool (*utf8Paths)(bool on);
    // text from the ANSI code page into UTF-8 (to_utf8: a folder joined to a
    // UTF-8 name) or back (what the user reads of a UTF-8 path; '?' for what
    // the code page cannot hold), into out (size bytes, always terminated).
    // False when it was cut.
    bool (*convertText)(const char* text, char* out, uint32_t size, bool to_utf8);

    // CreateDirectoryA of a folder open to the current user, SYSTEM and
    // Administrators alone (where the system has access control), nothing
    // inherited from above. False when it fails, also when path exists.
    bool (*createPrivateFolder)(const char* path);
    // FindFirstFileA (with *search 0) and FindNextFileA over pattern, a
    // folder followed by "\*": the next item's name into name (size bytes;
    // it may overwrite the pattern's "*") and whether it is a folder to go
    // into: a link to a folder (a junction) is none ("." and ".." may come
    // too). False at the end, with the search closed and *search 0 again.
    bool (*listFolder)(const char* pattern, PlatFile* search, char* name, uint32_t size, bool* is_folder);
    // DeleteFileA (folder false; for a link to a folder, RemoveDirectoryA)
    // or RemoveDirectoryA of an empty folder. False when it fails: a file in
    // use, say.
    bool (*removeItem)(const char* path, bool folder);
    // MoveFileExA(path, none, MOVEFILE_DELAY_UNTIL_REBOOT): removed at the
    // next restart. False where the system cannot (Windows 95, an account
    // without the right, a system that never restarts it).
    bool (*removeAtRestart)(const char* path);

    // Whether files may have named streams ("name:stream"), so that the
    // Mark of the Web can be read and written: the NT family's, where the
    // volume has them (elsewhere such a name fails, which is harmless).
    bool streams;
};

// The table in force. Each implementation defines it, statically initialised.
extern PlatformApi platform;

#endif
