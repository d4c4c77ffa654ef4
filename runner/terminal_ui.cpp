// The terminal front end of `vsfx run`: the front end and the engine's user
// interface hand every call to the screen, a class of this file's own that
// also serves the Unzip command as its dialog.
#include "runner/terminal_ui.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "container/sfx_config.h"
#include "engine/paths.h"
#include "engine/resource_store.h"
#include "engine/walk.h"
#include "platform/posix/code_pages.h"
#include "ui/archiver.h"
#include "ui/dialog_steps.h"
#include "ui/unzip_command.h"

namespace {

// What the terminal shows of a program text. Texts are UTF-8, but for the
// header block's texts of a file made without UTF-8 texts: Windows shows
// those in its ANSI code page, and so they are decoded from the runner's.
// (A code-page text that is also well-formed UTF-8 is rare: see the names.)
std::string shown(const char* text) {
    bool ascii = true;
    for (const char* p = text; *p; p++)
        if ((unsigned char)*p >= 0x80) ascii = false;
    if (ascii || session.utf8_texts || utf8BeyondAscii(text)) return text;
    std::string decoded;
    decodeCodePage(hostCodePage(), text, &decoded);
    return decoded;
}

enum { DS_SETFONT = 0x40, PROMPT_TEXT_ID = 401 };
const int METER_BAR_WIDTH = 30;
const size_t METER_TEXT_SIZE = 100;

// The terminal's settings while single keys are read, restored on the way
// out, also when a signal ends the program.
struct termios saved_termios;
bool termios_saved = false;
int termios_fd = -1;

void restoreTerminal() {
    if (termios_saved) tcsetattr(termios_fd, TCSANOW, &saved_termios);
}

void onSignal(int signal_number) {
    restoreTerminal();
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

uint64_t nowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000 + (uint64_t)t.tv_nsec / 1000000;
}

struct Button {
    int id;
    const char* label;  // the first letter is the key
};

const Button OK_BUTTON = {BOX_ID_OK, "OK"};
const Button CANCEL_BUTTON = {BOX_ID_CANCEL, "Cancel"};
const Button ABORT_BUTTON = {BOX_ID_ABORT, "Abort"};
const Button RETRY_BUTTON = {BOX_ID_RETRY, "Retry"};
const Button IGNORE_BUTTON = {BOX_ID_IGNORE, "Ignore"};
const Button YES_BUTTON = {BOX_ID_YES, "Yes"};
const Button NO_BUTTON = {BOX_ID_NO, "No"};

// The buttons of a box style, in their order; returns their number.
int boxButtons(unsigned style, Button* buttons) {
    switch (style & BOX_BUTTONS_MASK) {
        case BOX_OKCANCEL:
            buttons[0] = OK_BUTTON;
            buttons[1] = CANCEL_BUTTON;
            return 2;
        case BOX_ABORTRETRYIGNORE:
            buttons[0] = ABORT_BUTTON;
            buttons[1] = RETRY_BUTTON;
            buttons[2] = IGNORE_BUTTON;
            return 3;
        case BOX_YESNOCANCEL:
            buttons[0] = YES_BUTTON;
            buttons[1] = NO_BUTTON;
            buttons[2] = CANCEL_BUTTON;
            return 3;
        case BOX_YESNO:
            buttons[0] = YES_BUTTON;
            buttons[1] = NO_BUTTON;
            return 2;
        default:
            buttons[0] = OK_BUTTON;
            return 1;
    }
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return text;
}

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// The button an answer names: its whole label or its first letter, in any
// case. -1 when it names none of them.
int matchButton(const std::string& answer, const Button* buttons, int count) {
    std::string a = lower(trim(answer));
    for (int i = 0; i < count; i++) {
        std::string label = lower(buttons[i].label);
        if (a == label || (a.size() == 1 && a[0] == label[0])) return i;
    }
    return -1;
}

// Reads an in-memory dialog template (DLGTEMPLATE, then DLGITEMTEMPLATE
// items on DWORD boundaries) within its block; a read past the block yields
// zeros, so a damaged template gives empty texts rather than a fault.
class TemplateReader {
public:
    TemplateReader(const uint8_t* block, size_t size) : block_(block), size_(size) {}

    uint16_t word() {
        uint16_t v = at_ + 2 <= size_ ? (uint16_t)(block_[at_] | block_[at_ + 1] << 8) : 0;
        at_ += 2;
        return v;
    }
    void skip(size_t bytes) { at_ += bytes; }
    void alignDword() { at_ = (at_ + 3) & ~(size_t)3; }
    bool more() const { return at_ < size_; }
    // A NUL-terminated UTF-16 text (ASCII in this program's templates), or
    // an ordinal (0xFFFF and a number), which gives an empty text.
    std::string text() {
        std::string out;
        uint16_t c = word();
        if (c == 0xFFFF) {
            word();
            return out;
        }
        for (; c && more(); c = word()) out += c < 0x100 ? (char)c : '?';
        return out;
    }

private:
    const uint8_t* block_;
    size_t size_;
    size_t at_ = 0;
};

// A control text as the user reads it: "&" marks the key letter and is not
// shown; "&&" shows one "&".
std::string withoutKeyMarks(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '&' && ++i >= text.size()) break;
        out += text[i];
    }
    return out;
}

// The title and the text of the product's own password prompt, from its
// template in the resource store, so the terminal asks in the same words.
void passwordPromptTexts(std::string* title, std::string* text) {
    uint8_t* block = loadPasswordTemplate();
    TemplateReader in(block, PASSWORD_TEMPLATE_SIZE);
    uint16_t style = in.word();
    in.skip(6);  // the rest of the style, the extended style
    uint16_t items = in.word();
    in.skip(8);  // position and size
    in.text();   // menu
    in.text();   // class
    *title = in.text();
    if (style & DS_SETFONT) {
        in.word();
        in.text();
    }
    text->clear();
    for (uint16_t i = 0; i < items && in.more(); i++) {
        in.alignDword();
        in.skip(16);  // style, extended style, position and size
        uint16_t id = in.word();
        in.text();  // class
        std::string control_text = in.text();
        in.skip(in.word());  // creation data
        if (id == PROMPT_TEXT_ID) *text = withoutKeyMarks(control_text);
    }
    releasePasswordTemplate(block);
}

}  // namespace

// The screen behind the front end: the main dialog's state as the terminal
// shows it, the boxes and questions, and the Unzip command's view of it (the
// Win32 dialog keeps its own in main_dialog_win32.cpp).
class TerminalUi::Screen final : public UnzipCommandHooks {
public:
    Screen(int input_fd, FILE* output) : input_(input_fd), out_(output) {
        terminal_ = isatty(input_fd) != 0;
        live_output_ = isatty(fileno(output)) != 0;
        folder_edit_[0] = 0;
        if (terminal_ && tcgetattr(input_fd, &saved_termios) == 0) {
            termios_saved = true;
            termios_fd = input_fd;
            signal(SIGINT, onSignal);
            signal(SIGTERM, onSignal);
            signal(SIGHUP, onSignal);
        }
    }

    ~Screen() {
        endTransientLine();
        leaveKeyMode();
        fflush(out_);
    }

    // FrontEnd
    int messageBox(const char* text, const char* caption, unsigned style) {
        endTransientLine();
        bool keys = key_mode_;
        leaveKeyMode();

        Button buttons[3];
        int count = boxButtons(style, buttons);
        int default_index = (style & BOX_DEFAULT_SECOND) && count > 1 ? 1 : 0;
        const char* icon = "";
        if ((style & BOX_ICON_MASK) == BOX_ICON_ERROR) icon = " (error)";
        if ((style & BOX_ICON_MASK) == BOX_ICON_QUESTION) icon = " (question)";
        fprintf(out_, "\n[%s]%s\n%s\n", shown(caption).c_str(), icon, shown(text).c_str());
        if (session.silent) {
            fflush(out_);
            return silentAnswer(style);
        }

        int chosen = default_index;
        if (count == 1) {
            // Nothing to decide: a terminal waits for Enter, a script reads nothing.
            if (terminal_) {
                fprintf(out_, "[OK] (Enter) ");
                std::string ignored;
                readLine(&ignored);
            } else {
                fprintf(out_, "[OK]\n");
            }
        } else {
            std::string choices;
            for (int i = 0; i < count; i++) {
                if (i) choices += " / ";
                choices += std::string("[") + buttons[i].label[0] + "]" + (buttons[i].label + 1);
            }
            for (;;) {
                fprintf(out_, "%s (Enter = %s): ", choices.c_str(), buttons[default_index].label);
                std::string answer;
                if (!readLine(&answer)) {
                    fprintf(out_, "%s\n", buttons[default_index].label);
                    break;
                }
                if (!terminal_) fprintf(out_, "%s\n", answer.c_str());
                if (trim(answer).empty()) break;
                int match = matchButton(answer, buttons, count);
                if (match >= 0) {
                    chosen = match;
                    break;
                }
            }
        }
        fflush(out_);
        if (keys) enterKeyMode();
        return buttons[chosen].id;
    }

    void runMainDialog(const uint8_t*) {
        overwrite_checked_ = session.overwrite_all;
        session.in_progress = false;
        prepareDialogFolder();
        textCopy(folder_edit_, sizeof folder_edit_, session.unzip_folder);
        status_.clear();
        unzip_default_ = true;
        dialog_up_ = true;
        showScreen();

        bool start_at_once = session.auto_mode;
        for (;;) {
            std::string argument;
            Command command = Command::unzip;
            if (start_at_once)
                start_at_once = false;
            else
                command = readCommand(&argument);
            char text[DIALOG_TEXT_SIZE];
            switch (command) {
                case Command::unzip:
                    if (unzip()) {
                        dialog_up_ = false;
                        return;
                    }
                    showScreen();
                    break;
                case Command::close:
                    dialog_up_ = false;
                    return;
                case Command::help:
                    dialogHelpText(text, sizeof text);
                    messageBox(text, boxCaption(), BOX_OK);
                    break;
                case Command::about:
                    messageBox(getMessage(MSG_ABOUT), boxCaption(), BOX_OK);
                    break;
                case Command::archiver:
                    // The archiver takes over: nothing was unzipped here.
                    if (runArchiver()) {
                        dialog_up_ = false;
                        return;
                    }
                    break;
                case Command::folder:
                    if (argument.empty() && terminal_) {
                        fprintf(out_, "Unzip to folder: ");
                        readLine(&argument);
                    }
                    // The edit holds 260 characters.
                    textCopy(folder_edit_, sizeof folder_edit_, argument.c_str());
                    showScreen();
                    break;
                case Command::overwrite: {
                    std::string a = lower(trim(argument));
                    overwrite_checked_ = a == "on" ? true : a == "off" ? false : !overwrite_checked_;
                    showScreen();
                    break;
                }
                case Command::unknown:
                    fprintf(out_, "Unknown command; one of: u,%s c, a, h, f FOLDER, o\n",
                            archiverOffered() ? " v," : "");
                    break;
            }
        }
    }

    // UnzipUi
    void reportFatal(const char* text) { messageBox(text, boxCaption(), BOX_OK | BOX_ICON_ERROR); }

    int confirmOverwrite(const char* path) {
        char text[DIALOG_TEXT_SIZE];
        {
            // Output paths are written with "\"; a host path reads better with "/".
            std::string shown = path;
            if (shown.size() < 2 || shown[1] != ':')
                for (char& c : shown)
                    if (c == '\\') c = '/';
            formatText(text, sizeof text, getMessage(MSG_OVERWRITE), shown.c_str());
        }
        // The box may end a -silent run at once, past every destructor:
        // nothing of this frame may own memory by then.
        return messageBox(text, boxCaption(), BOX_YESNOCANCEL);
    }

    bool confirmDiskChange(uint16_t disk, const char* drive) {
        char text[DIALOG_TEXT_SIZE];
        if (disk == 0)
            formatText(text, sizeof text, getMessage(MSG_INSERT_LAST_DISK), drive);
        else
            formatText(text, sizeof text, getMessage(MSG_INSERT_DISK), (int)disk, drive);
        return messageBox(text, boxCaption(), BOX_OKCANCEL) == BOX_ID_OK;
    }

    int retryDiskLabel(uint16_t disk) {
        char text[DIALOG_TEXT_SIZE];
        formatText(text, sizeof text, getMessage(MSG_BAD_LABEL), (int)disk);
        return messageBox(text, boxCaption(), BOX_ABORTRETRYIGNORE | BOX_ICON_QUESTION);
    }

    bool pollAbort() {
        checkMeterTimer();
        if (!key_mode_) return false;
        struct pollfd ready = {input_, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) return false;
        // Whatever was typed is the request; the question decides.
        char keys[64];
        if (read(input_, keys, sizeof keys) <= 0) return false;
        return messageBox(getMessage(MSG_ABORT_QUESTION), boxCaption(),
                          BOX_YESNO | BOX_ICON_QUESTION | BOX_DEFAULT_SECOND) == BOX_ID_YES;
    }

    void setProgress(uint16_t percent) {
        if (!session.meter_visible) return;
        meter_pos_ = percent;
        paintMeter();
    }

    void showEntryName(const char* text) {
        if (session.meter_visible) return;
        setStatus(text);
    }

    // Keys typed during a run raise the abort question (not in a -silent
    // run, which asks nothing).
    void setBusy(bool on) {
        if (on && !session.silent) {
            enterKeyMode();
        } else {
            leaveKeyMode();
        }
    }

    // UnzipCommandHooks: the Unzip command as this screen shows it.
    void beginUnzipCommand() override { unzip_default_ = false; }
    void enableUnzip() override {}

    void readControls() override {
        session.overwrite_all = overwrite_checked_;
        textCopy(session.unzip_folder, UNZIP_FOLDER_SIZE, folder_edit_);
    }

    void setStatus(const char* text) override {
        status_ = text;
        if (!text[0]) return;
        if (live_output_ && session.in_progress) {
            fprintf(out_, "\r%s\x1b[K", text);
            line_open_ = true;
        } else {
            endTransientLine();
            fprintf(out_, "%s\n", text);
        }
        fflush(out_);
    }

    bool askPassword() override {
        if (!session.entry_encrypted) return true;
        endTransientLine();
        std::string title, prompt;
        passwordPromptTexts(&title, &prompt);
        fprintf(out_, "\n[%s]\n%s\n", title.c_str(), prompt.c_str());
        for (;;) {
            std::string text;
            if (terminal_) {
                if (!readMaskedPassword(&text)) return false;
            } else {
                fprintf(out_, "Password (a line; end of input = Cancel): ");
                if (!readLine(&text)) {
                    fprintf(out_, "\n");
                    return false;
                }
                size_t shown = 0;  // a star a character, as typed on a terminal
                for (size_t i = 0; i < text.size() && i < (size_t)PASSWORD_MAX; i++)
                    if (((unsigned char)text[i] & 0xC0) != 0x80) shown++;
                fprintf(out_, "%s\n", std::string(shown, '*').c_str());
                if (text == "\x1b") return false;
            }
            // An empty OK does nothing; a failed allocation keeps the prompt up.
            // The terminal gives UTF-8, the password's form in the archive.
            if (acceptPassword(text.c_str())) return true;
        }
    }

    bool hasMeter() override { return true; }

    void setMeterPos(uint16_t pos) override {
        meter_pos_ = pos;
        if (session.meter_visible) paintMeter();
    }

    void setMeterRange(uint16_t range) override { meter_range_ = range; }

    bool startMeterTimer() override {
        meter_timer_ = true;
        meter_timer_start_ = nowMs();
        return true;
    }

    void stopMeterTimer() override { meter_timer_ = false; }

    void showMeter(bool shown) override {
        if (shown)
            paintMeter();
        else
            endTransientLine();
    }

    void repaintNow() override {}
    void endDialog() override { dialog_ends_ = true; }
    void closeLater() override { dialog_ends_ = true; }

private:
    enum class Command { unzip, close, help, about, archiver, folder, overwrite, unknown };

    // Reads one line without its line break; false at the end of input.
    bool readLine(std::string* line) {
        fflush(out_);
        line->clear();
        bool any = false;
        char c;
        for (;;) {
            ssize_t n = read(input_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return any;
            any = true;
            if (c == '\n') break;
            *line += c;
        }
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
    }

    void endTransientLine() {
        if (!line_open_) return;
        fputc('\n', out_);
        line_open_ = false;
    }

    void enterKeyMode() {
        if (!terminal_ || key_mode_ || !termios_saved) return;
        struct termios keys = saved_termios;
        keys.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        tcsetattr(input_, TCSANOW, &keys);
        key_mode_ = true;
    }

    void leaveKeyMode() {
        if (!key_mode_) return;
        restoreTerminal();
        key_mode_ = false;
    }

    void showScreen() {
        endTransientLine();
        char title[DIALOG_TEXT_SIZE];
        char intro[DIALOG_TEXT_SIZE];
        dialogTitle(title, sizeof title);
        dialogIntroText(intro, sizeof intro);
        fprintf(out_,
                "\n== %s ==\n"
                "%s\n"
                "Unzip to folder: %s\n"
                "[%c] Overwrite files without prompting\n",
                shown(title).c_str(), shown(intro).c_str(), shown(folder_edit_).c_str(), overwrite_checked_ ? 'x' : ' ');
        if (!status_.empty()) fprintf(out_, "Status: %s\n", status_.c_str());
        fprintf(out_,
                "Commands: u Unzip,%s c Close, a About, h Help,\n"
                "          f FOLDER (unzip to folder), o (overwrite on/off); Enter: %s\n",
                archiverOffered() ? " v Run Vornak," : "", unzip_default_ ? "Unzip" : "Close");
    }

    Command readCommand(std::string* argument) {
        fprintf(out_, "> ");
        std::string line;
        if (!readLine(&line)) {
            // End of input: as the caption's close box.
            fprintf(out_, "\n");
            return Command::close;
        }
        if (!terminal_) fprintf(out_, "%s\n", line.c_str());
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) return unzip_default_ ? Command::unzip : Command::close;
        size_t end = line.find(' ', start);
        std::string word = lower(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // The folder is taken as typed after one blank, blanks and all.
        *argument = end == std::string::npos ? "" : line.substr(end + 1);
        if (word == "u" || word == "unzip") return Command::unzip;
        if (word == "c" || word == "close" || word == "q" || word == "quit") return Command::close;
        if (word == "h" || word == "help") return Command::help;
        if (word == "a" || word == "about") return Command::about;
        if ((word == "v" || word == "vornak") && archiverOffered()) return Command::archiver;
        if (word == "f" || word == "folder") return Command::folder;
        if (word == "o" || word == "overwrite") return Command::overwrite;
        return Command::unknown;
    }

    // The dialog's "Run Vornak" button, unless the publisher hid it.
    static bool archiverOffered() { return !(sfx_config.flags & SFX_NO_ARCHIVER); }

    // The Unzip command; true when the dialog ends.
    bool unzip() {
        dialog_ends_ = false;
        unzipCommand(this);
        return dialog_ends_;
    }

    bool readMaskedPassword(std::string* text) {
        fprintf(out_, "Password: ");
        fflush(out_);
        bool keys = key_mode_;
        enterKeyMode();
        bool confirmed = false;
        text->clear();
        for (;;) {
            unsigned char c;
            ssize_t n = read(input_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (c == '\r' || c == '\n') {
                confirmed = true;
                break;
            }
            if (c == 0x1b) {
                // Escape alone cancels; the escape sequence of a cursor key is
                // read and dropped.
                struct pollfd more = {input_, POLLIN, 0};
                if (poll(&more, 1, 30) <= 0) break;
                unsigned char rest[16];
                if (read(input_, rest, sizeof rest) < 0) break;
                continue;
            }
            if (c == 0x04 && text->empty()) break;  // Ctrl-D
            // The terminal sends UTF-8: a star and a backspace per character.
            auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
            if (c == 0x7f || c == 0x08) {
                if (!text->empty()) {
                    while (text->size() > 1 && continuation((unsigned char)text->back())) text->pop_back();
                    text->pop_back();
                    fprintf(out_, "\b \b");
                }
            } else if (c == 0x15) {  // Ctrl-U
                for (unsigned char b : *text)
                    if (!continuation(b)) fprintf(out_, "\b \b");
                text->clear();
            } else if (c >= 0x20 && text->size() < (size_t)PASSWORD_MAX) {
                *text += (char)c;
                if (!continuation(c)) fputc('*', out_);
            }
            fflush(out_);
        }
        if (!keys) leaveKeyMode();
        fputc('\n', out_);
        return confirmed;
    }

    // On a terminal only: redrawn in place there, it would be a line per
    // 64 KiB in a pipe or a file.
    void paintMeter() {
        if (!live_output_) return;
        unsigned range = meter_range_, pos = meter_pos_;
        if (range == 0) {
            range = 1;
            pos = 0;
        }
        unsigned filled = METER_BAR_WIDTH * pos / range;
        if (filled > (unsigned)METER_BAR_WIDTH) filled = METER_BAR_WIDTH;
        char text[METER_TEXT_SIZE];
        entryStatusText(text, sizeof text);
        std::string bar(filled, '#');
        bar.append(METER_BAR_WIDTH - filled, '.');
        unsigned percent = 100 * pos / range;
        fprintf(out_, "\r[%s] %3u%% %s\x1b[K", bar.c_str(), percent, text);
        line_open_ = true;
        fflush(out_);
    }

    void checkMeterTimer() {
        if (!meter_timer_ || nowMs() - meter_timer_start_ < (uint64_t)METER_DELAY_MS) return;
        meter_timer_ = false;
        if (!meterAfterDelay()) return;
        session.meter_visible = true;
        paintMeter();
    }

    int input_;
    FILE* out_;
    bool terminal_;           // input is a terminal
    bool live_output_;        // output is a terminal: status lines redraw in place
    bool key_mode_ = false;   // single keys, no echo (during a run)
    bool line_open_ = false;  // a status or meter line waits to be overwritten
    bool dialog_up_ = false;
    bool dialog_ends_ = false;   // the Unzip command ended the dialog
    bool unzip_default_ = true;  // Enter means Unzip until the first Unzip
    bool overwrite_checked_ = false;
    char folder_edit_[UNZIP_FOLDER_SIZE];
    std::string status_;
    // The meter: position and range, and the pending delayed-meter timer.
    uint16_t meter_range_ = 100;
    uint16_t meter_pos_ = 0;
    bool meter_timer_ = false;
    uint64_t meter_timer_start_ = 0;
};

TerminalUi::TerminalUi(int input_fd, FILE* output) : screen_(new Screen(input_fd, output)) {}

TerminalUi::~TerminalUi() = default;

int TerminalUi::messageBox(const char* text, const char* caption, unsigned style) {
    return screen_->messageBox(text, caption, style);
}

void TerminalUi::runMainDialog(const uint8_t* dialog_template) { screen_->runMainDialog(dialog_template); }

void TerminalUi::reportFatal(const char* text) { screen_->reportFatal(text); }

int TerminalUi::confirmOverwrite(const char* path) { return screen_->confirmOverwrite(path); }

bool TerminalUi::confirmDiskChange(uint16_t disk, const char* drive) { return screen_->confirmDiskChange(disk, drive); }

int TerminalUi::retryDiskLabel(uint16_t disk) { return screen_->retryDiskLabel(disk); }

bool TerminalUi::pollAbort() { return screen_->pollAbort(); }

void TerminalUi::setProgress(uint16_t percent) { screen_->setProgress(percent); }

void TerminalUi::showEntryName(const char* text) { screen_->showEntryName(text); }

void TerminalUi::setBusy(bool on) { screen_->setBusy(on); }

