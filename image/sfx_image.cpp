#include "image/sfx_image.h"

#include <stdio.h>
#include <string.h>

#include "base/bytes.h"
#include "codecs/crc32.h"
#include "container/sfx_config.h"
#include "host/file_io.h"
#include "image/deflate_walk.h"
#include "image/pe_resources.h"

long findMarker(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + SFX_MARKER_SIZE <= size; i++)
        if (!memcmp(data + i, SFX_MARKER_BYTES, SFX_MARKER_SIZE)) return (long)i;
    return -1;
}

bool computeStubCrc(const uint8_t* image, size_t archive_offset, bool after_headers, uint32_t* crc) {
    long marker = findMarker(image, archive_offset);
    if (marker < 0 || (size_t)marker + SFX_STUB_CRC_OFFSET + 4 > archive_offset) return false;
    size_t start = 0;
    if (after_headers) {
        if (archive_offset < DOS_HEADER_SIZE) return false;
        start = (size_t)loadLe32(image + DOS_LFANEW_OFFSET) + SFX_CRC_AFTER_HEADERS_SKIP;
        if (start > archive_offset) return false;
    }
    // A copy with the CRC field zeroed, as the stub reads its own file.
    std::vector<uint8_t> copy(image, image + archive_offset);
    memset(&copy[(size_t)marker + SFX_STUB_CRC_OFFSET], 0, 4);
    buildCrc32Table();
    uint32_t value = crc32Update(0xFFFFFFFFu, copy.data() + start, archive_offset - start);
    *crc = ~value;
    return true;
}

namespace {

struct TextLimit {
    const char* option;
    size_t max;
};

}  // namespace

std::vector<uint8_t> buildHeaderBlock(const HeaderTexts& texts) {
    const std::string* strings[5] = {&texts.folder, &texts.second, &texts.message, &texts.caption,
                                     &texts.info};
    const TextLimit limits[5] = {{"--folder", SFX_FOLDER_MAX},
                                 {"(second string)", 0},
                                 {"--message", SFX_MESSAGE_MAX},
                                 {"--caption", SFX_CAPTION_MAX},
                                 {"--info", SFX_INFO_MAX}};
    std::vector<uint8_t> block;
    for (int i = 0; i < 5; i++) {
        const std::string& s = *strings[i];
        if (s.size() > limits[i].max)
            fail(std::string(limits[i].option) + " is " + std::to_string(s.size()) +
                 " bytes long; the stub takes at most " + std::to_string(limits[i].max));
        if (s.find('\0') != std::string::npos) fail(std::string(limits[i].option) + " holds a NUL byte");
        block.insert(block.end(), s.begin(), s.end());
        block.push_back(0);
    }
    if (block.size() > SFX_HEADER_BLOCK_MAX)
        fail("the texts take " + std::to_string(block.size()) +
             " bytes with their terminators; the header "
             "block holds at most " +
             std::to_string((int)SFX_HEADER_BLOCK_MAX));
    for (const SfxExtension& e : texts.extensions) {
        if (e.data.size() > 0xFFFF) fail("an extension record of " + std::to_string(e.data.size()) + " bytes");
        block.push_back(e.tag);
        block.push_back((uint8_t)e.data.size());
        block.push_back((uint8_t)(e.data.size() >> 8));
        block.insert(block.end(), e.data.begin(), e.data.end());
    }
    if (block.size() > SFX_EXTENDED_BLOCK_MAX)
        fail("the header block with its extension records takes " + std::to_string(block.size()) +
             " bytes; the stub reads at most " + std::to_string((int)SFX_EXTENDED_BLOCK_MAX));
    return block;
}

bool parseHeaderBlock(const uint8_t* block, size_t size, bool extended, HeaderTexts* texts) {
    std::string* strings[5] = {&texts->folder, &texts->second, &texts->message, &texts->caption,
                               &texts->info};
    size_t at = 0;
    for (std::string* s : strings) {
        const void* end = at < size ? memchr(block + at, 0, size - at) : nullptr;
        if (!end) return false;
        size_t length = (size_t)((const uint8_t*)end - (block + at));
        s->assign((const char*)block + at, length);
        at += length + 1;
    }
    texts->extensions.clear();
    while (extended && at < size) {
        if (size - at < SFX_EXTENSION_HEAD) return false;
        size_t length = loadLe16(block + at + 1);
        if (size - at - SFX_EXTENSION_HEAD < length) return false;
        texts->extensions.push_back({block[at], std::string((const char*)block + at + SFX_EXTENSION_HEAD, length)});
        at += SFX_EXTENSION_HEAD + length;
    }
    return true;
}

SfxExtension runExtension(const std::string& program, const std::string& arguments) {
    return {SFX_EXT_RUN, program + '\0' + arguments};
}

bool splitRunExtension(const std::string& data, std::string* program, std::string* arguments) {
    size_t nul = data.find('\0');
    if (nul == std::string::npos || data.find('\0', nul + 1) != std::string::npos) return false;
    *program = data.substr(0, nul);
    *arguments = data.substr(nul + 1);
    return true;
}

void addExtensionOnce(std::vector<SfxExtension>* extensions, const SfxExtension& extension) {
    for (const SfxExtension& e : *extensions)
        if (e.tag == extension.tag) return;
    extensions->push_back(extension);
}

std::string describeExtension(const SfxExtension& e) {
    char line[120];
    if (e.tag == SFX_EXT_TEXTS || e.tag == SFX_EXT_PASSWORD_DIALOG) {
        const char* name = e.tag == SFX_EXT_TEXTS ? "SFX_EXT_TEXTS" : "SFX_EXT_PASSWORD_DIALOG";
        uint64_t unpacked;
        if (deflateUnpackedSize((const uint8_t*)e.data.data(), e.data.size(), &unpacked))
            snprintf(line, sizeof line, "  extension %-5u %s, %zu bytes (%llu unpacked)\n", e.tag, name, e.data.size(),
                     (unsigned long long)unpacked);
        else
            snprintf(line, sizeof line, "  extension %-5u %s, %zu bytes\n    damaged: not a Deflate stream\n", e.tag,
                     name, e.data.size());
        return line;
    }
    if (e.tag == SFX_EXT_RUN) {
        snprintf(line, sizeof line, "  extension %-5u SFX_EXT_RUN, %zu bytes\n", e.tag, e.data.size());
        std::string program, arguments;
        if (!splitRunExtension(e.data, &program, &arguments))
            return line + std::string("    damaged: not PROGRAM, NUL, ARGUMENTS\n");
        return line + ("    program       " + quotedText(program) + "\n") +
               ("    arguments     " + quotedText(arguments) + "\n");
    }
    if (e.tag == SFX_EXT_UTF8_TEXTS) {
        snprintf(line, sizeof line, "  extension %-5u SFX_EXT_UTF8_TEXTS, %zu bytes: the texts are UTF-8\n", e.tag,
                 e.data.size());
        return line;
    }
    if (e.tag == SFX_EXT_ZIP64) {
        snprintf(line, sizeof line, "  extension %-5u SFX_EXT_ZIP64, %zu bytes\n", e.tag, e.data.size());
        if (e.data.size() != SFX_ZIP64_RECORD_SIZE)
            return line + std::string("    damaged: not 16 bytes of eocd_offset and total_size\n");
        const uint8_t* values = (const uint8_t*)e.data.data();
        char fields[160];
        snprintf(fields, sizeof fields, "    eocd_offset   0x%08llx (%llu)\n    total_size    %llu\n",
                 (unsigned long long)loadLe64(values), (unsigned long long)loadLe64(values),
                 (unsigned long long)loadLe64(values + 8));
        return line + std::string(fields);
    }
    snprintf(line, sizeof line, "  extension %-5u %zu bytes (not known to this vsfx)\n", e.tag, e.data.size());
    return line;
}

std::string flagNames(uint32_t flags) {
    static const struct {
        uint32_t bit;
        const char* name;
    } names[] = {
        {SFX_OVERWRITE_DEFAULT, "SFX_OVERWRITE_DEFAULT"},
        {SFX_HAS_CAPTION, "SFX_HAS_CAPTION"},
        {SFX_ENCRYPTED, "SFX_ENCRYPTED"},
        {SFX_AUTO, "SFX_AUTO"},
        {SFX_CRC_AFTER_HEADERS, "SFX_CRC_AFTER_HEADERS"},
        {SFX_SPANNED, "SFX_SPANNED"},
        {SFX_SPAN_EXE_NAMES, "SFX_SPAN_EXE_NAMES"},
        {SFX_CUSTOM_TITLE, "SFX_CUSTOM_TITLE"},
        {SFX_MSG_BUTTONS, "SFX_MSG_BUTTONS"},
        {SFX_MSG_OKCANCEL, "SFX_MSG_OKCANCEL"},
        {SFX_EXTENDED, "SFX_EXTENDED"},
        {SFX_RUN_TEMP, "SFX_RUN_TEMP"},
        {SFX_NO_ARCHIVER, "SFX_NO_ARCHIVER"},
    };
    std::string out;
    uint32_t rest = flags;
    for (const auto& n : names) {
        if (!(flags & n.bit)) continue;
        if (!out.empty()) out += " | ";
        out += n.name;
        rest &= ~n.bit;
    }
    if (rest) {
        char hex[16];
        snprintf(hex, sizeof hex, "0x%x", rest);
        if (!out.empty()) out += " | ";
        out += hex;
    }
    return out.empty() ? "none" : out;
}
