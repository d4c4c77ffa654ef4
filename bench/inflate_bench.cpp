// vsfx-bench-inflate: decodes the same raw Deflate streams with our decoder
// (memory mode), zlib, libdeflate and ISA-L, and prints MB/s for each.
//
// Payloads are made on the fly from files every machine of the project has:
// the files of two Debian packages concatenated, each compressed once with
// zlib at level 9. The decoders take turns, several rounds, and the best time
// of each counts; times are the thread's CPU time, so that other work on a
// busy machine disturbs the comparison less.
//
// The last line is for scripts:
//   inflate_vs_libdeflate=R1 inflate_vs_zlib=R2 inflate_vs_isal=R3
// our time divided by theirs, the worse of the payloads (R3 is "-" in a
// build without ISA-L).
//
// Usage: vsfx-bench-inflate [rounds]
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>
#ifdef VSFX_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/inflate.h"
#include "engine/archive_input.h"
#include "engine/output_stage.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The regular files of an installed package, concatenated in dpkg's order.
Bytes packageFiles(const char* package) {
    Bytes all;
    std::string command = std::string("dpkg -L ") + package + " 2>/dev/null";
    FILE* list = popen(command.c_str(), "r");
    if (!list) return all;
    char line[4096];
    while (fgets(line, sizeof line, list)) {
        line[strcspn(line, "\n")] = 0;
        struct stat st;
        if (lstat(line, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::ifstream in(line, std::ios::binary);
        all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    pclose(list);
    return all;
}

Bytes deflateLevel9(const Bytes& data) {
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t*>(data.data());
    z.next_out = out.data();
    // One call per 1 GiB at most (avail_in is 32 bits).
    size_t left = data.size();
    int status = Z_OK;
    while (status == Z_OK) {
        if (z.avail_in == 0) {
            z.avail_in = (uInt)std::min(left, (size_t)1 << 30);
            left -= z.avail_in;
        }
        z.avail_out = (uInt)std::min(out.size() - z.total_out, (size_t)1 << 30);
        status = deflate(&z, left ? Z_NO_FLUSH : Z_FINISH);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool decodeOurs(const Bytes& in, Bytes& out) {
    archive_input.in_cursor = in.data();
    archive_input.in_avail = (uint32_t)in.size();
    output_stage.memory_mode = true;
    output_stage.out_cursor = out.data();
    output_stage.out_limit = out.data() + out.size();
    output_stage.stage_fill = 0;
    int result = inflate();
    output_stage.memory_mode = false;
    return result == INFLATE_OK && (size_t)(output_stage.out_cursor - out.data()) == out.size();
}

bool decodeZlib(const Bytes& in, Bytes& out) {
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int status = inflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    inflateEnd(&z);
    return status == Z_STREAM_END && produced == out.size();
}

bool decodeLibdeflate(libdeflate_decompressor* d, const Bytes& in, Bytes& out) {
    size_t produced = 0;
    return libdeflate_deflate_decompress(d, in.data(), in.size(), out.data(), out.size(), &produced) ==
               LIBDEFLATE_SUCCESS &&
           produced == out.size();
}

bool decodeIsal(const Bytes& in, Bytes& out) {
#ifdef VSFX_BENCH_ISAL
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;  // raw Deflate, no checksum
    state.next_in = const_cast<uint8_t*>(in.data());
    state.avail_in = (uint32_t)in.size();
    state.next_out = out.data();
    state.avail_out = (uint32_t)out.size();
    return isal_inflate(&state) == ISAL_DECOMP_OK && state.block_state == ISAL_BLOCK_FINISH &&
           state.total_out == out.size();
#else
    (void)in;
    (void)out;
    return false;
#endif
}

enum { OURS, ZLIB, LIBDEFLATE, ISAL, DECODER_COUNT };
const char* DECODERS[DECODER_COUNT] = {"vsfx", "zlib", "libdeflate", "isa-l"};
#ifdef VSFX_BENCH_ISAL
const int decoder_count = DECODER_COUNT;
#else
const int decoder_count = ISAL;
#endif

struct Payload {
    const char* name;
    Bytes data, stream;
    double best[DECODER_COUNT] = {1e30, 1e30, 1e30, 1e30};  // seconds
};

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    if (rounds < 1) rounds = 1;

    std::vector<uint8_t> window(WINDOW_BUFFER_SIZE);
    inflater.window = window.data();
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();

    Payload payloads[2] = {{"mingw-w64-x86-64-dev", {}, {}}, {"gcc-mingw-w64-x86-64-win32", {}, {}}};
    for (Payload& p : payloads) {
        p.data = packageFiles(p.name);
        if (p.data.empty()) {
            fprintf(stderr, "package %s is not installed (apt-get install %s)\n", p.name, p.name);
            return 1;
        }
        p.stream = deflateLevel9(p.data);
        printf("%-28s %10zu bytes, zlib -9 raw Deflate %10zu bytes (%.1f:1)\n", p.name, p.data.size(),
               p.stream.size(), (double)p.data.size() / p.stream.size());
    }

    Bytes out;
    for (int round = 0; round < rounds; round++) {
        for (Payload& p : payloads) {
            out.assign(p.data.size(), 0);
            for (int which = 0; which < decoder_count; which++) {
                memset(out.data(), 0, 4096);
                double start = cpuSeconds();
                bool ok = which == OURS         ? decodeOurs(p.stream, out)
                          : which == ZLIB       ? decodeZlib(p.stream, out)
                          : which == LIBDEFLATE ? decodeLibdeflate(ld, p.stream, out)
                                                : decodeIsal(p.stream, out);
                double seconds = cpuSeconds() - start;
                if (!ok || out != p.data) {
                    fprintf(stderr, "%s decoded %s wrongly\n", DECODERS[which], p.name);
                    return 1;
                }
                p.best[which] = std::min(p.best[which], seconds);
            }
        }
    }

    double worst[DECODER_COUNT] = {};
    for (Payload& p : payloads) {
        printf("%-28s", p.name);
        for (int which = 0; which < decoder_count; which++)
            printf("  %s %5.0f MB/s", DECODERS[which], p.data.size() / p.best[which] / 1e6);
        printf("\n%-28s  vsfx/libdeflate %.2f", "", p.best[OURS] / p.best[LIBDEFLATE]);
        if (decoder_count > ISAL)
            printf("  isa-l/libdeflate %.2f  vsfx/isa-l %.2f", p.best[ISAL] / p.best[LIBDEFLATE],
                   p.best[OURS] / p.best[ISAL]);
        printf("\n");
        for (int which = 1; which < decoder_count; which++)
            worst[which] = std::max(worst[which], p.best[OURS] / p.best[which]);
    }
    libdeflate_free_decompressor(ld);
    printf("inflate_vs_libdeflate=%.2f inflate_vs_zlib=%.2f", worst[LIBDEFLATE], worst[ZLIB]);
    if (decoder_count > ISAL)
        printf(" inflate_vs_isal=%.2f\n", worst[ISAL]);
    else
        printf(" inflate_vs_isal=-\n");
    return 0;
}
