// A fault-injecting wrapper around the platform table in force, for tests
// that walk error paths: the Nth open, create, read, write, seek, folder
// creation or finish can fail outright or come up short. Every call is counted.
//
//     fake::install();
//     fake::failNth(fake::READ, 3, fake::SHORT);  // the third read from now
//     ... run ...
//     fake::uninstall();
#ifndef VSFX_PLATFORM_FAKE_FAKE_PLATFORM_H
#define VSFX_PLATFORM_FAKE_FAKE_PLATFORM_H

namespace fake {

enum Kind { OPEN, CREATE, READ, WRITE, SEEK, CREATE_FOLDER, FINISH, KIND_COUNT };

enum Mode {
    FAIL,   // the call fails: 0 handle, -1 count or position, false
    SHORT,  // read and write move one byte less than asked; a seek lands
            // one byte beyond where it was sent (the others fail)
};

// Swaps the wrapper into `platform`, keeping the table in force for the
// real work. Counters and planned faults start afresh.
void install();
// Puts the saved table back.
void uninstall();

// The nth call of kind (1 = the next one) counted from now meets mode. One
// fault per kind is planned at a time; planning again replaces it.
void failNth(Kind kind, unsigned n, Mode mode = FAIL);
// Every call of kind from the nth on meets mode.
void failFrom(Kind kind, unsigned n, Mode mode = FAIL);
// Calls of kind since install.
unsigned calls(Kind kind);

// A stand-in for the platform's convertText where the ANSI code page is
// Latin-1 (every byte is the character of its value): ANSI to UTF-8 when
// to_utf8, else back, with '?' for a character Latin-1 lacks.
bool latin1ConvertText(const char* text, char* out, unsigned size, bool to_utf8);

}  // namespace fake

#endif
