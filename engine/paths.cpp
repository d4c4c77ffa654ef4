// Placeholder: the path operations arrive with the engine.
#include "engine/paths.h"

#include "container/resource_store.h"
#include "engine/text.h"
#include "engine/unzip.h"

const char* baseName(const char* path) {
    size_t n = textLength(path);
    for (size_t i = n; i > 1; i--)
        if (path[i - 1] == '\\' || path[i - 1] == '/') return path + i;
    return path;
}

void entryStatusText(char* out, size_t size) {
    formatText(out, size, getMessage(MSG_UNZIPPING), baseName(session.display_name));
}
