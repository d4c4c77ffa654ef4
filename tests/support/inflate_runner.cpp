#include "support/inflate_runner.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "codecs/crc32.h"
#include "codecs/inflate.h"
#include "engine/archive_input.h"
#include "engine/output_stage.h"

namespace {

uint8_t* sharedWindow() {
    static std::vector<uint8_t> window(WINDOW_BUFFER_SIZE);
    return window.data();
}

// Puts the decoder's globals back as the test found them.
struct SavedState {
    Inflater inflater_state = inflater;
    ArchiveInput input_state = archive_input;
    OutputStage output_state = output_stage;
    UnzipSession session_state = session;
    UnzipUi* ui = unzip_ui;
    ~SavedState() {
        inflater = inflater_state;
        archive_input = input_state;
        output_stage = output_state;
        session = session_state;
        unzip_ui = ui;
    }
};

// Output blocks end right before an inaccessible page, so a write past the
// block faults at once. The pages are reserved once and reused.
const size_t OUTPUT_RESERVE = (size_t)512 << 20;

uint8_t* outputArea() {
    static uint8_t* area = nullptr;
    if (!area) {
        size_t page = (size_t)sysconf(_SC_PAGESIZE);
        void* p = mmap(nullptr, OUTPUT_RESERVE + page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) abort();
        area = (uint8_t*)p;
        mprotect(area + OUTPUT_RESERVE, page, PROT_NONE);
    }
    return area;
}

std::string tempPath(const char* what) {
    char templ[64];
    snprintf(templ, sizeof templ, "/tmp/vsfx-inflate-%s-XXXXXX", what);
    int fd = mkstemp(templ);
    EXPECT_GE(fd, 0);
    close(fd);
    return templ;
}

}  // namespace

void ensureInflateWindow() {
    inflater.window = sharedWindow();
}

InflateOutcome inflateInMemory(const Bytes& input, size_t capacity) {
    SavedState saved;
    if (capacity == 0) capacity = 1032 * (input.size() + 2) + WINDOW_SIZE;
    // The block sits at the end of its allocation, so reading past it is
    // caught by the sanitizers.
    std::unique_ptr<uint8_t[]> block(new uint8_t[input.size() + 1]);
    uint8_t* data = block.get() + 1;
    if (!input.empty()) memcpy(data, input.data(), input.size());
    if (capacity > OUTPUT_RESERVE) {
        ADD_FAILURE() << "output block too large for the test: " << capacity;
        return InflateOutcome{-1, {}, 0};
    }
    uint8_t* out = outputArea() + OUTPUT_RESERVE - capacity;
    // The decoder may write straight into the block: what lies after the
    // output of a good stream must stay as it was. (After a failure, what
    // was decoded since the last whole window may be left there.)
    const uint8_t FILL = 0xA5;
    const size_t FILLED = (size_t)4 << 20;
    if (capacity <= FILLED) memset(out, FILL, capacity);

    ensureInflateWindow();
    archive_input.in_cursor = input.empty() ? nullptr : data;
    archive_input.in_avail = (uint32_t)input.size();
    output_stage.memory_mode = true;
    output_stage.out_cursor = out;
    output_stage.out_limit = out + capacity;
    output_stage.stage_fill = 0;

    InflateOutcome outcome;
    outcome.result = inflate();
    size_t produced = (size_t)(output_stage.out_cursor - out);
    EXPECT_LE(produced, capacity) << "output ran past its block";
    if (capacity <= FILLED && outcome.result == INFLATE_OK)
        for (size_t i = produced; i < capacity && i < produced + 64; i++)
            if (out[i] != FILL) {
                ADD_FAILURE() << "byte " << i - produced << " after the output changed";
                break;
            }
    outcome.output.assign(out, out + std::min(produced, capacity));
    outcome.consumed = input.size() - archive_input.in_avail;
    if (!input.empty()) EXPECT_EQ(archive_input.in_cursor, data + outcome.consumed);
    return outcome;
}

InflateOutcome inflateFromFile(const Bytes& input, uint32_t* crc) {
    SavedState saved;
    buildCrc32Table();
    RecordingUi ui;
    unzip_ui = &ui;
    std::string in_path = tempPath("in"), out_path = tempPath("out");
    std::ofstream(in_path, std::ios::binary).write((const char*)input.data(), input.size());

    std::vector<uint8_t> in_buffer(IN_BUFFER_SIZE), stage(STAGE_BUFFER_SIZE);
    std::vector<char> message(MESSAGE_TEXT_SIZE);
    ensureInflateWindow();
    session.message_text = message.data();
    session.archive_file = platform.openRead(in_path.c_str(), PLAT_OPEN_DENY_WRITE);
    session.output_file = platform.create(out_path.c_str());
    session.compressed_left = (uint32_t)input.size();
    session.entry_encrypted = false;
    session.spanned = false;
    archive_input.in_buffer = in_buffer.data();
    archive_input.in_cursor = in_buffer.data();
    archive_input.in_avail = 0;
    output_stage.memory_mode = false;
    output_stage.stage_buffer = stage.data();
    output_stage.out_cursor = stage.data();
    output_stage.stage_fill = 0;
    crc32_value = 0xFFFFFFFFu;

    InflateOutcome outcome;
    outcome.result = inflate();
    if (output_stage.stage_fill) {
        crc32_value = crc32Update(crc32_value, stage.data(), output_stage.stage_fill);
        platform.write(session.output_file, stage.data(), output_stage.stage_fill);
    }
    platform.close(session.output_file);
    platform.close(session.archive_file);
    if (crc) *crc = ~crc32_value;
    std::ifstream out(out_path, std::ios::binary);
    outcome.output.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    outcome.consumed = input.size() - session.compressed_left - archive_input.in_avail;
    unlink(in_path.c_str());
    unlink(out_path.c_str());
    EXPECT_TRUE(ui.fatal.empty()) << ui.fatal.front();
    return outcome;
}

Bytes zlibDeflate(const Bytes& data, int level, int strategy) {
    z_stream z;
    memset(&z, 0, sizeof z);
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytes::value_type*>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes libdeflateDeflate(const Bytes& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    EXPECT_GT(n, 0u);
    out.resize(n);
    return out;
}

std::vector<uint32_t> canonicalCodes(const std::vector<unsigned>& lengths) {
    unsigned count[17] = {};
    for (unsigned len : lengths) count[len]++;
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (unsigned len = 1; len <= 16; len++) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t sym = 0; sym < lengths.size(); sym++)
        if (lengths[sym]) codes[sym] = next[lengths[sym]]++;
    return codes;
}
