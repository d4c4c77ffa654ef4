// The process side of the seam in the stub: thin wrappers of the Windows
// calls the table names.
#include "platform/process.h"

#include "base/in_register.h"
#include "base/text.h"
#include "platform/win32/process_win32.h"

#include <shellapi.h>

Win32Shell win32_shell;
HCURSOR wait_cursor;
HCURSOR arrow_cursor;

namespace {

enum {
    JOB_POLL_MS = 100,  // how often the job is asked whether the last process ended
};

unsigned winCodePage() { return GetACP(); }

const char* winCharNext(const char* text) { return CharNextA(text); }

PlatHandle winCreateDialogFont() {
    // 14 pixels at 96 pixels per inch. The program declares itself DPI-aware,
    // so the system no longer enlarges its windows as a picture: the height
    // follows the display, as the dialog's own font does.
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int dpi = display ? GetDeviceCaps(display, LOGPIXELSY) : 96;
    if (display) DeleteDC(display);
    LOGFONTA font;
    byteFill(&font, 0, sizeof font);
    font.lfHeight = 14 * dpi / 96;
    font.lfCharSet = SHIFTJIS_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_LH_ANGLES | CLIP_STROKE_PRECIS;
    font.lfQuality = PROOF_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_DONTCARE;
    textCopy(font.lfFaceName, sizeof font.lfFaceName, "Helv");
    return (PlatHandle)CreateFontIndirectA(&font);
}

void winLoadCursors() {
    wait_cursor = LoadCursorA(nullptr, (LPCSTR)IDC_WAIT);
    arrow_cursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
}

void winSetErrorMode() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }

uint32_t winVersion() { return GetVersion(); }

uint32_t winModuleFileName(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    DWORD n = GetModuleFileNameA(nullptr, buffer, size);
    // Older systems leave a cut name unterminated.
    if (n >= size) n = size - 1;
    buffer[n] = 0;
    return n;
}

bool winSetCurrentFolder(const char* path) { return SetCurrentDirectoryA(path) != 0; }

uint32_t winCurrentFolder(char* buffer, uint32_t size) { return GetCurrentDirectoryA(size, buffer); }

uint32_t winEnvironment(const char* name, char* buffer, uint32_t size) {
    return GetEnvironmentVariableA(name, buffer, size);
}

uint32_t winWindowsFolder(char* buffer, uint32_t size) { return GetWindowsDirectoryA(buffer, size); }

bool winExpandEnvironment(const char* text, char* out, uint32_t size) {
    DWORD needed = ExpandEnvironmentStringsA(text, out, size);
    return needed != 0 && needed <= size;
}

bool winLoadShell() {
    Win32Shell& shell = inRegister(win32_shell);
    // By its full path in the system folder: a self-extractor usually runs
    // from a downloads folder, where a planted Shell32.dll would otherwise be
    // found first on systems that look in the program's folder.
    char path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    if (path[length - 1] != '\\') path[length++] = '\\';
    textCopy(path + length, sizeof path - length, "Shell32.dll");
    shell.library = LoadLibraryA(path);
    if (!shell.library) return false;
    shell.browseForFolder =
        (decltype(shell.browseForFolder))(AnyFunction)GetProcAddress(shell.library, "SHBrowseForFolder");
    shell.getMalloc = (decltype(shell.getMalloc))(AnyFunction)GetProcAddress(shell.library, "SHGetMalloc");
    shell.getPathFromIdList =
        (decltype(shell.getPathFromIdList))(AnyFunction)GetProcAddress(shell.library, "SHGetPathFromIDList");
    return shell.browseForFolder && shell.getMalloc && shell.getPathFromIdList;
}

// The library stays loaded: the process ends next, and the system unloads it
// then.
void winReleaseShell() {
    Win32Shell& shell = inRegister(win32_shell);
    shell.library = nullptr;
    shell.browseForFolder = nullptr;
    shell.getMalloc = nullptr;
    shell.getPathFromIdList = nullptr;
}

bool winShiftKeyDown() { return GetKeyState(VK_SHIFT) < 0; }

bool winArchiverCommand(char* buffer, uint32_t size) {
    if (size == 0) return false;
    LONG length = (LONG)size;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, "vornak\\shell\\open\\command", buffer, &length) != ERROR_SUCCESS)
        return false;
    // A value stored without its terminator comes back without one.
    buffer[length > 0 && (uint32_t)length < size ? length : size - 1] = 0;
    return true;
}

uint32_t winStartProgram(const char* command_line) { return WinExec(command_line, SW_SHOWNORMAL); }

uint32_t winRandom() {
    // RtlGenRandom, from Windows XP on. Before, the names it makes can be
    // guessed (the clock and where the stack lies), which a fresh folder for
    // each name makes harmless.
    typedef BOOLEAN(WINAPI * GenRandomFn)(PVOID, ULONG);
    GenRandomFn gen_random = (GenRandomFn)systemCall(SC_GEN_RANDOM);
    uint32_t value;
    if (gen_random && gen_random(&value, sizeof value)) return value;
    return GetTickCount() ^ (uint32_t)(uintptr_t)&value << 12;
}

uint32_t winTempFolder(char* buffer, uint32_t size) { return GetTempPathA(size, buffer); }

// Through the shell, which also starts a program whose manifest asks for
// administrator rights (Windows asks the user; CreateProcess would refuse
// it). The self-extractor itself joins a job first: whatever it starts is
// in the job too, so the job tells when the last of them has ended. (An
// elevated program is started by the system, outside the job; where the
// self-extractor is in a job already, and the system has no nested jobs,
// that program alone is waited for.) No zone check: the user let the
// self-extractor run, and the program is part of it.
bool winRunProgram(const char* program, const char* arguments, const char* folder, uint32_t* exit_code) {
    typedef HANDLE(WINAPI * CreateJobObjectFn)(LPSECURITY_ATTRIBUTES, LPCSTR);
    typedef BOOL(WINAPI * AssignProcessFn)(HANDLE, HANDLE);
    typedef BOOL(WINAPI * QueryJobFn)(HANDLE, JOBOBJECTINFOCLASS, LPVOID, DWORD, LPDWORD);
    typedef BOOL(WINAPI * ShellExecuteExFn)(SHELLEXECUTEINFOA*);
    ShellExecuteExFn shell_execute =
        win32_shell.library ? (ShellExecuteExFn)(AnyFunction)GetProcAddress(win32_shell.library, "ShellExecuteExA")
                            : nullptr;
    if (!shell_execute) return false;
    CreateJobObjectFn create_job = (CreateJobObjectFn)systemCall(SC_CREATE_JOB_OBJECT);
    AssignProcessFn assign = (AssignProcessFn)systemCall(SC_ASSIGN_TO_JOB_OBJECT);
    QueryJobFn query = (QueryJobFn)systemCall(SC_QUERY_JOB_OBJECT);
    HANDLE job = create_job && assign && query ? create_job(nullptr, nullptr) : nullptr;
    if (job && !assign(job, CURRENT_PROCESS)) job = nullptr;

    SHELLEXECUTEINFOA shell;
    byteFill(&shell, 0, sizeof shell);
    shell.cbSize = sizeof shell;
    shell.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOZONECHECKS;
    shell.lpFile = program;
    shell.lpParameters = arguments;
    shell.lpDirectory = folder;
    shell.nShow = SW_SHOWNORMAL;
    if (!shell_execute(&shell)) return false;
    *exit_code = 0;  // a document opened in a program that was running already
    if (shell.hProcess) {
        WaitForSingleObject(shell.hProcess, INFINITE);
        GetExitCodeProcess(shell.hProcess, (DWORD*)exit_code);
    }
    // What it started may outlive it: a setup that hands over to a child.
    // The job counts this process too.
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    while (job && query(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr) &&
           accounting.ActiveProcesses > 1)
        WaitForSingleObject(CURRENT_PROCESS, JOB_POLL_MS);  // never signalled: a pause
    return true;
}

}  // namespace

// In the order of SystemCall.
const char SYSTEM_CALL_NAMES[] =
    "CreateFileW\0FindFirstFileW\0FindNextFileW\0DeleteFileW\0RemoveDirectoryW\0CreateDirectoryW\0MoveFileExW\0"
    "SetDefaultDllDirectories\0TzSpecificLocalTimeToSystemTime\0CreateJobObjectA\0AssignProcessToJobObject\0"
    "QueryInformationJobObject\0OpenProcessToken\0GetTokenInformation\0SystemFunction036\0LoadImageA\0"
    "MessageBoxW\0SetWindowTextW\0DialogBoxIndirectParamW";

AnyFunction systemCall(SystemCall which) {
    const char* name = SYSTEM_CALL_NAMES;
    for (unsigned i = 0; i < which; i++) name += textLength(name) + 1;
    HMODULE loaded = GetModuleHandleA(which < SC_OPEN_PROCESS_TOKEN ? "kernel32.dll"
                                      : which < SC_LOAD_IMAGE      ? "advapi32.dll"
                                                                   : "user32.dll");
    return loaded ? (AnyFunction)GetProcAddress(loaded, name) : nullptr;
}

ProcessApi process_api = {
    winCodePage,      winCharNext,       winCreateDialogFont, winLoadCursors,
    winSetErrorMode,  winVersion,        winModuleFileName,   winSetCurrentFolder,
    winCurrentFolder, winEnvironment,    winWindowsFolder,    winExpandEnvironment, winLoadShell,
    winReleaseShell,  winShiftKeyDown,   winArchiverCommand,  winStartProgram,
    winRandom,        winTempFolder,     winRunProgram,
};
