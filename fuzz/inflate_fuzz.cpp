// libFuzzer target for the Deflate decoder.
//
// Each input is decoded twice: in memory mode straight from the fuzzer's
// buffer (so the sanitizers see any read past it) into the output block, and
// in file mode with the input served in 2048-byte chunks by a stand-in
// platform read, through the decoder's own buffer and its portable loop, or
// for inputs of odd length the stub's way (the first run takes the wide loop
// where the processor has it). Both must give
// the same result and hand on the same bytes. When zlib accepts the input as a
// complete raw stream, the decoder must accept it too, with the same output.
// Output goes into a block sized for the most any input of the allowed size
// can produce; running past it aborts.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <zlib.h>

#include <vector>

#include "codecs/crc32.h"
#include "codecs/inflate.h"
#include "engine/archive_input.h"
#include "engine/output_stage.h"
#include "engine/unzip.h"

namespace {

const size_t INPUT_LIMIT = 1 << 16;
// At most 258 bytes per 2 bits, and one filler byte past the end.
const size_t OUTPUT_CAP = 1032 * (INPUT_LIMIT + 2) + WINDOW_SIZE;

class QuietUi : public UnzipUi {
public:
    void reportFatal(const char*) override { abort(); }
    int confirmOverwrite(const char*) override { return UI_YES; }
    bool confirmDiskChange(uint16_t, const char*) override { return true; }
    int retryDiskLabel(uint16_t) override { return UI_ABORT; }
    bool pollAbort() override { return false; }
    void setProgress(uint16_t) override {}
    void showEntryName(const char*) override {}
    void setBusy(bool) override {}
};

const uint8_t* file_data;
size_t file_size, file_pos;
std::vector<uint8_t> written;

int32_t memoryRead(PlatFile, void* buffer, uint32_t count) {
    size_t n = file_size - file_pos < count ? file_size - file_pos : count;
    memcpy(buffer, file_data + file_pos, n);
    file_pos += n;
    return (int32_t)n;
}

int32_t collectWrite(PlatFile, const void* buffer, uint32_t count) {
    written.insert(written.end(), (const uint8_t*)buffer, (const uint8_t*)buffer + count);
    return (int32_t)count;
}

uint8_t* output;
uint8_t* window;
uint8_t* in_buffer;
uint8_t* stage;
char message[MESSAGE_TEXT_SIZE];
QuietUi ui;

void setUp() {
    // Untouched pages cost nothing; a write past the cap faults.
    output = (uint8_t*)mmap(nullptr, OUTPUT_CAP + 4096, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (output == MAP_FAILED) abort();
    mprotect(output + OUTPUT_CAP, 4096, PROT_NONE);
    window = (uint8_t*)calloc(1, WINDOW_BUFFER_SIZE);
    in_buffer = (uint8_t*)calloc(1, IN_BUFFER_SIZE);
    stage = (uint8_t*)calloc(1, STAGE_BUFFER_SIZE);
    buildCrc32Table();
    inflater.window = window;
    unzip_ui = &ui;
    session.message_text = message;
    platform.read = memoryRead;
    platform.write = collectWrite;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INPUT_LIMIT) return 0;
    if (!window) setUp();

    // Memory mode. Both runs start from an empty window, so that a fault in
    // the check of distances past the stream's start shows as a difference.
    memset(window, 0, WINDOW_BUFFER_SIZE);
    inflateUseLoops(INFLATE_LOOPS_FASTEST);
    archive_input.in_cursor = size ? data : nullptr;
    archive_input.in_avail = (uint32_t)size;
    output_stage.memory_mode = true;
    output_stage.out_cursor = output;
    output_stage.out_limit = output + OUTPUT_CAP;
    output_stage.stage_fill = 0;
    int result = inflate();
    size_t produced = (size_t)(output_stage.out_cursor - output);
    if (produced > OUTPUT_CAP) abort();
    if (archive_input.in_avail > size) abort();
    size_t consumed = size - archive_input.in_avail;

    // File mode, in chunks.
    memset(window, 0, WINDOW_BUFFER_SIZE);
    inflateUseLoops(size & 1 ? INFLATE_LOOPS_STUB : INFLATE_LOOPS_PORTABLE);
    file_data = data;
    file_size = size;
    file_pos = 0;
    written.clear();
    session.archive_file = 1;
    session.output_file = 2;
    session.compressed_left = (uint32_t)size;
    session.entry_encrypted = false;
    session.spanned = false;
    archive_input.in_buffer = in_buffer;
    archive_input.in_cursor = in_buffer;
    archive_input.in_avail = 0;
    output_stage.memory_mode = false;
    output_stage.stage_buffer = stage;
    output_stage.out_cursor = stage;
    output_stage.stage_fill = 0;
    int chunked = inflate();
    written.insert(written.end(), stage, stage + output_stage.stage_fill);
    if (chunked != result) abort();
    if (written.size() != produced || (produced && memcmp(written.data(), output, produced) != 0)) abort();

    // A stream zlib takes whole must decode the same here.
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    static std::vector<uint8_t> reference(4 << 20);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = (uInt)size;
    z.next_out = reference.data();
    z.avail_out = (uInt)reference.size();
    int status = ::inflate(&z, Z_FINISH);
    if (status == Z_STREAM_END) {
        if (result != INFLATE_OK) abort();
        if (z.total_out != produced || memcmp(reference.data(), output, produced) != 0) abort();
        if (z.total_in != consumed) abort();
    }
    inflateEnd(&z);
    return 0;
}
