// What the creator asks of the machine it runs on, beyond reading and
// writing files (file_io.h): facts about an input, a folder's names, random
// bytes, where the installed stub lies. One implementation for POSIX
// systems, one for Windows, where names are UTF-8 inside the program and
// UTF-16 towards the system.
#ifndef VSFX_HOST_HOST_FS_H
#define VSFX_HOST_HOST_FS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct HostFileInfo {
    bool folder;          // else a regular file (anything else is refused)
    uint32_t unix_mode;   // st_mode; on Windows made up: 0100644, 0100444 read-only, 040755
    int64_t mtime;        // seconds since 1970, UTC
    uint64_t size;        // bytes of a regular file; 0 for a folder
    uint64_t volume;      // with `index`, tells one folder from another
    uint64_t index;
};

// Facts about path, following symbolic links. Throws ToolError ("cannot
// read PATH: why") when it cannot be read (a symbolic link whose target is
// missing is named as such), and for anything that is neither a regular
// file nor a folder.
HostFileInfo hostFileInfo(const std::string& path);

// Whether anything is there by that name.
bool pathExists(const std::string& path);

// path made absolute and plain, to tell whether two paths name one place
// where nothing is yet: "." and ".." parts and doubled separators are
// resolved by the text alone. On Windows as GetFullPathNameW makes it (which
// also drops trailing dots and blanks), and in upper case, since names there
// are the same without regard to case.
std::string comparablePath(const std::string& path);

// The files and folders a command-line operand names. On Windows, where no
// name holds them, * and ? in the last component are wildcards, quoted or
// not: the matching names (long names only, without regard to case), sorted
// byte by byte, and a ToolError ("no file matches OPERAND") when none does.
// Elsewhere the shell has expanded them already, and they may be part of a
// name: the operand itself.
std::vector<std::string> expandWildcards(const std::string& operand);

// The names in a folder, without "." and "..", in no particular order.
std::vector<std::string> folderNames(const std::string& folder);

// A path inside folder, with this system's separator.
std::string childPath(const std::string& folder, const std::string& name);

// The largest file the volume that holds path (a file to be made there)
// takes: 4 GiB - 1 on FAT, which keeps sizes in 32 bits; else no limit
// known (UINT64_MAX). When the volume cannot be asked, no limit either: the
// write then fails as it would have.
uint64_t largestFileOnVolume(const std::string& path);

// Random bytes from the system, for the encryption headers.
void systemRandomBytes(uint8_t* out, size_t count);

// The stub used when --stub is not given: vsfx-stub-x86.exe beside the vsfx
// program; on POSIX systems else in the installed share folder
// (PREFIX/share/vsfx beside PREFIX/bin). Throws ToolError when there is none.
std::string installedStub();

#endif
