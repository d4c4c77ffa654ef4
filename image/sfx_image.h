// What the creator writes and the inspector checks in a self-extractor's
// first bytes: the record, found by its marker; the stub CRC, computed the
// way the stub's own test computes it; the header block's five strings.
#ifndef VSFX_IMAGE_SFX_IMAGE_H
#define VSFX_IMAGE_SFX_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The first occurrence of the marker in data[0, size), or -1.
long findMarker(const uint8_t* data, size_t size);

// The stub CRC of image (the file's first archive_offset bytes): the four
// bytes after the first marker read as zero; from offset 0, or with
// after_headers from e_lfanew + 248. Returns false when the image has no
// marker or is too short for the region.
bool computeStubCrc(const uint8_t* image, size_t archive_offset, bool after_headers, uint32_t* crc);

// One extension record (container/sfx_config.h): SfxExtensionTag and data.
struct SfxExtension {
    uint8_t tag;
    std::string data;
};

struct HeaderTexts {
    std::string folder;   // default_folder
    std::string second;   // read and not used by the stub; written empty
    std::string message;  // startup_message
    std::string caption;
    std::string info;  // info_text
    // After the strings; the record's flags then need SFX_EXTENDED.
    std::vector<SfxExtension> extensions;
};

// The five NUL-terminated strings, then the extension records. Throws
// ToolError when a string or the block is longer than the stub takes.
std::vector<uint8_t> buildHeaderBlock(const HeaderTexts& texts);
// Splits a block; with extended (SFX_EXTENDED) the rest is read as records.
// False when one of the five terminators is missing or a record runs past
// the block.
bool parseHeaderBlock(const uint8_t* block, size_t size, bool extended, HeaderTexts* texts);

// The run record (SFX_EXT_RUN): "PROGRAM" NUL "ARGUMENTS". The split is
// false when the data holds no NUL, or another after the first.
SfxExtension runExtension(const std::string& program, const std::string& arguments);
bool splitRunExtension(const std::string& data, std::string* program, std::string* arguments);

// Adds extension to the list unless a record of its tag is there already
// (records without data that several options ask for, as
// SFX_EXT_UTF8_TEXTS).
void addExtensionOnce(std::vector<SfxExtension>* extensions, const SfxExtension& extension);

// What vsfx inspect shows of one extension record: lines of the form
// "  name            value\n", indented as the header block's strings.
std::string describeExtension(const SfxExtension& extension);

// "SFX_AUTO | SFX_ENCRYPTED ..." for the bits of flags, unknown bits in hex.
std::string flagNames(uint32_t flags);

#endif
