// A scripted UnzipUi for tests: it records every call the engine makes, with
// the text formatted as the user would read it (from the real message table)
// and the buttons shown, and answers from a script.
//
//     ScriptedUi ui;
//     ui.answer(UiOp::confirmOverwrite, UI_NO);          // first question: No
//     ui.answer(UiOp::confirmDiskChange, 1, [] { ... }); // change the disk, then OK
//     unzip_ui = &ui;
//     ... run ...
//     EXPECT_EQ(ui.texts(UiOp::reportFatal), ...);
//
// When an operation's script is empty, its default answer is given: Yes to
// the overwrite question, Cancel to the disk change and Abort at the disk
// label question (so that an unscripted disk question ends the run), no
// abort at the poll.
#ifndef VSFX_TESTS_SUPPORT_SCRIPTED_UI_H
#define VSFX_TESTS_SUPPORT_SCRIPTED_UI_H

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/unzip.h"

enum class UiOp {
    reportFatal,
    confirmOverwrite,
    confirmDiskChange,
    retryDiskLabel,
    pollAbort,
    setProgress,
    showEntryName,
    setBusy,
};
constexpr int UI_OP_COUNT = 8;

const char* uiOpName(UiOp op);

struct UiCall {
    UiOp op;
    std::string text;     // what the user reads ("" where nothing is shown)
    std::string buttons;  // "OK", "Yes/No/Cancel", "OK/Cancel", "Abort/Retry/Ignore", "Yes/No" or ""
    long value;           // the numeric argument: percent, disk number, busy on (1) or off (0)
    int answer;           // what the script answered (1/0 for bool operations)
};

class ScriptedUi : public UnzipUi {
public:
    ScriptedUi();

    // Queues one answer for op; before, when given, runs first (for instance
    // to put the next disk in the drive before OK is answered).
    void answer(UiOp op, int answer, std::function<void()> before = {});
    // The answer given once op's script is empty.
    void setDefault(UiOp op, int answer);
    // Runs on every call after it is recorded.
    std::function<void(const UiCall&)> observer;

    std::vector<UiCall> calls;
    size_t count(UiOp op) const;
    std::vector<std::string> texts(UiOp op) const;
    std::vector<long> values(UiOp op) const;
    // One line per call: "op: text [buttons] -> answer".
    std::string transcript() const;
    // Forgets the calls (the script stays).
    void clearCalls() { calls.clear(); }

    void reportFatal(const char* text) override;
    int confirmOverwrite(const char* path) override;
    bool confirmDiskChange(uint16_t disk, const char* drive) override;
    int retryDiskLabel(uint16_t disk) override;
    bool pollAbort() override;
    void setProgress(uint16_t percent) override;
    void showEntryName(const char* text) override;
    void setBusy(bool on) override;

    // Questions are answered with their escaping answer (Abort, Cancel, an
    // abort at the poll) once this many calls were made, so that a script
    // that never lets the engine go ends the run instead of hanging the test.
    size_t call_limit = 100000;

private:
    struct Reply {
        int answer;
        std::function<void()> before;
    };
    int next(UiOp op, int escape);
    void record(UiOp op, std::string text, const char* buttons, long value, int answer);
    std::deque<Reply> script_[UI_OP_COUNT];
    int defaults_[UI_OP_COUNT];
};

// A message of the table formatted as the user interface formats it.
std::string formatMessage(unsigned id, ...);

#endif
