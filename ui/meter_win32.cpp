// The Meter control: a bordered bar that fills from the left in the highlight
// colour, with the current entry's status text centred across it. The part of
// the text over the done area is drawn in inverse colours, so the boundary
// moves through the text as the run advances.
#include <windows.h>

#include "base/text.h"
#include "engine/paths.h"
#include "engine/unzip.h"
#include "platform/platform.h"
#include "ui/win32_ui.h"

namespace {

// Window extra bytes: two unsigned 16-bit words.
enum { METER_RANGE_WORD = 0, METER_POS_WORD = 2 };

const char METER_CLASS[] = "Meter";

// A 6-point font, made afresh for each paint so that it follows the display's
// resolution. Its character set is the dialog's: 128 where start-up made the
// dialog font for a CJK or Thai code page, the system's default elsewhere.
// Asking for 128 everywhere would pick a CJK font on a Western machine, and
// one without Latin letters draws the whole text as empty boxes.
HFONT createMeterFont() {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int dpi = display ? GetDeviceCaps(display, LOGPIXELSY) : 96;
    if (display) DeleteDC(display);
    LOGFONTA font;
    byteFill(&font, 0, sizeof font);
    font.lfHeight = dpi * -6 / 72;
    font.lfCharSet = startup_state.dialog_font ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
    textCopy(font.lfFaceName, sizeof font.lfFaceName, "MS Sans Serif");
    return CreateFontIndirectA(&font);
}

// Each call hands back the colour it replaced.
void swapColours(HDC dc) { SetBkColor(dc, SetTextColor(dc, SetBkColor(dc, 0))); }

void paintMeter(HWND window) {
    unsigned range = GetWindowWord(window, METER_RANGE_WORD);
    unsigned pos = GetWindowWord(window, METER_POS_WORD);
    if (range == 0) range = 1, pos = 0;

    // Drawn in the code page: UTF-8 texts are taken into it, in place (no
    // character is longer there).
    char text[100];
    entryStatusText(text, sizeof text);
    if (session.utf8_texts) platform.convertText(text, text, sizeof text, false);
    int length = (int)textLength(text);

    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HFONT font = createMeterFont();
    HGDIOBJ kept = font ? SelectObject(dc, font) : nullptr;

    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextAlign(dc, TA_CENTER | TA_TOP | TA_NOUPDATECP);
    swapColours(dc);  // the done part: highlight-text on highlight

    RECT client;
    GetClientRect(window, &client);
    int width = client.right, height = client.bottom;
    RECT done = {0, 0, (int)((unsigned)width * pos / range), height};

    int x = width / 2, y = 0;
    SIZE extent;
    if (GetTextExtentPoint32A(dc, "X", 1, &extent)) {
        y = (height - extent.cy) >> 2;
        ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &done, text, length, nullptr);
    }

    // A position above the range leaves nothing for the rest.
    RECT rest = {done.right < width ? done.right : width, 0, width, height};
    swapColours(dc);
    ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rest, text, length, nullptr);

    if (font) {
        SelectObject(dc, kept);
        DeleteObject(font);
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK meterProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE:
        // Not shown yet: nothing to repaint.
        SetWindowWord(window, METER_RANGE_WORD, 100);
        SetWindowWord(window, METER_POS_WORD, 50);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_PAINT:
        paintMeter(window);
        return 0;
    case METER_SETRANGE:
    case METER_SETPOS:
        SetWindowWord(window, message == METER_SETRANGE ? METER_RANGE_WORD : METER_POS_WORD,
                      (WORD)wparam);
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        return 0;
    case METER_GETRANGE:
        return GetWindowWord(window, METER_RANGE_WORD);
    case METER_GETPOS:
        return GetWindowWord(window, METER_POS_WORD);
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

void registerMeterClass(HINSTANCE instance) {
    WNDCLASSA meter;
    byteFill(&meter, 0, sizeof meter);
    meter.style = CS_HREDRAW | CS_VREDRAW;
    meter.lpfnWndProc = meterProc;
    meter.cbWndExtra = 4;
    meter.hInstance = instance;
    meter.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    meter.lpszClassName = METER_CLASS;
    RegisterClassA(&meter);  // without the class the dialog simply has no meter
}
