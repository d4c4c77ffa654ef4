// vsfx-resgen: makes the program's compressed store from resources/.
//
//     vsfx-resgen <resources folder> <output .cpp>
//
// Reads messages.txt (texts 0 to 51), main_dialog.txt and password_dialog.txt,
// lays the two dialogs out as in-memory dialog templates (DLGTEMPLATE with a
// font, DLGITEMTEMPLATE items on DWORD boundaries, UTF-16 texts; the reading
// and the layout are image/resource_source's, which vsfx create shares for a
// publisher's own texts), packs the
// store (texts back to back with their terminators, then the main template),
// and compresses the store and the password template to raw Deflate.
//
// Several compressors and settings are tried and the smallest stream wins,
// provided it decompresses to the input and holds none of the ZIP signatures:
// the stub carries these bytes ahead of its archive, and a stray signature
// there could be taken for a ZIP record.
//
// Fails (exit 1, nothing written) when a source is malformed, a text is not
// plain ASCII, or the store breaks the loader's limits.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/resource_source.h"

namespace {

// Limits of the loader (engine/resource_store.h).
const size_t STORE_BLOCK_SIZE = 5619;  // unpacked store with its two guard bytes
const size_t STORE_USABLE = 5617;      // the guard bytes follow
const size_t MAIN_TEMPLATE_COPY = 1024;
const size_t PASSWORD_BUFFER = 600;

typedef std::vector<uint8_t> Bytes;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "vsfx-resgen: %s\n", what.c_str());
    std::exit(1);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// ---------------------------------------------------------------------------
// Compression.

struct Packed {
    Bytes data;
    std::string how;
};

bool inflatesTo(const Bytes& packed, const Bytes& plain) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Bytes out(plain.size() + 1);
    size_t in_used = 0, out_size = 0;
    libdeflate_result r = libdeflate_deflate_decompress_ex(d, packed.data(), packed.size(), out.data(),
                                                           out.size(), &in_used, &out_size);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS && in_used == packed.size() && out_size == plain.size() &&
           std::equal(plain.begin(), plain.end(), out.begin());
}

void tryLibdeflate(const Bytes& plain, std::vector<Packed>& found) {
    for (int level = 12; level >= 1; level--) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        if (!c) continue;
        Bytes out(libdeflate_deflate_compress_bound(c, plain.size()));
        size_t n = libdeflate_deflate_compress(c, plain.data(), plain.size(), out.data(), out.size());
        libdeflate_free_compressor(c);
        if (!n) continue;
        out.resize(n);
        found.push_back({out, "libdeflate level " + std::to_string(level)});
    }
}

// zlib, optionally ending the first block at split (0: no forced split). A
// split moves every later bit, which gives another byte pattern to choose
// from when the best stream happens to hold a signature.
bool zlibDeflate(const Bytes& plain, int level, int mem_level, int strategy, size_t split, Bytes& out) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, mem_level, strategy) != Z_OK) return false;
    out.assign(deflateBound(&z, plain.size()) + 64, 0);
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    bool ok = true;
    z.next_in = const_cast<Bytes::value_type*>(plain.data());
    if (split) {
        z.avail_in = (uInt)split;
        ok = deflate(&z, Z_BLOCK) == Z_OK;
    }
    z.avail_in = (uInt)(plain.size() - split);
    ok = ok && deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    return ok;
}

void tryZlib(const Bytes& plain, std::vector<Packed>& found) {
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED};
    for (int level = 9; level >= 1; level--)
        for (int mem_level = 9; mem_level >= 8; mem_level--)
            for (int strategy : strategies) {
                Bytes out;
                if (!zlibDeflate(plain, level, mem_level, strategy, 0, out)) continue;
                found.push_back({out, "zlib level " + std::to_string(level) + " memLevel " +
                                          std::to_string(mem_level) + " strategy " +
                                          std::to_string(strategy)});
            }
    for (size_t split = 256; split < plain.size(); split += 256) {
        Bytes out;
        if (!zlibDeflate(plain, 9, 9, Z_DEFAULT_STRATEGY, split, out)) continue;
        found.push_back({out, "zlib level 9, first block ends at " + std::to_string(split)});
    }
}

Packed compress(const Bytes& plain, const std::string& what) {
    std::vector<Packed> found;
    tryLibdeflate(plain, found);
    tryZlib(plain, found);
    // Smallest first; among equals the earlier (libdeflate's higher levels).
    std::stable_sort(found.begin(), found.end(),
                     [](const Packed& a, const Packed& b) { return a.data.size() < b.data.size(); });
    for (const Packed& p : found)
        if (!holdsZipSignature(p.data.data(), p.data.size()) && inflatesTo(p.data, plain)) return p;
    fail(what + ": every compressed form holds a ZIP signature or fails to round-trip");
}

// ---------------------------------------------------------------------------
// Output.

void putArray(std::string& out, const char* name, const Bytes& data) {
    out += "const uint8_t " + std::string(name) + "[" + std::to_string(data.size()) + "] = {";
    for (size_t i = 0; i < data.size(); i++) {
        if (i % 12 == 0) out += "\n   ";
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02x,", data[i]);
        out += hex;
    }
    out += "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vsfx-resgen <resources folder> <output .cpp>\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::string> texts;
    Bytes main_template, password_template;
    try {
        texts = parseMessageTable(readFile(dir + "/messages.txt"), "messages.txt");
        main_template = layoutDialog(parseDialogSource(readFile(dir + "/main_dialog.txt"), "main_dialog.txt"));
        password_template =
            layoutDialog(parseDialogSource(readFile(dir + "/password_dialog.txt"), "password_dialog.txt"));
    } catch (const SourceError& e) {
        fail(e.what());
    }

    Bytes store;
    uint32_t offsets[MESSAGE_COUNT + 1];
    for (int i = 0; i < MESSAGE_COUNT; i++) {
        offsets[i] = (uint32_t)store.size();
        store.insert(store.end(), texts[i].begin(), texts[i].end());
        store.push_back(0);
    }
    offsets[MESSAGE_COUNT] = (uint32_t)store.size();
    store.insert(store.end(), main_template.begin(), main_template.end());

    if (store.size() > STORE_USABLE)
        fail("the unpacked store takes " + std::to_string(store.size()) + " bytes; at most " +
             std::to_string(STORE_USABLE) + " fit before the guard bytes");
    if (offsets[MESSAGE_COUNT] + MAIN_TEMPLATE_COPY > STORE_BLOCK_SIZE)
        fail("the main template starts at " + std::to_string(offsets[MESSAGE_COUNT]) +
             "; the 1024 bytes copied from there would leave the " + std::to_string(STORE_BLOCK_SIZE) +
             "-byte store");
    if (password_template.size() > PASSWORD_BUFFER)
        fail("the password template takes " + std::to_string(password_template.size()) +
             " bytes; its buffer holds " + std::to_string(PASSWORD_BUFFER));

    Packed store_blob = compress(store, "store");
    Packed password_blob = compress(password_template, "password template");

    std::string out;
    out += "// Generated by vsfx-resgen (tools/resgen) from resources/messages.txt,\n";
    out += "// main_dialog.txt and password_dialog.txt. Do not edit: change the sources.\n";
    out += "//\n";
    out += "// Store: " + std::to_string(store.size()) + " bytes (texts " +
           std::to_string(offsets[MESSAGE_COUNT]) + ", main template " + std::to_string(main_template.size()) +
           ") packed to " + std::to_string(store_blob.data.size()) + " by " + store_blob.how + ".\n";
    out += "// Password template: " + std::to_string(password_template.size()) + " bytes packed to " +
           std::to_string(password_blob.data.size()) + " by " + password_blob.how + ".\n";
    out += "#include \"engine/resource_data.h\"\n\n";
    putArray(out, "STORE_BLOB", store_blob.data);
    out += "const uint32_t STORE_BLOB_SIZE = " + std::to_string(store_blob.data.size()) + ";\n";
    out += "const uint32_t STORE_UNPACKED_SIZE = " + std::to_string(store.size()) + ";\n\n";
    putArray(out, "PASSWORD_BLOB", password_blob.data);
    out += "const uint32_t PASSWORD_BLOB_SIZE = " + std::to_string(password_blob.data.size()) + ";\n";
    out += "const uint32_t PASSWORD_TEMPLATE_LENGTH = " + std::to_string(password_template.size()) + ";\n\n";
    out += "const uint32_t MESSAGE_OFFSETS[53] = {";
    for (int i = 0; i <= MESSAGE_COUNT; i++) {
        if (i % 8 == 0) out += "\n   ";
        out += " " + std::to_string(offsets[i]) + ",";
    }
    out += "\n};\n";

    std::string path = argv[2];
    std::string temp = path + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary);
        file << out;
        if (!file.flush()) fail("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) fail("cannot write " + path);
    std::printf("vsfx-resgen: store %zu -> %zu bytes (%s), password template %zu -> %zu bytes (%s)\n",
                store.size(), store_blob.data.size(), store_blob.how.c_str(), password_template.size(),
                password_blob.data.size(), password_blob.how.c_str());
    return 0;
}
