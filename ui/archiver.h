// The hand-off to the Vornak archiver: its registered open command is run
// with the program's own file, and the main dialog then ends.
#ifndef VSFX_UI_ARCHIVER_H
#define VSFX_UI_ARCHIVER_H

#include <stddef.h>

enum {
    ARCHIVER_COMMAND_SIZE = 268,  // the command buffer
    ARCHIVER_VALUE_SIZE = 261,    // the size the registered value is read with
};

// The command that opens own_path with the registered command's program:
// the program part (a quoted one stays whole), a blank and the quoted own
// path, the extension "zip" for a spanned set whose later disks carry .ZIP
// names. False when there is no program part or the result would not fit
// in size bytes.
bool buildArchiverCommand(const char* registered, char* command, size_t size);

// True when the archiver was started (the dialog then ends). Shows message
// 27 when no archiver is registered, Shift is held, or the start failed.
bool runArchiver();

#endif
