// What the engine-level fuzz targets share: an in-memory file system behind
// the platform seam, a front end that answers from the input, and the
// checks every run must pass.
//
// The file system keeps readable files (the archive, the disks of a set) as
// byte strings and output files as their size and CRC only. It refuses any
// file or folder creation outside the unzip folder it was given: a run that
// tries one ends the process, which libFuzzer reports as a crash.
#ifndef VSFX_FUZZ_FUZZ_SUPPORT_H
#define VSFX_FUZZ_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "engine/unzip.h"

// Prints what failed and aborts (a crash for libFuzzer).
[[noreturn]] void fuzzFail(const char* what, const std::string& detail = "");
#define FUZZ_CHECK(cond, detail) \
    do {                         \
        if (!(cond)) fuzzFail(#cond, detail); \
    } while (0)

namespace memfs {

// Puts the memory file system into `platform`. Drives C: and D: are fixed
// disks, A: a floppy drive; every other letter names no drive.
void install();
// Forgets every file, folder, label and open handle.
void reset();
// A readable file; replaces one of the same name (a disk swapped).
void putFile(const std::string& path, std::shared_ptr<const std::string> bytes);
void removeFile(const std::string& path);
// The volume label of drive A:; null makes the label call fail.
void setLabel(const char* label);
// From now on every file or folder made must lie inside folder (or be one
// of folder's own ancestors, which the engine may make on the way).
void guardFolder(const char* folder);

// Open handles of each kind.
size_t openInputs();
size_t openOutputs();

// Called when an output file is closed, with the CRC-32 and size of what
// was written to it.
extern void (*on_output_closed)(uint32_t crc, uint64_t size);

}  // namespace memfs

// True when path lies inside folder as Windows would resolve it: below the
// folder, every component plain (no "." or "..", no drive or stream colon,
// no control character, no trailing dot or space, no device name). utf8:
// the path is UTF-8, else in the ANSI code page of the memory file system
// (Latin-1).
bool pathStaysInside(const char* path, const char* folder, bool utf8);

// True when text is one of the engine's failure messages.
bool isKnownFailure(const char* text);

// A front end that answers every question from a tape of input bytes (used
// round and round), with answers that let the run go on when the tape is
// empty. After QUESTION_LIMIT questions it answers with the way out, so a
// run always ends.
class FuzzUi : public UnzipUi {
public:
    enum { QUESTION_LIMIT = 64 };

    // tape may be empty; disk_count > 0 for a spanned set, whose disks the
    // front end inserts into drive A: when asked (insertDisk).
    void start(const uint8_t* tape, size_t tape_size, int disk_count, void (*insert_disk)(int disk));

    void reportFatal(const char* text) override;
    int confirmOverwrite(const char* path) override;
    bool confirmDiskChange(uint16_t disk, const char* drive) override;
    int retryDiskLabel(uint16_t disk) override;
    bool pollAbort() override;
    void setProgress(uint16_t percent) override;
    void showEntryName(const char* text) override;
    void setBusy(bool on) override;

    // Checks the run's outcome against what the front end saw.
    void finish(int rc);

    int fatal_count = 0;
    bool escaped = false;         // an answer that ends the run was given
    bool crc_mismatch = false;    // an output file closed with a CRC other than its header's
    int busy_calls = 0;
    bool own_texts = false;       // the publisher's message table is in force: any text may be reported

private:
    uint8_t next(uint8_t go_on);
    void seen();  // any call: a pending CRC mismatch must have been reported first
    bool overLimit() { return ++questions_ > QUESTION_LIMIT; }

    const uint8_t* tape_ = nullptr;
    size_t tape_size_ = 0, at_ = 0;
    int questions_ = 0;
    int disk_count_ = 0;
    void (*insert_disk_)(int) = nullptr;
    bool busy_ = false;
};

extern FuzzUi fuzz_ui;

// The engine's buffers as start-up makes them (allocated once, cleared for
// every input), the signatures, the CRC table and the resource store.
void setUpEngine();
// A fresh session for the next input; the output-close check armed.
void resetEngine();
// Closes what a run or start-up left open and releases the password.
void tidyEngine();

#endif
