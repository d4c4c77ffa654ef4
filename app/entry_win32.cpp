// The stub's process entry. No C runtime runs before it.
#include <windows.h>

#include "codecs/crc32.h"
#include "codecs/inflate.h"

extern "C" void __stdcall vsfxEntry() {
    buildCrc32Table();
    // Until start-up exists the stub only proves that the core links.
    volatile bool never = false;
    if (never) inflate();
    ExitProcess(0);
}
