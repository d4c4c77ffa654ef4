// The Unzip command's steps in their order.
#include "ui/unzip_command.h"

#include "base/in_register.h"
#include "engine/integrity.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"
#include "engine/walk.h"
#include "ui/dialog_steps.h"
#include "ui/front_end.h"

UnzipOutcome unzipCommand(UnzipCommandHooks* hooks) {
    UnzipSession& s = inRegister(session);
    hooks->beginUnzipCommand();
    hooks->readControls();
    UnzipOutcome outcome = UNZIP_NOT_RUN;
    if (unzipFolderAccepted()) {
        hooks->setStatus("");
        if (!hooks->askPassword()) {
            hooks->enableUnzip();
            return UNZIP_NOT_RUN;
        }

        bool meter = hooks->hasMeter();
        if (meter) {
            s.meter_visible = false;
            hooks->setMeterPos(0);
            hooks->setMeterRange(100);
            // Small archives usually finish before the delay is up, so the
            // meter does not flash.
            if (meterAtOnce() || !hooks->startMeterTimer()) {
                s.meter_visible = true;
                hooks->showMeter(true);
            }
        }
        // Every run counts afresh.
        s.files_done = 0;
        s.bytes_done = 0;
        s.progress_mark = 0;

        int code = runUnzip();
        s.exit_code = (uint32_t)code;
        s.unzipped = code == 0;

        hooks->stopMeterTimer();
        if (meter) hooks->setMeterPos(100);
        hooks->repaintNow();
        if (meter && s.meter_visible) hooks->showMeter(false);
        hooks->repaintNow();
        hooks->setStatus("");

        if (code != 0) {
            hooks->setStatus(getMessage(MSG_ABORTED));
            hooks->endDialog();
            outcome = UNZIP_ABORTED;
        } else {
            char text[DIALOG_TEXT_SIZE];
            dialogSuccessText(text, sizeof text);
            hooks->setStatus(text);
            // An installer goes on to its program at once.
            uint32_t size;
            if (!s.auto_mode && !findExtension(SFX_EXT_RUN, &size))
                showBox(text, BOX_OK);
            else
                hooks->closeLater();
            outcome = UNZIP_COMPLETED;
        }
    }
    hooks->enableUnzip();
    return outcome;
}
