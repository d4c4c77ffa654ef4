// libFuzzer target for readDiskLabel on arbitrary volume labels, compared
// with a plain model of the rule: "PKBACK#", then a space or "." somewhere
// after it, then the first run of decimal digits (none: disk 0), low 16 bits.
//
// Input: byte 0 bit 0 makes the volume call fail; the rest is what the call
// puts into the label buffer, up to its size and without a terminator when
// it fills it.
#include <stdint.h>
#include <string.h>

#include <string>

#include "engine/archive_input.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

const uint8_t* label_bytes;
size_t label_size;
bool call_fails;

bool fuzzVolumeLabel(const char* drive, char* label, unsigned size) {
    if (call_fails) return false;
    size_t n = label_size < size ? label_size : size;
    memcpy(label, label_bytes, n);
    if (n < size) label[n] = 0;
    return true;
}

uint16_t model(std::string label) {
    if (call_fails) return NO_DISK_LABEL;
    label = label.substr(0, strnlen(label.c_str(), 31));
    if (label.compare(0, 7, "PKBACK#") != 0) return NO_DISK_LABEL;
    size_t at = label.find_first_of(" .");
    if (at == std::string::npos) return NO_DISK_LABEL;
    at = label.find_first_of("0123456789", at);
    uint32_t number = 0;
    for (; at < label.size() && label[at] >= '0' && label[at] <= '9'; at++)
        number = (number * 10 + (uint32_t)(label[at] - '0')) & 0xFFFF;
    return (uint16_t)number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 256) return 0;
    setUpEngine();
    resetEngine();
    platform.volumeLabel = fuzzVolumeLabel;
    call_fails = data[0] & 1;
    label_bytes = data + 1;
    label_size = size - 1;
    std::string label((const char*)data + 1, size - 1);
    uint16_t got = readDiskLabel("A:");
    FUZZ_CHECK(got == model(label), label + " gave " + std::to_string(got));
    memfs::install();
    return 0;
}
