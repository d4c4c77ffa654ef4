// wintest: the Wine test suite's eyes and hands inside the Windows session.
//
// Runs under Wine beside the program under test and serves one command per
// line on stdin, answering each with one line of JSON on stdout:
//
//   windows                   every visible top-level window of other processes,
//                             with its controls (id, class, text, style, state)
//   settext HWND ID TEXT      sets a control's text (the rest of the line)
//   check HWND ID 0|1         sets a check box
//   command HWND ID           posts WM_COMMAND for a button id (a click)
//   post HWND MSG WPARAM LPARAM
//                             posts any message (numbers in decimal or 0x hex)
//   send HWND MSG WPARAM LPARAM
//                             sends it and answers the result, as a signed
//                             number (a private message carrying numbers only)
//   acp                       this session's ANSI code page
//   extent HEIGHT CHARSET FACE TEXT
//                             the size of TEXT (the rest of the line) on the
//                             screen in the font of that height, character
//                             set and face (no blank in FACE)
//   foreground                the foreground window
//   wtexts HWND               the window's title and its controls' texts as
//                             the wide functions read them (Unicode, whatever
//                             the code page): {"title": T, "texts": [[ID, T]]}
//   exec OUTFILE HEX          starts a program with exactly the command line
//                             HEX spells (UTF-8 bytes in hexadecimal), its
//                             output and errors into OUTFILE, and waits for
//                             its exit code
//   fileinfo PATH             what Explorer shows of a program file: its
//                             version strings and the colour in the middle
//                             of its 32x32 icon
//   drive LETTER UNIXDIR LABEL
//                             (re)defines a removable drive on a Linux folder
//                             with the volume label (the rest of the line)
//   quit
//
// A drive is changed through Wine's mount manager rather than by re-pointing
// the prefix's dosdevices link: the mount manager keeps the volume label it
// read when the drive appeared, so only a drive it defines anew shows a new
// label ("changes the disk").
//
// Window handles are passed as decimal numbers. Texts are read with
// WM_GETTEXT through SendMessageTimeout, so a program that is busy (an unzip
// run that pumps messages only now and then) delays the answer but never
// hangs the helper. A window of which any query went unanswered is reported
// with "answered": false; its values are then guesses (no text, no icon), and
// the tests look again rather than believe them.
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const UINT TIMEOUT_MS = 2000;
// Changes wait longer, and for a program that looks hung too: under an
// emulated Wine on a loaded machine a program may pump no message for
// seconds, and a change that did not happen must be reported, never taken
// for done.
const UINT CHANGE_TIMEOUT_MS = 20000;

// Wine's private mount manager request (its ddk/mountmgr.h).
struct UnixDrive {
    ULONG size;
    ULONG type;
    ULONG fs_type;
    DWORD serial;
    ULONGLONG unix_dev;
    WCHAR letter;
    USHORT mount_point_offset;
    USHORT device_offset;
    USHORT label_offset;
};
const DWORD IOCTL_DEFINE_UNIX_DRIVE = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
const ULONG FS_TYPE_FAT = 1;

bool defineDrive(char letter, const char* unix_dir, const char* label) {
    HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    // Removed first, so that the mount manager forgets the old volume.
    for (int pass = 0; pass < 2 && ok; pass++) {
        char buffer[4096] = {};
        UnixDrive* drive = (UnixDrive*)buffer;
        size_t at = sizeof *drive;
        drive->letter = (WCHAR)letter;
        drive->type = pass == 0 ? DRIVE_NO_ROOT_DIR : DRIVE_REMOVABLE;
        drive->fs_type = FS_TYPE_FAT;
        if (pass == 1) {
            drive->mount_point_offset = (USHORT)at;
            at += snprintf(buffer + at, sizeof buffer - at - 512, "%s", unix_dir) + 1;
            at = (at + 1) & ~(size_t)1;
            drive->label_offset = (USHORT)at;
            at += 2 * MultiByteToWideChar(CP_ACP, 0, label, -1, (WCHAR*)(buffer + at), 250);
        }
        drive->size = (ULONG)at;
        DWORD returned = 0;
        // Removing a drive that is not there fails; that is fine.
        ok = DeviceIoControl(manager, IOCTL_DEFINE_UNIX_DRIVE, buffer, (DWORD)at, nullptr, 0, &returned, nullptr) ||
             pass == 0;
        if (!ok) fprintf(stderr, "wintest: defining drive %c: failed (%lu)\n", letter, GetLastError());
    }
    CloseHandle(manager);
    return ok;
}

std::string json(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        char buf[8];
        switch (*p) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (*p < 0x20 || *p >= 0x7F) {
                snprintf(buf, sizeof buf, "\\u%04x", *p);  // the ANSI byte as Latin-1
                out += buf;
            } else {
                out += (char)*p;
            }
        }
    }
    return out + "\"";
}

std::string handle(HWND window) { return std::to_string((unsigned long long)(ULONG_PTR)window); }

// Whether every query about the window being reported has been answered.
// After the first one that was not, the rest of that window are not asked:
// the snapshot is a guess already, and each would wait as long again.
bool all_answered = true;

bool query(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR* result) {
    if (!all_answered) return false;
    SetLastError(0);
    all_answered = SendMessageTimeoutA(window, message, wparam, lparam, SMTO_ABORTIFHUNG, TIMEOUT_MS, result) ||
                   GetLastError() == 0;
    return all_answered;
}

std::string textOf(HWND window) {
    char buf[4096] = "";
    DWORD_PTR got = 0;
    if (!query(window, WM_GETTEXT, sizeof buf, (LPARAM)buf, &got)) GetWindowTextA(window, buf, sizeof buf);
    return buf;
}

// A text read with WM_GETTEXT in its wide form: of a window made with the
// ANSI functions, Windows converts the text from the ANSI code page, so only
// a window made with the wide ones reads back a character that page lacks.
std::string wideTextOf(HWND window) {
    WCHAR buf[4096] = L"";
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, sizeof buf / sizeof buf[0], (LPARAM)buf, SMTO_ABORTIFHUNG,
                             TIMEOUT_MS, &got))
        GetWindowTextW(window, buf, sizeof buf / sizeof buf[0]);
    std::string out = "\"";
    for (const WCHAR* p = buf; *p; p++) {
        char code[8];
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += (char)*p;
        } else if (*p < 0x20 || *p >= 0x7F) {
            snprintf(code, sizeof code, "\\u%04x", (unsigned)*p);  // surrogates pass as they are
            out += code;
        } else {
            out += (char)*p;
        }
    }
    return out + "\"";
}

BOOL CALLBACK collectWideText(HWND control, LPARAM list) {
    std::string* out = (std::string*)list;
    if (out->back() != '[') *out += ", ";
    *out += "[" + std::to_string(GetDlgCtrlID(control) & 0xFFFF) + ", " + wideTextOf(control) + "]";
    return TRUE;
}

std::string className(HWND window) {
    char buf[256] = "";
    GetClassNameA(window, buf, sizeof buf);
    return buf;
}

std::string rectOf(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    char buf[96];
    snprintf(buf, sizeof buf, "[%ld, %ld, %ld, %ld]", r.left, r.top, r.right, r.bottom);
    return buf;
}

// The colour in the middle of an icon as "[r, g, b]", or null.
std::string iconCentre(HICON icon) {
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) return "null";
    std::string out = "null";
    BITMAP bm = {};
    if (info.hbmColor && GetObject(info.hbmColor, sizeof bm, &bm)) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = bm.bmWidth;
        bi.bmiHeader.biHeight = -bm.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        std::string pixels(4 * (size_t)bm.bmWidth * bm.bmHeight, '\0');
        HDC dc = GetDC(nullptr);
        if (GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, &pixels[0], &bi, DIB_RGB_COLORS)) {
            size_t centre = (size_t)(bm.bmHeight / 2) * bm.bmWidth + bm.bmWidth / 2;
            const unsigned char* p = (const unsigned char*)pixels.data() + 4 * centre;
            out = "[" + std::to_string(p[2]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[0]) + "]";
        }
        ReleaseDC(nullptr, dc);
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return out;
}

std::string windowIcon(HWND window, WPARAM which) {
    DWORD_PTR icon = 0;
    query(window, WM_GETICON, which, 0, &icon);
    return iconCentre((HICON)icon);
}

std::string fileInfoJson(const char* path) {
    std::string out = "{\"strings\": {";
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(path, &ignored);
    std::string block(size, '\0');
    if (size && GetFileVersionInfoA(path, 0, size, &block[0])) {
        static const char* keys[] = {"ProductName", "FileDescription", "FileVersion", "ProductVersion",
                                     "CompanyName", "LegalCopyright"};
        bool first = true;
        for (const char* key : keys) {
            char key_path[64];
            snprintf(key_path, sizeof key_path, "\\StringFileInfo\\040904B0\\%s", key);
            wchar_t wquery[64];
            MultiByteToWideChar(CP_ACP, 0, key_path, -1, wquery, 64);
            wchar_t* value = nullptr;
            UINT length = 0;
            if (VerQueryValueW(&block[0], wquery, (void**)&value, &length) && value) {
                char text[1024];
                WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, nullptr, nullptr);
                out += std::string(first ? "" : ", ") + json(key) + ": " + json(text);
                first = false;
            }
        }
    }
    HICON large = nullptr;
    ExtractIconExA(path, 0, &large, nullptr, 1);
    out += "}, \"icon\": " + iconCentre(large) + "}";
    if (large) DestroyIcon(large);
    return out;
}

std::string execJson(const char* output, const char* hex) {
    std::string utf8;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        utf8 += (char)strtoul(pair, nullptr, 16);
    }
    std::wstring line(utf8.size() + 1, L'\0');
    line.resize((size_t)MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &line[0], (int)line.size()));
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(output, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE in =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = start.hStdError = out;
    PROCESS_INFORMATION process = {};
    DWORD code = 0;
    bool ran = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
    if (ran) {
        ran = WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0 &&
              GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(out);
    CloseHandle(in);
    return ran ? "{\"code\": " + std::to_string(code) + "}" : "{\"error\": \"not started\"}";
}

std::string controlJson(HWND control) {
    std::string cls = className(control);
    LONG style = GetWindowLongA(control, GWL_STYLE);
    std::string out = "{\"hwnd\": " + handle(control) + ", \"id\": " +
                      std::to_string(GetDlgCtrlID(control) & 0xFFFF) + ", \"class\": " + json(cls.c_str()) +
                      ", \"text\": " + json(textOf(control).c_str()) + ", \"style\": " +
                      std::to_string((unsigned long)style) + ", \"visible\": " +
                      (IsWindowVisible(control) ? "true" : "false") + ", \"enabled\": " +
                      (IsWindowEnabled(control) ? "true" : "false") + ", \"rect\": " + rectOf(control);
    if (!_stricmp(cls.c_str(), "Button")) {
        DWORD_PTR state = 0;
        query(control, BM_GETCHECK, 0, 0, &state);
        out += ", \"checked\": " + std::to_string((unsigned long)state);
    }
    if (!_stricmp(cls.c_str(), "Static") && (style & SS_TYPEMASK) == SS_ICON) {
        DWORD_PTR icon = 0;
        query(control, STM_GETICON, 0, 0, &icon);
        out += std::string(", \"icon\": ") + (icon ? "true" : "false");
    }
    return out + "}";
}

BOOL CALLBACK collectChild(HWND control, LPARAM list) {
    std::string* out = (std::string*)list;
    if (out->back() != '[') *out += ", ";
    *out += controlJson(control);
    return TRUE;
}

BOOL CALLBACK collectTop(HWND window, LPARAM list) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    std::string cls = className(window);
    if (cls == "#32769") return TRUE;  // the desktop itself
    std::string* out = (std::string*)list;
    if (out->back() != '[') *out += ", ";
    all_answered = true;
    DWORD_PTR defid = 0;
    if (cls == "#32770") query(window, DM_GETDEFID, 0, 0, &defid);
    *out += "{\"hwnd\": " + handle(window) + ", \"pid\": " + std::to_string(pid) + ", \"class\": " +
            json(cls.c_str()) + ", \"title\": " + json(textOf(window).c_str()) + ", \"rect\": " +
            rectOf(window) + ", \"enabled\": " + (IsWindowEnabled(window) ? "true" : "false") +
            ", \"owner\": " + handle(GetWindow(window, GW_OWNER)) +
            ", \"icon_big\": " + windowIcon(window, ICON_BIG) + ", \"icon_small\": " + windowIcon(window, ICON_SMALL) +
            ", \"defid\": " + std::to_string(HIWORD(defid) == DC_HASDEFID ? LOWORD(defid) : 0) +
            ", \"controls\": [";
    EnumChildWindows(window, collectChild, (LPARAM)out);
    *out += std::string("], \"answered\": ") + (all_answered ? "true" : "false") + "}";
    return TRUE;
}

// GDI is looked up, so that the helper links with the default libraries.
template <class Function>
Function gdi(const char* name) {
    return (Function)(void (*)())GetProcAddress(LoadLibraryA("gdi32.dll"), name);
}

std::string textExtent(int height, int charset, const char* face, const char* text) {
    HFONT font = gdi<HFONT(WINAPI*)(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                    DWORD, LPCSTR)>("CreateFontA")(
        height, 0, 0, 0, FW_DONTCARE, 0, 0, 0, (DWORD)charset, OUT_DEFAULT_PRECIS,
        CLIP_LH_ANGLES | CLIP_STROKE_PRECIS, PROOF_QUALITY, VARIABLE_PITCH | FF_DONTCARE, face);
    HDC dc = GetDC(nullptr);
    HGDIOBJ kept = gdi<HGDIOBJ(WINAPI*)(HDC, HGDIOBJ)>("SelectObject")(dc, font);
    SIZE size = {};
    gdi<BOOL(WINAPI*)(HDC, LPCSTR, int, LPSIZE)>("GetTextExtentPoint32A")(dc, text, (int)strlen(text), &size);
    gdi<HGDIOBJ(WINAPI*)(HDC, HGDIOBJ)>("SelectObject")(dc, kept);
    gdi<BOOL(WINAPI*)(HGDIOBJ)>("DeleteObject")(font);
    ReleaseDC(nullptr, dc);
    return "{\"cx\": " + std::to_string(size.cx) + ", \"cy\": " + std::to_string(size.cy) + "}";
}

HWND parseHandle(const char* text) { return (HWND)(ULONG_PTR)strtoull(text, nullptr, 0); }

void reply(const std::string& line) {
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

void error(const char* why) { reply(std::string("{\"error\": ") + json(why) + "}"); }

}  // namespace

int main() {
    char line[8192];
    while (fgets(line, sizeof line, stdin)) {
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
        char* rest = line;
        char* words[5] = {};
        int count = 0;
        // The command and up to four arguments; settext keeps the rest whole.
        while (count < 5 && *rest) {
            while (*rest == ' ') rest++;
            if (!*rest) break;
            words[count++] = rest;
            bool last_is_text = (count == 4 && (!strcmp(words[0], "settext") || !strcmp(words[0], "drive"))) ||
                                (count == 5 && !strcmp(words[0], "extent")) ||
                                (count == 3 && !strcmp(words[0], "exec"));
            if (last_is_text) break;
            while (*rest && *rest != ' ') rest++;
            if (*rest) *rest++ = 0;
        }
        if (!count) continue;
        const char* cmd = words[0];
        if (!strcmp(cmd, "quit")) {
            reply("{}");
            break;
        } else if (!strcmp(cmd, "windows")) {
            std::string out = "[";
            EnumWindows(collectTop, (LPARAM)&out);
            reply(out + "]");
        } else if (!strcmp(cmd, "settext") && count >= 3) {
            HWND control = GetDlgItem(parseHandle(words[1]), atoi(words[2]));
            const char* text = count == 4 ? words[3] : "";
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(control, WM_SETTEXT, 0, (LPARAM)text, SMTO_NORMAL, CHANGE_TIMEOUT_MS, &ignored);
            // Done only when the control reads back the text.
            char back[1024] = {};
            SendMessageTimeoutA(control, WM_GETTEXT, sizeof back, (LPARAM)back, SMTO_NORMAL, CHANGE_TIMEOUT_MS,
                                &ignored);
            reply(control && !strcmp(back, text) ? "{\"ok\": true}" : "{\"ok\": false}");
        } else if (!strcmp(cmd, "check") && count == 4) {
            HWND control = GetDlgItem(parseHandle(words[1]), atoi(words[2]));
            WPARAM wanted = atoi(words[3]) ? BST_CHECKED : BST_UNCHECKED;
            DWORD_PTR ignored = 0, state = ~(DWORD_PTR)0;
            SendMessageTimeoutA(control, BM_SETCHECK, wanted, 0, SMTO_NORMAL, CHANGE_TIMEOUT_MS, &ignored);
            // Done only when the box reads back as set.
            SendMessageTimeoutA(control, BM_GETCHECK, 0, 0, SMTO_NORMAL, CHANGE_TIMEOUT_MS, &state);
            reply(control && state == wanted ? "{\"ok\": true}" : "{\"ok\": false}");
        } else if (!strcmp(cmd, "command") && count == 3) {
            HWND dialog = parseHandle(words[1]);
            int id = atoi(words[2]);
            BOOL ok = PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
            reply(ok ? "{\"ok\": true}" : "{\"ok\": false}");
        } else if (!strcmp(cmd, "post") && count == 5) {
            BOOL ok = PostMessageA(parseHandle(words[1]), (UINT)strtoul(words[2], nullptr, 0),
                                   (WPARAM)strtoull(words[3], nullptr, 0), (LPARAM)strtoll(words[4], nullptr, 0));
            reply(ok ? "{\"ok\": true}" : "{\"ok\": false}");
        } else if (!strcmp(cmd, "send") && count == 5) {
            DWORD_PTR result = 0;
            BOOL ok = SendMessageTimeoutA(parseHandle(words[1]), (UINT)strtoul(words[2], nullptr, 0),
                                          (WPARAM)strtoull(words[3], nullptr, 0), (LPARAM)strtoll(words[4], nullptr, 0),
                                          SMTO_NORMAL, CHANGE_TIMEOUT_MS, &result) != 0;
            reply(std::string("{\"ok\": ") + (ok ? "true" : "false") +
                  ", \"result\": " + std::to_string((long long)(LONG_PTR)result) + "}");
        } else if (!strcmp(cmd, "extent") && count == 5) {
            reply(textExtent(atoi(words[1]), atoi(words[2]), words[3], words[4]));
        } else if (!strcmp(cmd, "acp")) {
            reply("{\"acp\": " + std::to_string(GetACP()) + "}");
        } else if (!strcmp(cmd, "drive") && count >= 3) {
            reply(defineDrive(words[1][0], words[2], count == 4 ? words[3] : "") ? "{\"ok\": true}"
                                                                                 : "{\"ok\": false}");
        } else if (!strcmp(cmd, "exec") && count == 3) {
            reply(execJson(words[1], words[2]));
        } else if (!strcmp(cmd, "fileinfo") && count >= 2) {
            reply(fileInfoJson(words[1]));
        } else if (!strcmp(cmd, "wtexts") && count == 2) {
            HWND window = parseHandle(words[1]);
            std::string out = "{\"title\": " + wideTextOf(window) + ", \"texts\": [";
            EnumChildWindows(window, collectWideText, (LPARAM)&out);
            reply(out + "]}");
        } else if (!strcmp(cmd, "foreground")) {
            reply("{\"hwnd\": " + handle(GetForegroundWindow()) + "}");
        } else {
            error("unknown command or wrong arguments");
        }
    }
    return 0;
}
