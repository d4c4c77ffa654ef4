// Runs the Deflate decoder on a byte vector, through memory mode or through
// the file mode of the input (2048-byte chunks read from a file), and the
// raw Deflate encoders of zlib and libdeflate used as references.
#ifndef VSFX_TESTS_SUPPORT_INFLATE_RUNNER_H
#define VSFX_TESTS_SUPPORT_INFLATE_RUNNER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "engine/unzip.h"

typedef std::vector<uint8_t> Bytes;

struct InflateOutcome {
    int result;
    Bytes output;     // what reached the output (memory mode: the block)
    size_t consumed;  // input bytes taken from the block (memory mode)
};

// The decoder's window, allocated once and shared by every run.
void ensureInflateWindow();

// Memory mode. capacity bounds the output block; 0 means as much as any
// input of this size could produce. Output past capacity fails the test.
InflateOutcome inflateInMemory(const Bytes& input, size_t capacity = 0);

// File mode: the input comes from a file in 2048-byte chunks, the output goes
// through the staging area into a file. Also reports the CRC of the output.
InflateOutcome inflateFromFile(const Bytes& input, uint32_t* crc = nullptr);

// Raw Deflate by zlib (strategy Z_DEFAULT_STRATEGY etc.) and libdeflate.
Bytes zlibDeflate(const Bytes& data, int level, int strategy);
Bytes libdeflateDeflate(const Bytes& data, int level);

// Writes a bit stream the way Deflate packs it: fields from the least
// significant bit up, Huffman codes from their most significant bit.
class BitWriter {
public:
    BitWriter& bits(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; i++) put((value >> i) & 1);
        return *this;
    }
    BitWriter& code(uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) put((code >> i) & 1);
        return *this;
    }
    BitWriter& align() {
        while (used_) put(0);
        return *this;
    }
    BitWriter& byte(uint8_t b) { return bits(b, 8); }
    Bytes bytes() const {
        Bytes b = data_;
        if (used_) b.push_back(partial_);
        return b;
    }

private:
    void put(unsigned bit) {
        partial_ |= (uint8_t)(bit << used_);
        if (++used_ == 8) {
            data_.push_back(partial_);
            partial_ = 0;
            used_ = 0;
        }
    }
    Bytes data_;
    uint8_t partial_ = 0;
    unsigned used_ = 0;
};

// The canonical codes (RFC 1951 3.2.2) of a set of code lengths.
std::vector<uint32_t> canonicalCodes(const std::vector<unsigned>& lengths);

// A front end that records fatal texts and answers everything else quietly.
class RecordingUi : public UnzipUi {
public:
    void reportFatal(const char* text) override { fatal.push_back(text); }
    int confirmOverwrite(const char*) override { return UI_YES; }
    bool confirmDiskChange(uint16_t, const char*) override { return true; }
    int retryDiskLabel(uint16_t) override { return UI_ABORT; }
    bool pollAbort() override { return false; }
    void setProgress(uint16_t) override {}
    void showEntryName(const char*) override {}
    void setBusy(bool) override {}
    std::vector<std::string> fatal;
};

#endif
