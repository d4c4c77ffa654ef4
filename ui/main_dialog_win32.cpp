// The main dialog, the program's one window, and through it everything the
// engine asks of the user during a run.
//
// The unzip run executes synchronously inside the Unzip command. While it
// lasts the dialog's messages are handled only in pollAbort (called after
// every write) and in the modal loops of the run's message boxes; input aimed
// at the dialog then becomes the question whether to abort.
#include <windows.h>
#include <shlobj.h>

#include "base/text.h"
#include "engine/integrity.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"
#include "platform/platform.h"
#include "platform/win32/process_win32.h"
#include "ui/archiver.h"
#include "ui/dialog_steps.h"
#include "ui/unzip_command.h"
#include "ui/win32_ui.h"

HWND main_window;

namespace {

enum {
    METER_TIMER_ID = 69,
    BROWSE_FLAGS = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS,
};

UINT_PTR meter_timer;  // the pending delayed-meter timer, 0 when none

HWND item(int id) { return GetDlgItem(main_window, id); }

void setItemText(int id, const char* text) { showText(item(id), text); }

// The folder edit is in the code page always: it holds the engine's path.
void setFolderText() { SetDlgItemTextA(main_window, ID_FOLDER, session.unzip_folder); }

// The folder edit's text, at most 260 characters.
void readFolder(char* out) { GetDlgItemTextA(main_window, ID_FOLDER, out, UNZIP_FOLDER_SIZE); }

// Sends the meter a METER_SETPOS or METER_SETRANGE.
void setMeter(UINT message, uint16_t value) { SendMessageA(item(ID_METER), message, value, 0); }

// A box with the message formatted with the arguments that follow.
// (message is an int: va_start on a parameter that is promoted is undefined.)
int formattedBox(UINT style, int message, ...) {
    char text[MESSAGE_TEXT_SIZE];
    va_list args;
    va_start(args, message);
    formatTextV(text, sizeof text, getMessage((unsigned)message), args);
    va_end(args);
    return showBox(text, style);
}

// The program icon in the title bar and on the taskbar: the large image and,
// where the system can load one of another size (Windows 95 and NT 4 on), the
// small one too, so that neither is a scaled copy of the other.
void setWindowIcons(HWND dialog) {
    HINSTANCE instance = (HINSTANCE)startup_state.instance;
    LPCSTR name = MAKEINTRESOURCEA(PROGRAM_ICON_ID);
    HICON large = LoadIconA(instance, name);
    if (large) SendMessageA(dialog, WM_SETICON, ICON_BIG, (LPARAM)large);
    typedef HANDLE(WINAPI * LoadImageFn)(HINSTANCE, LPCSTR, UINT, int, int, UINT);
    LoadImageFn load_image = (LoadImageFn)systemCall(SC_LOAD_IMAGE);
    HICON small = load_image ? (HICON)load_image(instance, name, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0)
                             : nullptr;
    if (small || large) SendMessageA(dialog, WM_SETICON, ICON_SMALL, (LPARAM)(small ? small : large));
}

void initDialog(HWND dialog) {
    // Recorded first so that the dialog's helpers reach it; nothing here
    // shows a box.
    main_window = dialog;
    setWindowIcons(dialog);
    setDialogFont(dialog);
    centreOnScreen(dialog);
    if (!startup_state.shell_functions || !startup_state.windows_v4) DestroyWindow(item(ID_BROWSE));
    if (sfx_config.flags & SFX_NO_ARCHIVER) DestroyWindow(item(ID_ARCHIVER));
    // An installer that unzips into a temporary folder of its own offers no
    // folder to choose.
    static const uint8_t FOLDER_CONTROLS[] = {ID_FOLDER_LABEL, ID_FOLDER, ID_BROWSE, ID_OVERWRITE};
    if (sfx_config.flags & SFX_RUN_TEMP)
        for (uint8_t id : FOLDER_CONTROLS) ShowWindow(item(id), SW_HIDE);
    CheckDlgButton(dialog, ID_OVERWRITE, session.overwrite_all ? BST_CHECKED : BST_UNCHECKED);
    ShowWindow(item(ID_METER), SW_HIDE);
    session.in_progress = false;

    char text[DIALOG_TEXT_SIZE];
    dialogIntroText(text, sizeof text);
    setItemText(ID_INTRO, text);
    dialogTitle(text, sizeof text);
    showText(dialog, text);

    SendDlgItemMessageA(dialog, ID_FOLDER, EM_LIMITTEXT, UNZIP_FOLDER_SIZE - 1, 0);
    prepareDialogFolder();
    setFolderText();
    setItemText(ID_STATUS, "");
    if (session.auto_mode) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
}

// The Unzip command's steps are shared with the host runner; here is how
// this dialog shows them.
class DialogUnzipHooks final : public UnzipCommandHooks {
public:
    void beginUnzipCommand() override {
        // Close is the default button from the first press on.
        SendMessageA(main_window, DM_SETDEFID, IDCANCEL, 0);
        SendMessageA(item(IDOK), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        SendMessageA(item(IDCANCEL), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        EnableWindow(item(IDOK), FALSE);
    }
    void enableUnzip() override { EnableWindow(item(IDOK), TRUE); }
    void readControls() override {
        session.overwrite_all = IsDlgButtonChecked(main_window, ID_OVERWRITE) == BST_CHECKED;
        readFolder(session.unzip_folder);
    }
    void setStatus(const char* text) override { setItemText(ID_STATUS, text); }
    bool askPassword() override { return ::askPassword(main_window); }
    bool hasMeter() override { return item(ID_METER) != nullptr; }
    void setMeterPos(uint16_t pos) override { setMeter(METER_SETPOS, pos); }
    void setMeterRange(uint16_t range) override { setMeter(METER_SETRANGE, range); }
    bool startMeterTimer() override {
        meter_timer = SetTimer(main_window, METER_TIMER_ID, METER_DELAY_MS, nullptr);
        return meter_timer != 0;
    }
    void stopMeterTimer() override {
        if (meter_timer) KillTimer(main_window, meter_timer);
        meter_timer = 0;
    }
    void showMeter(bool shown) override {
        ShowWindow(item(shown ? ID_STATUS : ID_METER), SW_HIDE);
        ShowWindow(item(shown ? ID_METER : ID_STATUS), SW_SHOW);
    }
    void repaintNow() override { UpdateWindow(main_window); }
    void endDialog() override { EndDialog(main_window, 1); }
    void closeLater() override { PostMessageA(main_window, WM_COMMAND, IDCANCEL, 0); }
};

void delayedMeter() {
    // Not while a box or the password prompt is up; the timer stays and
    // tries again.
    if (GetLastActivePopup(main_window) != main_window) return;
    DialogUnzipHooks unzip_hooks;
    unzip_hooks.stopMeterTimer();
    HWND meter = item(ID_METER);
    if (meter && meterAfterDelay()) {
        session.meter_visible = true;
        unzip_hooks.showMeter(true);
        InvalidateRect(meter, nullptr, FALSE);
    }
}

// Opens the browser at the folder the edit box holds; a folder that does not
// exist selects nothing, and the browser stays at its root. The selection is
// posted, so that it comes after the browser has filled its tree (some
// systems fill it after this notice); the text lives on this call's stack
// until the browser returns.
int CALLBACK browseStart(HWND browser, UINT message, LPARAM, LPARAM start) {
    if (message == BFFM_INITIALIZED && *(const char*)start)
        PostMessageA(browser, BFFM_SETSELECTIONA, TRUE, start);
    return 0;
}

void browseCommand() {
    IMalloc* allocator = nullptr;
    if (win32_shell.getMalloc(&allocator) != NOERROR || !allocator) return;
    char display_name[MAX_PATH + 1];
    char start[UNZIP_FOLDER_SIZE];
    readFolder(start);
    BROWSEINFOA browse;
    byteFill(&browse, 0, sizeof browse);
    browse.hwndOwner = main_window;
    browse.pszDisplayName = display_name;
    browse.lpszTitle = getMessage(MSG_BROWSE_TITLE);
    browse.ulFlags = BROWSE_FLAGS;
    browse.lpfn = browseStart;
    browse.lParam = (LPARAM)start;
    PIDLIST_ABSOLUTE list = win32_shell.browseForFolder(&browse);
    if (list) {
        if (win32_shell.getPathFromIdList(list, session.unzip_folder)) setFolderText();
        allocator->Free(list);
    }
    allocator->Release();
}

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        initDialog(dialog);
        return TRUE;
    case WM_SETFONT:
        // Only the two texts that may hold CJK or Thai characters take the
        // dialog font; the rest keep the template's.
        setDialogFont(GetDlgItem(dialog, ID_INTRO));
        setDialogFont(GetDlgItem(dialog, ID_STATUS));
        return FALSE;
    case WM_TIMER:
        if (wparam == METER_TIMER_ID) delayedMeter();
        return TRUE;
    case WM_COMMAND:
        switch (wparam) {
        case IDOK: {
            DialogUnzipHooks unzip_hooks;
            unzipCommand(&unzip_hooks);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 1);
            return TRUE;
        case ID_HELP: {
            char text[DIALOG_TEXT_SIZE];
            dialogHelpText(text, sizeof text);
            showBox(text, MB_OK);
            return TRUE;
        }
        case ID_ABOUT:
            showBox(getMessage(MSG_ABOUT), MB_OK);
            return TRUE;
        case ID_ARCHIVER:
            if (runArchiver()) EndDialog(dialog, 1);
            return TRUE;
        case ID_BROWSE:
            browseCommand();
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// An input message that asks for attention: during a run it becomes the
// question whether to abort.
bool isAbortRequest(UINT message) {
    switch (message) {
    case WM_VKEYTOITEM:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return true;
    }
    return false;
}

}  // namespace

void setDialogFont(HWND window) {
    HFONT font = (HFONT)startup_state.dialog_font;
    if (font && window) SendMessageA(window, WM_SETFONT, (WPARAM)font, TRUE);
}

void centreOnScreen(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    int x = (GetSystemMetrics(SM_CXSCREEN) + r.left - r.right) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) + r.top - r.bottom) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

__attribute__((noinline)) bool wideUi() { return session.utf8_texts && !(startup_state.version & 0x80000000u); }

// The wide function where wideUi holds, else the ANSI one (their arguments
// differ only in the kind of text they point to).
AnyFunction uiFunction(SystemCall wide, AnyFunction ansi) { return wideUi() ? systemCall(wide) : ansi; }

__attribute__((noinline)) const void* uiText(const char* text, WCHAR* room) {
    if (!session.utf8_texts) return text;
    if (wideUi())
        utf8ToWide(text, (uint16_t*)room, UI_TEXT_SIZE);
    else
        platform.convertText(text, (char*)room, 2 * UI_TEXT_SIZE, false);
    return room;
}

__attribute__((noinline)) void showText(HWND window, const char* text) {
    WCHAR room[UI_TEXT_SIZE];
    typedef BOOL(WINAPI * SetWindowTextFn)(HWND, const void*);
    ((SetWindowTextFn)uiFunction(SC_SET_WINDOW_TEXT_W, (AnyFunction)SetWindowTextA))(window, uiText(text, room));
}

INT_PTR dialogBox(const uint8_t* dialog_template, HWND owner, DLGPROC procedure) {
    typedef INT_PTR(WINAPI * DialogBoxFn)(HINSTANCE, const void*, HWND, DLGPROC, LPARAM);
    return ((DialogBoxFn)uiFunction(SC_DIALOG_BOX_W, (AnyFunction)DialogBoxIndirectParamA))(
        (HINSTANCE)startup_state.instance, dialog_template, owner, procedure, 0);
}

int Win32FrontEnd::messageBox(const char* text, const char* caption, unsigned style) {
    if (session.silent) return silentAnswer(style);
    WCHAR text_room[UI_TEXT_SIZE], caption_room[UI_TEXT_SIZE];
    typedef int(WINAPI * MessageBoxFn)(HWND, const void*, const void*, UINT);
    return ((MessageBoxFn)uiFunction(SC_MESSAGE_BOX_W, (AnyFunction)MessageBoxA))(
        main_window, uiText(text, text_room), uiText(caption, caption_room), style);
}

void Win32FrontEnd::registerMeter() { registerMeterClass((HINSTANCE)startup_state.instance); }

void Win32FrontEnd::runMainDialog(const uint8_t* dialog_template) {
    dialogBox(dialog_template, nullptr, mainDialogProc);
    main_window = nullptr;
}

void Win32FrontEnd::reportFatal(const char* text) { showBox(text, MB_OK | MB_ICONERROR); }

int Win32FrontEnd::confirmOverwrite(const char* path) { return formattedBox(MB_YESNOCANCEL, MSG_OVERWRITE, path); }

bool Win32FrontEnd::confirmDiskChange(uint16_t disk, const char* drive) {
    int answer = disk == 0 ? formattedBox(MB_OKCANCEL, MSG_INSERT_LAST_DISK, drive)
                           : formattedBox(MB_OKCANCEL, MSG_INSERT_DISK, (int)disk, drive);
    return answer == IDOK;
}

int Win32FrontEnd::retryDiskLabel(uint16_t disk) {
    return formattedBox(MB_ABORTRETRYIGNORE | MB_ICONQUESTION, MSG_BAD_LABEL, (int)disk);
}

bool Win32FrontEnd::pollAbort() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        switch (msg.message) {
        case WM_SETCURSOR:
        case WM_NCMOUSEMOVE:
        case WM_MOUSEMOVE:
            SetCursor(wait_cursor);
            continue;
        }
        if (!isAbortRequest(msg.message)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        if (msg.message == WM_CHAR && !(msg.lParam & 0x80000000)) continue;
        if (msg.hwnd == main_window || GetParent(msg.hwnd) == main_window)
            return showBox(getMessage(MSG_ABORT_QUESTION), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
                   IDYES;
    }
    return false;
}

void Win32FrontEnd::setProgress(uint16_t percent) {
    // A -silent run has no dialog (and no window to repaint: InvalidateRect
    // of none would repaint every window on the screen).
    if (!main_window) return;
    if (session.meter_visible) setMeter(METER_SETPOS, percent);
    InvalidateRect(item(ID_METER), nullptr, FALSE);
    UpdateWindow(main_window);
}

void Win32FrontEnd::showEntryName(const char* text) {
    // The meter paints the same text; a -silent run shows none.
    if (session.meter_visible || !main_window) return;
    HWND status = item(ID_STATUS);
    showText(status, text);
    InvalidateRect(status, nullptr, FALSE);
}

void Win32FrontEnd::setBusy(bool on) { SetCursor(on ? wait_cursor : arrow_cursor); }
