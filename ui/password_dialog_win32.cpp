// The password prompt, shown before a run of an encrypted archive. Its
// template is unpacked afresh for every prompt and released right after.
#include <windows.h>

#include "base/text.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"
#include "platform/platform.h"
#include "ui/dialog_steps.h"
#include "ui/win32_ui.h"

namespace {

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        setDialogFont(dialog);
        centreOnScreen(dialog);
        if (boxCaption() != BOX_CAPTION) showText(dialog, boxCaption());
        return TRUE;
    case WM_SETFONT:
        setDialogFont(GetDlgItem(dialog, ID_PASSWORD));
        return FALSE;
    case WM_COMMAND:
        if (wparam == IDOK) {
            char text[PASSWORD_MAX + 1];
            GetDlgItemTextA(dialog, ID_PASSWORD, text, sizeof text);
            // Empty, or no memory for it: the prompt stays open.
            if (acceptPassword(text)) EndDialog(dialog, 1);
            byteFill(text, 0, sizeof text);
            return TRUE;
        }
        if (wparam == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

bool askPassword(HWND owner) {
    if (!session.entry_encrypted) return true;
    uint8_t* unpacked = loadPasswordTemplate();
    uint8_t* block = (uint8_t*)platform.alloc(PASSWORD_TEMPLATE_SIZE);
    INT_PTR result = 0;  // no block: declined
    if (block) {
        byteCopy(block, unpacked, PASSWORD_TEMPLATE_SIZE);
        result = dialogBox(block, owner, passwordDialogProc);
        platform.release(block);
    }
    releasePasswordTemplate(unpacked);
    // -1 (the dialog could not be made) counts as confirmed: the engine then
    // reports a missing or wrong password itself.
    return (uint8_t)result != 0;
}
