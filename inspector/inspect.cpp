// vsfx inspect: what a self-extractor carries and whether the stub's own
// start-up tests would pass on it (of the file, not of the entries' data,
// which vsfx test reads). The tests are computed the way the stub
// computes them; the entries are walked as the stub walks them, local
// headers in file order from archive_offset.
#include "inspector/inspect.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "container/sfx_config.h"
#include "container/zip_records.h"
#include "creator/zip_entry.h"
#include "host/file_io.h"
#include "host/help_text.h"
#include "image/pe_image.h"
#include "image/pe_resources.h"
#include "image/sfx_image.h"

namespace {

const char* outcome(bool pass) {
    return pass ? "pass" : "FAIL";
}

struct CentralSizes {
    uint32_t crc;
    uint64_t compressed, uncompressed;
};

// The central directory's CRC and sizes by the file offset of each local
// header, as the stub looks them up for entries written without them; empty
// when there is no end record to go by. ZIP64 values where the end record
// and the headers hold all ones.
std::map<uint64_t, CentralSizes> centralSizes(const InputFile& in, const SfxConfig& config) {
    std::map<uint64_t, CentralSizes> sizes;
    uint64_t eocd = config.eocd_offset;
    if ((config.flags & SFX_SPANNED) || eocd == 0 || eocd + END_RECORD_WITH_SIGNATURE > in.size()) return sizes;
    std::vector<uint8_t> end = in.readAt(eocd, END_RECORD_WITH_SIGNATURE);
    if (loadLe32(end.data()) != zipSignature(SIG_END)) return sizes;
    const uint8_t* end_fields = &end[ZIP_SIGNATURE_SIZE];
    uint64_t size = loadLe32(end_fields + END_CENTRAL_SIZE), offset = loadLe32(end_fields + END_CENTRAL_OFFSET);
    uint64_t directory_end = eocd;
    if (eocd >= ZIP64_LOCATOR_WITH_SIGNATURE + ZIP64_END_WITH_SIGNATURE) {
        // The ZIP64 end record right before its locator.
        uint64_t record_at = eocd - ZIP64_LOCATOR_WITH_SIGNATURE - ZIP64_END_WITH_SIGNATURE;
        std::vector<uint8_t> record = in.readAt(record_at, ZIP64_END_WITH_SIGNATURE + ZIP_SIGNATURE_SIZE);
        if (loadLe32(&record[ZIP64_END_WITH_SIGNATURE]) == zipSignature(SIG_ZIP64_LOCATOR) &&
            loadLe32(record.data()) == zipSignature(SIG_ZIP64_END)) {
            const uint8_t* r = &record[ZIP_SIGNATURE_SIZE];
            if (size == ZIP64_FIELD_32) size = loadLe64(r + ZIP64_END_CENTRAL_SIZE);
            if (offset == ZIP64_FIELD_32) offset = loadLe64(r + ZIP64_END_CENTRAL_OFFSET);
            directory_end = record_at;
        }
    }
    if (size > directory_end || size > ((uint64_t)1 << 31)) return sizes;
    uint64_t start = directory_end - size;
    std::vector<uint8_t> central = in.readAt(start, (size_t)size);
    // Offsets of an archive put behind the program as it was count from its start.
    uint64_t shift = start - offset;
    for (size_t at = 0; at + CENTRAL_HEADER_WITH_SIGNATURE <= central.size();) {
        if (loadLe32(&central[at]) != zipSignature(SIG_CENTRAL)) break;
        const uint8_t* h = &central[at + ZIP_SIGNATURE_SIZE];
        size_t extra_at = at + CENTRAL_HEADER_WITH_SIGNATURE + loadLe16(h + CENTRAL_NAME_LENGTH);
        size_t next = extra_at + loadLe16(h + CENTRAL_EXTRA_LENGTH) + loadLe16(h + CENTRAL_COMMENT_LENGTH);
        if (next > central.size()) break;
        CentralSizes found = {loadLe32(h + CENTRAL_CRC), loadLe32(h + CENTRAL_COMPRESSED_SIZE),
                              loadLe32(h + CENTRAL_UNCOMPRESSED_SIZE)};
        uint64_t local = loadLe32(h + CENTRAL_LOCAL_OFFSET);
        std::vector<uint8_t> extra(central.begin() + extra_at,
                                   central.begin() + extra_at + loadLe16(h + CENTRAL_EXTRA_LENGTH));
        readZip64Field(extra, &found.uncompressed, &found.compressed, &local, nullptr);
        sizes[local + shift] = found;
        at = next;
    }
    return sizes;
}

// "uncompressed N, compressed N, ..." for the values a ZIP64 field holds
// for a header whose fields are given (all ones where the field has them).
std::string zip64Values(const std::vector<uint8_t>& extra, uint64_t uncompressed, uint64_t compressed,
                        const uint64_t* offset) {
    uint64_t u = uncompressed, c = compressed, o = offset ? *offset : 0;
    if (!readZip64Field(extra, &u, &c, offset ? &o : nullptr, nullptr)) return "";
    std::string out;
    auto add = [&](const char* what, uint64_t before, uint64_t value) {
        if (before != ZIP64_FIELD_32) return;
        out += (out.empty() ? "" : ", ") + std::string(what) + " " + std::to_string(value);
    };
    add("uncompressed", uncompressed, u);
    add("compressed", compressed, c);
    if (offset) add("local header at", *offset, o);
    return out.empty() ? "(no value needed)" : out;
}

// Walks the records from archive_offset as the stub does; returns false when
// the walk would stop with an error.
bool listEntries(const InputFile& in, const SfxConfig& config) {
    bool spanned = (config.flags & SFX_SPANNED) != 0;
    if (spanned && !(config.flags & SFX_SPAN_EXE_NAMES)) {
        printf("entries: on the disks, in the .ZIP files next to the executable\n");
        return true;
    }
    printf("entries:\n  %-10s %-7s %10s %12s %-8s %-9s %-5s %s\n", "offset", "method", "compressed",
           "uncompressed", "crc", "cipher", "flags", "name");
    uint64_t at = config.archive_offset;
    unsigned files = 0, central = 0;
    std::map<uint64_t, CentralSizes> sizes = centralSizes(in, config);
    for (;;) {
        if (at + ZIP_SIGNATURE_SIZE > in.size()) {
            if (spanned) {
                printf("  (the first disk ends here; the archive goes on on the next disk)\n");
                return true;
            }
            printf("  the archive ends at 0x%llx without an end record\n", (unsigned long long)at);
            return false;
        }
        uint64_t record_at = at;
        uint32_t signature = loadLe32(in.readAt(at, ZIP_SIGNATURE_SIZE).data());
        at += ZIP_SIGNATURE_SIZE;
        if (signature == zipSignature(SIG_LOCAL)) {
            if (at + LOCAL_HEADER_SIZE > in.size()) {
                if (spanned) continue;
                printf("  local header at 0x%llx cut short\n", (unsigned long long)record_at);
                return false;
            }
            LocalHeader h;
            decodeLocalHeader(in.readAt(at, LOCAL_HEADER_SIZE).data(), &h);
            uint16_t flags = h.flags, method = h.method;
            uint32_t crc = h.crc32;
            uint64_t compressed = h.compressed_size, uncompressed = h.uncompressed_size;
            uint16_t name_length = h.name_length, extra_length = h.extra_length;
            if (name_length > MAX_ENTRY_NAME) {
                printf("  local header at 0x%llx: a name of %u bytes, longer than the stub takes\n",
                       (unsigned long long)record_at, name_length);
                return false;
            }
            uint64_t name_at = at + LOCAL_HEADER_SIZE;
            std::string name;
            if (name_at + name_length <= in.size()) {
                std::vector<uint8_t> n = in.readAt(name_at, name_length);
                name.assign(n.begin(), n.end());
            }
            std::vector<uint8_t> extra;
            if (name_at + name_length + extra_length <= in.size())
                extra = in.readAt(name_at + name_length, extra_length);
            // ZIP64: the sizes in the extra field where the header holds all ones.
            std::string zip64 = zip64Values(extra, uncompressed, compressed, nullptr);
            readZip64Field(extra, &uncompressed, &compressed, nullptr, nullptr);
            // Bit 3 without a compressed size: the sizes are in the data
            // descriptor; the central directory has them too.
            bool streamed = (flags & FLAG_DESCRIPTOR) && compressed == 0;
            if (streamed) {
                auto found = sizes.find(record_at);
                if (found == sizes.end()) {
                    printf("  0x%08llx %s: sizes only in its data descriptor, and no central directory entry "
                           "to list them from; the stub %s\n",
                           (unsigned long long)record_at, quotedText(name).c_str(),
                           method == METHOD_DEFLATE ? "reads it to the end of its Deflate stream"
                                                    : "refuses it unless it is empty");
                    return method == METHOD_DEFLATE;
                }
                crc = found->second.crc;
                compressed = found->second.compressed;
                uncompressed = found->second.uncompressed;
            }
            // An AES entry: the real method and the key's strength are in
            // its field, which the stub reads as this does.
            AesField aes{};
            bool aes_entry = method == METHOD_AES;
            if (aes_entry) {
                if (!findAesField(extra.data(), extra.size(), &aes)) {
                    printf("  0x%08llx %s: method 99 without an AES field the stub reads\n",
                           (unsigned long long)record_at, quotedText(name).c_str());
                    return false;
                }
                method = aes.method;
            }
            char cipher[16] = "-";
            if (aes_entry)
                snprintf(cipher, sizeof cipher, "AES-%u", 64u + 64u * aes.strength);
            else if (flags & FLAG_ENCRYPTED)
                snprintf(cipher, sizeof cipher, "zipcrypto");
            std::string marks;
            marks += (flags & FLAG_ENCRYPTED) || aes_entry ? 'E' : '-';
            marks += (flags & FLAG_DESCRIPTOR) ? (streamed ? 'S' : 'D') : '-';
            marks += (flags & FLAG_UTF8_NAME) ? 'U' : '-';
            const char* method_name =
                method == METHOD_STORED ? "stored" : method == METHOD_DEFLATE ? "deflate" : "other";
            printf("  0x%08llx %-7s %10llu %12llu %08x %-9s %-5s %s\n", (unsigned long long)record_at, method_name,
                   (unsigned long long)compressed, (unsigned long long)uncompressed, crc, cipher, marks.c_str(),
                   quotedText(name).c_str());
            if (!zip64.empty()) printf("             ZIP64 field: %s\n", zip64.c_str());
            if (method != METHOD_STORED && method != METHOD_DEFLATE) {
                printf("  method %u is not one the stub reads\n", method);
                return false;
            }
            if (!name.empty() && name.back() != '/' && name.back() != '\\') files++;
            at = name_at + name_length + extra_length + compressed;
            // A data descriptor, with or without its signature; with 8-byte
            // sizes after an entry with a ZIP64 field.
            if (flags & FLAG_DESCRIPTOR) {
                bool signed_form = at + ZIP_SIGNATURE_SIZE <= in.size() &&
                                   loadLe32(in.readAt(at, ZIP_SIGNATURE_SIZE).data()) == zipSignature(SIG_SPAN);
                at += (signed_form ? ZIP_SIGNATURE_SIZE : 0) + (zip64.empty() ? DESCRIPTOR_SIZE : DESCRIPTOR64_SIZE);
            }
        } else if (signature == zipSignature(SIG_CENTRAL)) {
            if (spanned) break;  // the walk of a spanned set ends here
            if (at + CENTRAL_HEADER_SIZE > in.size()) {
                printf("  central directory header at 0x%llx cut short\n", (unsigned long long)record_at);
                return false;
            }
            std::vector<uint8_t> h = in.readAt(at, CENTRAL_HEADER_SIZE);
            uint16_t name_length = loadLe16(&h[CENTRAL_NAME_LENGTH]), extra_length = loadLe16(&h[CENTRAL_EXTRA_LENGTH]);
            uint64_t extra_at = at + CENTRAL_HEADER_SIZE + name_length;
            if (extra_at + extra_length <= in.size()) {
                std::vector<uint8_t> extra = in.readAt(extra_at, extra_length);
                uint64_t offset = loadLe32(&h[CENTRAL_LOCAL_OFFSET]);
                std::string zip64 = zip64Values(extra, loadLe32(&h[CENTRAL_UNCOMPRESSED_SIZE]),
                                                loadLe32(&h[CENTRAL_COMPRESSED_SIZE]), &offset);
                if (!zip64.empty()) {
                    std::vector<uint8_t> n = in.readAt(at + CENTRAL_HEADER_SIZE, name_length);
                    printf("  0x%08llx central header of %s, ZIP64 field: %s\n", (unsigned long long)record_at,
                           quotedText(std::string(n.begin(), n.end())).c_str(), zip64.c_str());
                }
            }
            at = extra_at + extra_length + loadLe16(&h[CENTRAL_COMMENT_LENGTH]);
            central++;
        } else if (signature == zipSignature(SIG_ZIP64_END) && !spanned) {
            if (at + ZIP64_END_RECORD_SIZE > in.size()) {
                printf("  ZIP64 end record at 0x%llx cut short\n", (unsigned long long)record_at);
                return false;
            }
            std::vector<uint8_t> r = in.readAt(at, ZIP64_END_RECORD_SIZE);
            printf("  0x%08llx ZIP64 end record: made by %u, needs %u, disk %u, central directory disk %u,\n"
                   "             entries %llu (%llu on this disk), central directory %llu bytes at 0x%llx\n",
                   (unsigned long long)record_at, loadLe16(&r[ZIP64_END_VERSION_MADE_BY]),
                   loadLe16(&r[ZIP64_END_VERSION_NEEDED]), loadLe32(&r[ZIP64_END_DISK]),
                   loadLe32(&r[ZIP64_END_CENTRAL_DISK]), (unsigned long long)loadLe64(&r[ZIP64_END_ENTRIES]),
                   (unsigned long long)loadLe64(&r[ZIP64_END_ENTRIES_ON_DISK]),
                   (unsigned long long)loadLe64(&r[ZIP64_END_CENTRAL_SIZE]),
                   (unsigned long long)loadLe64(&r[ZIP64_END_CENTRAL_OFFSET]));
            uint64_t rest = loadLe64(&r[ZIP64_END_REST_SIZE]);
            if (rest < ZIP64_END_RECORD_SIZE - 8 || rest > in.size()) {
                printf("  its size field (%llu) is not one of a record\n", (unsigned long long)rest);
                return false;
            }
            at = record_at + ZIP64_END_REST_BASE + rest;
        } else if (signature == zipSignature(SIG_ZIP64_LOCATOR) && !spanned) {
            if (at + ZIP64_LOCATOR_SIZE > in.size()) {
                printf("  ZIP64 locator at 0x%llx cut short\n", (unsigned long long)record_at);
                return false;
            }
            std::vector<uint8_t> r = in.readAt(at, ZIP64_LOCATOR_SIZE);
            printf("  0x%08llx ZIP64 locator: disk %u, ZIP64 end record at 0x%llx, %u disk%s\n",
                   (unsigned long long)record_at, loadLe32(&r[ZIP64_LOCATOR_DISK]),
                   (unsigned long long)loadLe64(&r[ZIP64_LOCATOR_END_OFFSET]), loadLe32(&r[ZIP64_LOCATOR_DISKS]),
                   loadLe32(&r[ZIP64_LOCATOR_DISKS]) == 1 ? "" : "s");
            at += ZIP64_LOCATOR_SIZE;
        } else if (signature == zipSignature(SIG_END)) {
            break;
        } else if (spanned || signature == zipSignature(SIG_SPAN_TEMP)) {
            continue;
        } else {
            printf("  unexpected bytes %08x at 0x%llx where a record should start\n", signature,
                   (unsigned long long)record_at);
            return false;
        }
    }
    printf("  %u file%s; %u central directory header%s\n", files, files == 1 ? "" : "s", central,
           central == 1 ? "" : "s");
    return true;
}

int inspect(const std::string& path) {
    InputFile in(path);
    std::vector<uint8_t> front = in.readAt(0, (size_t)std::min<uint64_t>(in.size(), 64u << 20));
    long record_at = findMarker(front.data(), front.size());
    if (record_at < 0 || (size_t)record_at + SFX_CONFIG_SIZE > front.size()) {
        fprintf(stderr, "vsfx inspect: %s has no configuration record\n", path.c_str());
        return 1;
    }
    SfxConfig config;
    decodeSfxConfig(&front[(size_t)record_at], &config);
    printf("file: %s (%llu bytes)\n", path.c_str(), (unsigned long long)in.size());
    printf("record at 0x%lx:\n", record_at);
    printf("  stub_crc        0x%08x\n", config.stub_crc);
    printf("  archive_offset  0x%08x (%u)\n", config.archive_offset, config.archive_offset);
    printf("  header_offset   0x%08x (%u)\n", config.header_offset, config.header_offset);
    printf("  eocd_offset     0x%08llx (%llu)\n", (unsigned long long)config.eocd_offset,
           (unsigned long long)config.eocd_offset);
    printf("  total_size      %llu\n", (unsigned long long)config.total_size);
    printf("  flags           0x%08x %s\n", config.flags, flagNames(config.flags).c_str());
    printf("  complete        %u%s\n", config.complete, config.complete ? "" : " (incomplete)");
    printf("  entry_point     0x%08x\n", config.entry_point);

    bool ok = true;
    if (config.archive_offset > in.size()) {
        printf("archive_offset lies beyond the end of the file\n");
        return 1;
    }
    std::vector<uint8_t> image = in.readAt(0, config.archive_offset);

    try {
        PeImage pe = parsePeImage(image, path);
        if (pe.section_count) {
            const uint8_t* sh = &image[pe.section_table + (pe.section_count - 1) * PE_SECTION_HEADER_SIZE];
            printf("last section: %s, characteristics 0x%08x, raw data 0x%x + 0x%x, virtual size 0x%x\n",
                   quotedText(std::string((const char*)sh, strnlen((const char*)sh, 8))).c_str(),
                   loadLe32(sh + 36), loadLe32(sh + 20), loadLe32(sh + 16), loadLe32(sh + 8));
        }
        std::string resources = describeResources(image, pe);
        if (!resources.empty()) printf("resources:\n%s", resources.c_str());
    } catch (const ToolError& e) {
        printf("%s\n", e.what());
    }

    if (config.header_offset) {
        HeaderTexts texts;
        bool extended = (config.flags & SFX_EXTENDED) != 0;
        if (config.header_offset >= config.archive_offset ||
            config.archive_offset - config.header_offset >
                (extended ? (uint32_t)SFX_EXTENDED_BLOCK_MAX : (uint32_t)SFX_HEADER_BLOCK_MAX) ||
            !parseHeaderBlock(&image[config.header_offset], config.archive_offset - config.header_offset, extended,
                              &texts)) {
            printf("header block: damaged\n");
            ok = false;
        } else {
            printf("header block (%u bytes):\n", config.archive_offset - config.header_offset);
            printf("  default_folder  %s\n", quotedText(texts.folder).c_str());
            printf("  second string   %s\n", quotedText(texts.second).c_str());
            printf("  startup_message %s\n", quotedText(texts.message).c_str());
            printf("  caption         %s%s\n", quotedText(texts.caption).c_str(),
                   (config.flags & SFX_HAS_CAPTION) ? "" : " (not used: SFX_HAS_CAPTION is clear)");
            printf("  info_text       %s\n", quotedText(texts.info).c_str());
            for (const SfxExtension& e : texts.extensions) {
                printf("%s", describeExtension(e).c_str());
                // The stub takes the 64-bit values from it, as this does below.
                if (e.tag == SFX_EXT_ZIP64 && e.data.size() >= SFX_ZIP64_RECORD_SIZE) {
                    config.eocd_offset = loadLe64((const uint8_t*)e.data.data());
                    config.total_size = loadLe64((const uint8_t*)e.data.data() + 8);
                }
            }
        }
    } else {
        printf("header block: none\n");
    }

    // Of the file as start-up checks it; the entries' data is vsfx test's.
    printf("start-up tests (the entries' data is not read here: vsfx test checks it):\n");
    if (config.stub_crc == 0) {
        printf("  stub CRC     skipped (stub_crc is 0)\n");
    } else {
        uint32_t crc = 0;
        bool computed =
            computeStubCrc(image.data(), image.size(), (config.flags & SFX_CRC_AFTER_HEADERS) != 0, &crc);
        bool pass = computed && crc == config.stub_crc;
        printf("  stub CRC     %s (computed 0x%08x)\n", outcome(pass), crc);
        ok = ok && pass;
    }
    if ((config.flags & SFX_SPANNED) || config.eocd_offset == 0) {
        printf("  end record   skipped (%s)\n", config.eocd_offset ? "spanned" : "eocd_offset is 0");
    } else {
        bool pass = (uint64_t)config.eocd_offset + ZIP_SIGNATURE_SIZE <= in.size() &&
                    loadLe32(in.readAt(config.eocd_offset, ZIP_SIGNATURE_SIZE).data()) == zipSignature(SIG_END);
        printf("  end record   %s\n", outcome(pass));
        ok = ok && pass;
    }
    {
        bool pass = false;
        if (in.size() >= DOS_HEADER_SIZE) {
            uint32_t e_lfanew = loadLe32(front.data() + DOS_LFANEW_OFFSET);
            if ((uint64_t)e_lfanew + PE_HEADERS_SIZE <= in.size())
                pass = loadLe32(in.readAt((uint64_t)e_lfanew + PE_ENTRY_POINT_OFFSET, 4).data()) == config.entry_point;
        }
        printf("  entry point  %s\n", outcome(pass));
        ok = ok && pass;
    }
    printf("  complete     %s\n", config.complete ? "yes" : "no");

    if (!listEntries(in, config)) ok = false;
    return ok ? 0 : 1;
}

}  // namespace

int inspectCommand(int argc, char** argv) {
    static const char usage_text[] =
        "usage: {vsfx} inspect FILE\n"
        "Shows a self-extractor's record, header block and entries, and whether the\n"
        "stub's start-up tests pass on it. Exits 1 when a test fails. The entries'\n"
        "data is not read: {vsfx} test decodes and checks it.\n"
        "\n"
        "{posix}  -h, --help      print this help\n"
        "{windows}  /?, -h, --help  print this help\n"
        "  --version       print the version\n"
        "\n"
        "example:\n"
        "  {vsfx} inspect dist{/}setup.exe\n";
    for (int i = 1; i < argc; i++) {
        if (asksForHelp(argv[i])) {
            printHelp(usage_text, stdout);
            return 0;
        }
        if (asksForVersion(argv[i])) {
            printVersion();
            return 0;
        }
    }
    if (argc != 2) {
        printHelp("usage: {vsfx} inspect FILE\n", stderr);
        return 2;
    }
    try {
        return inspect(argv[1]);
    } catch (const ToolError& e) {
        fprintf(stderr, "vsfx inspect: %s\n", e.what());
        return 1;
    }
}
