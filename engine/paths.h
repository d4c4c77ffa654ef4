// Output paths, folders and the overwrite rule; the small path operations the
// user interface shares.
#ifndef VSFX_ENGINE_PATHS_H
#define VSFX_ENGINE_PATHS_H

#include <stddef.h>

// Turns session.entry_path (a file entry's name) into its output path under
// unzip_folder, with "\" separators.
void joinOutputPath();
// Refuses a name that would leave the unzip folder (fatalError, message 28).
void nameFilter(const char* name);
// Creates every missing folder that path needs; fatalError on failure.
void makeFolders(const char* path);
// True when the entry is to be extracted; Cancel aborts with code 1.
bool checkOverwrite();
// Message 34 with the base name of display_name, into out.
void entryStatusText(char* out, size_t size);

const char* baseName(const char* path);
void appendSeparator(char* path, size_t size);
void trimSeparator(char* path);
bool pathExists(const char* path, bool* is_folder = nullptr);
bool driveIsValid(const char* path);

#endif
