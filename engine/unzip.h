// The unzip engine's shared state, its user-interface operations and its
// non-local exit.
//
// One `UnzipSession` lives for the whole process. The engine never talks to
// the user itself: every question, message and progress step goes through the
// `UnzipUi` that the front end installs (the Win32 dialog, the terminal runner,
// or a scripted one in tests). Every failure is reported once through
// `fatalError` and unwinds with `UnzipAbort` to the innermost armed guard.
#ifndef VSFX_ENGINE_UNZIP_H
#define VSFX_ENGINE_UNZIP_H

#include <stdint.h>

#include "container/sfx_config.h"
#include "container/zip_records.h"
#include "engine/abort.h"
#include "platform/platform.h"

// Sizes of the engine's fixed buffers.
enum {
    UNZIP_FOLDER_SIZE = 261,  // 260 characters and the terminator
    PATH_BUFFER_SIZE = 264,   // entry_path, display_name
    ZONE_SIZE = 1024,         // the own file's zone stream taken (its first bytes name the zone)
    MESSAGE_TEXT_SIZE = 500,  // message_text
};

// The most a streamed entry's data may take: compressed_left starts here
// when the data's end is known only from the stream itself.
const uint64_t STREAMED_DATA_LIMIT = ~(uint64_t)0;

// Answers of `confirmOverwrite` and `retryDiskLabel`.
enum UiAnswer {
    UI_YES = 6,     // IDYES
    UI_NO = 7,      // IDNO
    UI_CANCEL = 2,  // IDCANCEL
    UI_ABORT = 3,   // IDABORT
    UI_RETRY = 4,   // IDRETRY
    UI_IGNORE = 5,  // IDIGNORE
};

// What the process's exit code tells a script, the stub's and `vsfx run
// --status`'s alike. A run's abort code is its exit code (abort.h).
enum ExitCode {
    EXIT_DONE = 0,                       // every file unzipped (with a program to
                                         // run: the program's own exit code)
    EXIT_CANCELLED = ABORT_CANCEL,       // the user gave up, or closed the dialog
                                         // without a run
    EXIT_FAILED = ABORT_FATAL,           // a run failed with a fatal message
    EXIT_REFUSED = 3,                    // start-up refused the file (damaged,
                                         // incomplete, the Windows version)
    EXIT_UNANSWERED = ABORT_UNANSWERED,  // a -silent run met a question it may
                                         // not answer
    EXIT_NO_PROGRAM = 5,                 // the program to run is missing or did not start
};

// The eight operations through which the engine reaches the user.
class UnzipUi {
public:
    // An error box with the complete text; the engine then aborts with code 2.
    virtual void reportFatal(const char* text) = 0;
    // Message 16 with the output path: UI_YES, UI_NO or UI_CANCEL.
    virtual int confirmOverwrite(const char* path) = 0;
    // Message 1 (or 2 for disk 0) with disk and drive ("A:"): true for OK.
    virtual bool confirmDiskChange(uint16_t disk, const char* drive) = 0;
    // Message 4 with the disk: UI_ABORT, UI_RETRY or UI_IGNORE.
    virtual int retryDiskLabel(uint16_t disk) = 0;
    // True when the user has confirmed that the run is to be aborted.
    virtual bool pollAbort() = 0;
    // The percentage done; the meter moves while it is visible.
    virtual void setProgress(uint16_t percent) = 0;
    // The status text of the entry being extracted.
    virtual void showEntryName(const char* text) = 0;
    // Wait cursor on (start of a run) or off (its end).
    virtual void setBusy(bool on) = 0;
};

// The engine state; the comments name who writes each field.
struct UnzipSession {
    // The fields first and the buffers after them: code that reaches the
    // session through a register then reaches every field by a one-byte
    // offset (code size on i686).
    bool overwrite_all;                    // start-up, then the dialog's check box
    char* password;                        // password prompt, in UTF-8; null until confirmed
    bool utf8_texts;                       // the header block: its strings and the messages are UTF-8
    bool entry_encrypted;                  // start-up, then bit 0 of every local header (or AES)
    uint8_t aes_strength;                  // the walk: 1 to 3 for an AES entry, 0 for any other
    uint8_t aes_version;                   // the walk: AES_VERSION_AE1 or _AE2; 0 when not AES
    bool auto_mode;                        // start-up; the engine does not read it
    bool silent;                           // start-up (-silent): no box, no question waits
    bool unzipped;                         // the last run completed (the dialog, start-up)
    uint32_t exit_code;                    // ExitCode as things stand (start-up, the dialog)
    uint32_t files_done;                   // reset by the dialog; extraction counts
    uint64_t bytes_done;                   // reset by the dialog; flushes count
    bool meter_visible;                    // the dialog: meter shown instead of status line
    bool in_progress;                      // runUnzip; cleared by the dialog at start
    LocalHeader local_header;              // the current local header
    bool descriptor_follows;               // bit 3 of the current local header
    bool data_streamed;                    // bit 3 Deflate without sizes: the stream ends the data
    bool name_utf8;                        // entry_path and display paths are UTF-8 (platform.entryName)
    uint64_t compressed_left;              // compressed bytes of the entry not yet read
    uint64_t progress_mark;                // bytes_done at the last progress update
    bool spanned;                          // start-up, from SFX_SPANNED
    bool span_exe_names;                   // start-up, from SFX_SPAN_EXE_NAMES
    uint16_t current_disk;                 // disk last identified; starts at 1
    bool disk_unlabelled;                  // current_disk was taken without its label (Ignore)
    PlatFile archive_file;                 // own file or current disk's file; 0 = none
    PlatFile output_file;                  // file being written; 0 = none
    char* message_text;                    // 500-byte formatting buffer (start-up)
    uint32_t zone_size;                    // bytes in zone (runUnzip); 0: none to copy
    char unzip_folder[UNZIP_FOLDER_SIZE];  // header block, command line, dialog
    char display_name[PATH_BUFFER_SIZE];   // name shown in messages and the status text
    char entry_path[PATH_BUFFER_SIZE];     // entry name, then the output path
    uint8_t zone[ZONE_SIZE];               // the own file's Zone.Identifier stream
};

extern UnzipSession session;

// The front end in force. Set before the first engine call that may ask.
extern UnzipUi* unzip_ui;

// The program's own file (start-up): 260 characters and the terminator.
extern char own_path[261];

// Reports text through `reportFatal`, then aborts with code 2.
[[noreturn]] void fatalError(const char* text);

// `fatalError` with the fixed header-corrupt text.
[[noreturn]] void headerCorrupt();

extern const char HEADER_CORRUPT_TEXT[];
extern const char BOX_CAPTION[];  // "Vornak Self-Extractor"

#endif
