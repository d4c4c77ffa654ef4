// The program's life from the process entry to its exit: the command tail,
// the start-up sequence with its gates, the switches, the main dialog and the
// teardown. Portable: the system-specific steps go through `process_api`
// (platform/process.h) and what the user sees through `front_end`
// (ui/front_end.h).
#ifndef VSFX_APP_STARTUP_H
#define VSFX_APP_STARTUP_H

#include <stdint.h>

#include "platform/process.h"

// Start-up state read by the user interface.
struct StartupState {
    PlatHandle instance;     // the program's module instance
    PlatHandle dialog_font;  // for the CJK and Thai code pages; 0 = none
    uint32_t version;        // GetVersion's value
    bool windows_v4;         // Windows 4 or later
    bool shell_functions;    // the folder browser's three functions are there
    bool shell_loaded;       // the shell library is loaded (released at teardown)
};

extern StartupState startup_state;

// How start-up ended; the process exit code is 0 whatever it is. The host
// runner turns it into its --status.
enum StartupOutcome {
    STARTUP_DIALOG_ENDED = 0,  // the main dialog ran and ended (or could not be made)
    STARTUP_INFO_SHOWN,        // "-info"
    STARTUP_DECLINED,          // No or Cancel to the start-up message
    STARTUP_FAILED,            // a gate failed, or an abort reached the start-up guard
};

extern StartupOutcome startup_outcome;

// The command tail: the command line without the program name. The result
// points into command_line.
char* commandTail(char* command_line);

// The start-up sequence; always returns 0. The tail is changed in place by
// the switch parser. A gate that ends the program returns at once, without
// the teardown (the process ends right after).
int startUp(PlatHandle instance, char* tail);

// The "AUTO" and "NOAUTO" switches: sets auto_mode and unzip_folder.
void parseSwitches(char* tail);

// Releases what start-up took; safe to call again, and after a gate ended
// start-up early (the host runner and the tests tidy up with it).
void tearDown();

#endif
