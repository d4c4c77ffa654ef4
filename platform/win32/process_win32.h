// What the Win32 front end needs from the process side of the seam beyond
// the portable table: the cursors and the folder browser's functions.
#ifndef VSFX_PLATFORM_WIN32_PROCESS_WIN32_H
#define VSFX_PLATFORM_WIN32_PROCESS_WIN32_H

#include <windows.h>
#include <shlobj.h>

struct Win32Shell {
    HMODULE library;  // Shell32.dll, or null
    PIDLIST_ABSOLUTE(WINAPI* browseForFolder)(LPBROWSEINFOA info);
    HRESULT(WINAPI* getMalloc)(IMalloc** allocator);
    BOOL(WINAPI* getPathFromIdList)(PCIDLIST_ABSOLUTE list, LPSTR path);
};

extern Win32Shell win32_shell;
// GetCurrentProcess() without the call: the pseudo handle it always returns.
#define CURRENT_PROCESS ((HANDLE)(LONG_PTR)-1)

extern HCURSOR wait_cursor;
extern HCURSOR arrow_cursor;

// What a system DLL may lack on older Windows is looked up at run time, never
// imported, so that the program still loads there.
typedef void (*AnyFunction)();

// The functions looked up: kernel32.dll's, then advapi32.dll's, then
// user32.dll's, in the order of their names in process_win32.cpp.
enum SystemCall {
    SC_CREATE_FILE_W,  // the wide file calls first, in the order platform_win32.cpp keeps them
    SC_FIND_FIRST_FILE_W,
    SC_FIND_NEXT_FILE_W,
    SC_DELETE_FILE_W,
    SC_REMOVE_DIRECTORY_W,
    SC_CREATE_DIRECTORY_W,
    SC_MOVE_FILE_EX_W,
    SC_SET_DEFAULT_DLL_DIRECTORIES,
    SC_LOCAL_TIME_TO_UTC,
    SC_CREATE_JOB_OBJECT,
    SC_ASSIGN_TO_JOB_OBJECT,
    SC_QUERY_JOB_OBJECT,
    SC_OPEN_PROCESS_TOKEN,  // advapi32.dll from here
    SC_GET_TOKEN_INFORMATION,
    SC_GEN_RANDOM,
    SC_LOAD_IMAGE,  // user32.dll from here
    SC_MESSAGE_BOX_W,
    SC_SET_WINDOW_TEXT_W,
    SC_DIALOG_BOX_W,
};

// UTF-8 text in UTF-16 (an invalid byte becomes "_"), cut to size units
// with the terminator; false when it had to be cut.
bool utf8ToWide(const char* text, uint16_t* out, unsigned size);

// A function of an already loaded system DLL, or null where the system
// lacks it.
AnyFunction systemCall(SystemCall which);

#endif
