// The Win32 front end: the main dialog, the meter control, the password
// prompt and the archiver hand-off. Stub-only (needs <windows.h>).
#ifndef VSFX_UI_WIN32_UI_H
#define VSFX_UI_WIN32_UI_H

#include <windows.h>

// The meter's private messages.
enum {
    METER_SETRANGE = WM_USER,  // wParam: range (low 16 bits); result 0
    METER_GETRANGE = WM_USER + 1,
    METER_SETPOS = WM_USER + 2,  // wParam: position (low 16 bits); result 0
    METER_GETPOS = WM_USER + 3,
};

// Registers the "Meter" window class; a failure leaves the dialog without it.
void registerMeterClass(HINSTANCE instance);

#endif
