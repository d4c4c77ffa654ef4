// Output paths, folders and the overwrite rule.
//
// Paths are ANSI strings; both "\" and "/" separate components when a path is
// taken apart, and a file's output path is written with "\" only.
#include "engine/paths.h"

#include "base/in_register.h"
#include "base/text.h"
#include "base/windows_names.h"
#include "engine/progress.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"

namespace {

enum {
    JOIN_SCRATCH_SIZE = 520,  // unzip_folder, a separator and a 200-character name fit
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// True when one of the components of the length characters at path is "."
// or "..".
bool hasDotComponent(const char* path, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i <= length; i++) {
        if (i < length && !isSeparator(path[i])) continue;
        size_t n = i - start;
        if ((n == 1 || n == 2) && path[start] == '.' && path[i - 1] == '.') return true;
        start = i + 1;
    }
    return false;
}

// The unzip folder in the spelling of the current entry's paths.
bool copyUnzipFolder(char* out, size_t size) {
    if (session.name_utf8) return platform.convertText(session.unzip_folder, out, (uint32_t)size, true);
    return textCopy(out, size, session.unzip_folder);
}

}  // namespace

void nameFilter(char* name) {
    // With no unzip folder a leading separator would name the drive's root,
    // as written and once Windows' spelling has dropped a "." in front.
    bool rooted = isSeparator(name[0]) && session.unzip_folder[0] == 0;
    size_t length = textLength(name);
    bool folder = length > 0 && isSeparator(name[length - 1]);
    if (rooted || !windowsSpelling(name)) fatalMessage(MSG_UNSAFE_NAME, session.display_name);
    if (isSeparator(name[0]) && session.unzip_folder[0] == 0) fatalMessage(MSG_UNSAFE_NAME, session.display_name);
    if (folder && !name[0]) return;  // "./": the unzip folder itself
    bool safe = entryNameIsSafe(name);
    // A name in the code page is judged in UTF-8 too: there a byte beyond
    // ASCII may be a digit of a device name (0xB9 is "¹" in 1252).
    if (safe && !session.name_utf8) {
        char utf8[JOIN_SCRATCH_SIZE];
        platform.convertText(name, utf8, sizeof utf8, true);
        safe = entryNameIsSafe(utf8);
    }
    if (!safe) fatalMessage(MSG_UNSAFE_NAME, session.display_name);
}

void showPath(char* out, size_t size, const char* path) {
    // Shown in the spelling of the program's texts.
    if (session.name_utf8 != session.utf8_texts)
        platform.convertText(path, out, (uint32_t)size, session.utf8_texts);
    else
        textCopy(out, size, path);
}

void joinOutputPath() {
    UnzipSession& s = inRegister(session);
    char* path = s.entry_path;
    if (s.unzip_folder[0]) {
        char scratch[JOIN_SCRATCH_SIZE];
        bool fits = copyUnzipFolder(scratch, sizeof scratch);
        appendSeparator(scratch, sizeof scratch);
        const char* name = isSeparator(path[0]) ? path + 1 : path;
        textAppend(scratch, sizeof scratch, name);
        // An output path that does not fit cannot be created either.
        if (!fits || textLength(scratch) >= PATH_BUFFER_SIZE) fatalMessage(MSG_CANT_CREATE, s.display_name);
        textCopy(path, PATH_BUFFER_SIZE, scratch);
    }
    for (char* p = path; *p; p++)
        if (*p == '/') *p = '\\';
}

void makeFolders(const char* path) {
    char copy[JOIN_SCRATCH_SIZE];
    size_t length = textLength(path);
    if (length == 0 || isSeparator(path[length - 1])) {
        // A folder entry's name as stored: it goes under unzip_folder as is.
        // An empty one is the unzip folder itself.
        copyUnzipFolder(copy, sizeof copy);
        size_t n = textLength(copy);
        if (n > 0 && !isSeparator(copy[n - 1])) textAppend(copy, sizeof copy, "\\");
        textAppend(copy, sizeof copy, path);
    } else {
        textCopy(copy, sizeof copy, path);
    }

    if (copy[0] && copy[1] == ':' && !driveIsValid(copy)) {
        copy[1] = 0;
        fatalMessage(MSG_BAD_DRIVE, copy);
    }

    size_t pos = 0;
    if (copy[0] == '\\' && copy[1] == '\\') {
        // \\server\share exists or not; neither part is ours to create.
        pos = 2;
        while (copy[pos] && !isSeparator(copy[pos])) pos++;
        if (copy[pos]) pos++;
        while (copy[pos] && !isSeparator(copy[pos])) pos++;
    }
    if (isSeparator(copy[pos])) pos++;

    size_t end = (size_t)(baseName(copy) - copy);
    // The entry's own folder is most often there already (an earlier entry
    // needed it): one look at it spares one for every folder above. A "." or
    // ".." on the way would let it exist without them, so then each is seen.
    if (pos < end && isSeparator(copy[end - 1]) && !(end - 1 == 2 && copy[1] == ':') &&
        !hasDotComponent(copy + pos, end - 1 - pos)) {
        char separator = copy[end - 1];
        copy[end - 1] = 0;
        bool there = pathExists(copy);
        copy[end - 1] = separator;
        if (there) return;
    }
    while (pos < end) {
        while (copy[pos] && !isSeparator(copy[pos])) pos++;
        char saved = copy[pos];
        copy[pos] = 0;
        bool drive_only = pos == 2 && copy[1] == ':';
        if (!drive_only && !pathExists(copy) && !platform.createFolder(copy)) {
            char shown[JOIN_SCRATCH_SIZE];
            showPath(shown, sizeof shown, copy);
            fatalMessage(MSG_CANT_CREATE_FOLDER, shown);
        }
        if (!saved) break;
        copy[pos] = '\\';
        pos++;
    }
}

bool checkOverwrite() {
    UnzipSession& s = inRegister(session);
    if (s.overwrite_all) return true;
    if (!pathExists(s.entry_path)) return true;
    // The meter stays current while the question is open.
    if (s.meter_visible) unzip_ui->setProgress(progressPercent());
    showPath(s.display_name, PATH_BUFFER_SIZE, s.entry_path);
    int answer = unzip_ui->confirmOverwrite(s.display_name);
    if (answer == UI_YES) return true;
    if (answer == UI_NO) return false;
    unzipAbort(ABORT_CANCEL);
}

void entryStatusText(char* out, size_t size) {
    formatText(out, size, getMessage(MSG_UNZIPPING), baseName(session.display_name));
}

const char* baseName(const char* path) {
    size_t n = textLength(path);
    for (size_t i = n; i > 1; i--)
        if (isSeparator(path[i - 1])) return path + i;
    return path;
}

void appendSeparator(char* path, size_t size) {
    size_t n = textLength(path);
    if (n == 0 || !isSeparator(path[n - 1])) textAppend(path, size, "\\");
}

void trimSeparator(char* path) {
    size_t n = textLength(path);
    if (n > 2 && path[n - 1] == '\\' && path[n - 2] != '\\' && path[n - 2] != ':') path[n - 1] = 0;
}

bool pathExists(const char* path, bool* is_folder) { return platform.findFile(path, is_folder, nullptr); }

bool driveIsValid(const char* path) {
    char root[4] = {path[0], ':', '\\', 0};
    return platform.driveType(root) > PLAT_DRIVE_NO_ROOT;
}
