// libFuzzer target for the command line: commandTail and parseSwitches on
// arbitrary text, compared with a plain model of the two rules written on
// std::string. The first input byte gives auto_mode before the parse (bit 0)
// and whether the unzip folder starts empty (bit 1); the rest, up to a NUL,
// is the command line, in a block of its exact size.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "app/startup.h"
#include "base/text.h"
#include "engine/unzip.h"
#include "fuzz/fuzz_support.h"

namespace {

size_t modelTail(const std::string& line) {
    if (line.empty()) return 0;
    char end = line[0] == '"' ? '"' : ' ';
    size_t at = line.find(end, 1);
    return at == std::string::npos ? line.size() : at + 1;
}

struct Switches {
    std::string tail;  // as the parser leaves it (the switch word upper-cased)
    std::string folder;
    bool auto_mode;
};

void modelSwitches(Switches* s) {
    std::string& t = s->tail;
    size_t sw = t.find_first_of("-/");
    if (sw == std::string::npos) return;
    size_t rest = sw + 1;
    if (t.size() - rest < 4) return;
    for (size_t i = rest; i < t.size() && t[i] != ' '; i++) t[i] = (char)((uint8_t)t[i] & 0xDF);
    if (t.compare(rest, 6, "NOAUTO") == 0) {
        s->auto_mode = false;
        return;
    }
    if (t.compare(rest, 4, "AUTO") != 0) return;
    s->auto_mode = true;
    size_t at = rest + 4;
    while (at < t.size() && t[at] == ' ') at++;
    if (at == t.size()) return;
    std::string folder;
    if (t[at] == '"') {
        folder = t.substr(at + 1);
        folder = folder.substr(0, folder.find('"'));
    } else {
        folder = t.substr(at);
    }
    s->folder = folder.substr(0, UNZIP_FOLDER_SIZE - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    setUpEngine();
    resetEngine();
    std::string line((const char*)data + 1, strnlen((const char*)data + 1, size - 1));
    char* buffer = (char*)malloc(line.size() + 1);
    memcpy(buffer, line.c_str(), line.size() + 1);

    char* tail = commandTail(buffer);
    FUZZ_CHECK((size_t)(tail - buffer) == modelTail(line), line);

    Switches want{tail, (data[0] & 2) ? "" : "D:\\before", (data[0] & 1) != 0};
    textCopy(session.unzip_folder, UNZIP_FOLDER_SIZE, want.folder.c_str());
    session.auto_mode = want.auto_mode;
    modelSwitches(&want);
    parseSwitches(tail);
    FUZZ_CHECK(session.auto_mode == want.auto_mode, line);
    FUZZ_CHECK(textLength(session.unzip_folder) < UNZIP_FOLDER_SIZE, line);
    FUZZ_CHECK(want.folder == session.unzip_folder, line + " gave " + session.unzip_folder);
    FUZZ_CHECK(want.tail == tail, line);
    free(buffer);
    return 0;
}
