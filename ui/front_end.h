// The front end as start-up sees it: message boxes and the main dialog.
//
// Start-up is portable; what the user sees is not. The Win32 stub realises
// these with MessageBoxA and DialogBoxIndirectParamA, the host runner with a
// terminal screen, tests with a script. The same object usually realises
// `UnzipUi` (engine/unzip.h) as well, since the main dialog is the engine's
// user interface during a run.
#ifndef VSFX_UI_FRONT_END_H
#define VSFX_UI_FRONT_END_H

#include <stdint.h>

#include "platform/process.h"

// Box styles: the MessageBoxA flag values, so the Win32 side passes them on.
enum BoxStyle : unsigned {
    BOX_OK = 0x0,
    BOX_OKCANCEL = 0x1,
    BOX_ABORTRETRYIGNORE = 0x2,
    BOX_YESNOCANCEL = 0x3,
    BOX_YESNO = 0x4,
    BOX_BUTTONS_MASK = 0xF,
    BOX_ICON_ERROR = 0x10,     // MB_ICONERROR
    BOX_ICON_QUESTION = 0x20,  // MB_ICONQUESTION
    BOX_ICON_MASK = 0xF0,
    BOX_DEFAULT_SECOND = 0x100,  // MB_DEFBUTTON2
    BOX_TASKMODAL = 0x2000,      // MB_TASKMODAL
};

// Box answers: the IDOK... values.
enum BoxAnswer {
    BOX_ID_OK = 1,
    BOX_ID_CANCEL = 2,
    BOX_ID_ABORT = 3,
    BOX_ID_RETRY = 4,
    BOX_ID_IGNORE = 5,
    BOX_ID_YES = 6,
    BOX_ID_NO = 7,
};

class FrontEnd {
public:
    // A modal message box. Its owner is the main dialog once that exists,
    // no window before. Returns the BoxAnswer of the button chosen.
    virtual int messageBox(const char* text, const char* caption, unsigned style) = 0;
    // Makes the meter control available to the main dialog; a failure is
    // ignored (the dialog then has no meter).
    virtual void registerMeter() = 0;
    // Runs the main dialog modally and returns when it has ended. The block
    // holds the 1024 bytes of the resource store from the main dialog
    // template on; a front end that draws its own screen may ignore it.
    virtual void runMainDialog(const uint8_t* dialog_template) = 0;
};

// The front end in force; set before startUp.
extern FrontEnd* front_end;

// What start-up found out about the system, for the user interface.
struct StartupState {
    PlatHandle instance;     // the program's module instance
    PlatHandle dialog_font;  // for the CJK and Thai code pages; 0 = none
    uint32_t version;        // GetVersion's value
    bool windows_v4;         // Windows 4 or later
    bool shell_functions;    // the folder browser's three functions are there
    bool shell_loaded;       // the shell library is loaded (released at teardown)
};

extern StartupState startup_state;

// The caption of the program's boxes: the publisher's title for a
// self-extractor made with a custom title that has one, else BOX_CAPTION.
const char* boxCaption();

// A box with the program's caption.
int showBox(const char* text, unsigned style);

// What a -silent run answers in place of a box of style: OK for a box with
// OK alone, which tells and asks nothing; a question (a box with more
// buttons) has no answer there, and ends the run with ABORT_UNANSWERED.
int silentAnswer(unsigned style);

#endif
