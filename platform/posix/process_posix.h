// The host's stand-ins that have no Windows counterpart to copy: the runner
// names the file it runs, which then plays the program's own file.
#ifndef VSFX_PLATFORM_POSIX_PROCESS_POSIX_H
#define VSFX_PLATFORM_POSIX_PROCESS_POSIX_H

// The path moduleFileName reports from now on (null: none).
void setProcessModulePath(const char* path);

#endif
