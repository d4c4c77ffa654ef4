// The Win32 front end: the main dialog, the meter control, the password
// prompt. Stub-only (needs <windows.h>).
#ifndef VSFX_UI_WIN32_UI_H
#define VSFX_UI_WIN32_UI_H

#include <windows.h>

#include "engine/unzip.h"
#include "ui/front_end.h"

// The meter's private messages.
enum {
    METER_SETRANGE = WM_USER,  // wParam: range (low 16 bits); result 0
    METER_GETRANGE = WM_USER + 1,
    METER_SETPOS = WM_USER + 2,  // wParam: position (low 16 bits); result 0
    METER_GETPOS = WM_USER + 3,
};

// The program icon's group in the stub's resources.
enum { PROGRAM_ICON_ID = 1 };

// Control ids of the main dialog.
enum {
    ID_INTRO = 101,
    ID_OVERWRITE = 102,
    ID_HELP = 104,
    ID_FOLDER_LABEL = 105,
    ID_FOLDER = 106,
    ID_STATUS = 109,
    ID_ABOUT = 112,
    ID_ARCHIVER = 113,
    ID_BROWSE = 115,
    ID_METER = 201,
    ID_PASSWORD = 402,
};

enum {
    UI_TEXT_SIZE = 520,  // the longest text shown (514 bytes), in UTF-16 units
};

// The program's texts on the screen. Without UTF-8 texts they are in the
// system's code page and go to the ANSI functions as they are. UTF-8 texts
// go to the wide functions on Windows NT, whose dialogs are then made wide
// too; Windows 95 gets them in its code page, "?" for what it lacks.
bool wideUi();
// text as the window functions take it, in room where it is converted.
const void* uiText(const char* text, WCHAR* room);
// A window's text.
void showText(HWND window, const char* text);
// A modal dialog from an in-memory template.
INT_PTR dialogBox(const uint8_t* dialog_template, HWND owner, DLGPROC procedure);

// Registers the "Meter" window class; a failure leaves the dialog without it.
void registerMeterClass(HINSTANCE instance);

// The main dialog's window while it exists: the owner of every box.
extern HWND main_window;

// The one object that is both start-up's front end and the engine's user
// interface; the entry keeps it for the whole run. The base with more
// functions comes first: calls through the second go by an adjusting thunk.
class Win32FrontEnd : public UnzipUi, public FrontEnd {
public:
    int messageBox(const char* text, const char* caption, unsigned style) override;
    void registerMeter() override;
    void runMainDialog(const uint8_t* dialog_template) override;

    void reportFatal(const char* text) override;
    int confirmOverwrite(const char* path) override;
    bool confirmDiskChange(uint16_t disk, const char* drive) override;
    int retryDiskLabel(uint16_t disk) override;
    bool pollAbort() override;
    void setProgress(uint16_t percent) override;
    void showEntryName(const char* text) override;
    void setBusy(bool on) override;
};

// The password prompt before a run: true when the run may go on (no prompt
// needed, or a password confirmed), false when the user declined.
bool askPassword(HWND owner);

// Gives a window the dialog font, when start-up made one (CJK and Thai code
// pages); no window, or no font, leaves things as they are.
void setDialogFont(HWND window);

// Moves a dialog to the middle of the screen without resizing or activating it.
void centreOnScreen(HWND window);

#endif
