#include "ui/front_end.h"

#include "engine/integrity.h"
#include "engine/unzip.h"

FrontEnd* front_end;
StartupState startup_state;

const char* boxCaption() {
    const char* caption = sfx_strings.caption;
    return (sfx_config.flags & SFX_CUSTOM_TITLE) && caption && caption[0] ? caption : BOX_CAPTION;
}

int showBox(const char* text, unsigned style) { return front_end->messageBox(text, boxCaption(), style); }

int silentAnswer(unsigned style) {
    if (style & BOX_BUTTONS_MASK) unzipAbort(ABORT_UNANSWERED);
    return BOX_ID_OK;
}
