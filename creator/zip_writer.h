// Writing the archive: entries in order, then the central directory and the
// end record (behind the ZIP64 end record and its locator when the classic
// one cannot hold the counts, size or offset), into one file or across a set
// of disks.
#ifndef VSFX_CREATOR_ZIP_WRITER_H
#define VSFX_CREATOR_ZIP_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "creator/zip_entry.h"
#include "host/file_io.h"

// Where a record starts: the disk (0 for a single file) and the offset in
// that disk's file.
struct ArchivePosition {
    uint16_t disk;
    uint64_t offset;
};

// Takes records, which are never split, and entry data, which may be.
class ArchiveSink {
public:
    virtual ~ArchiveSink() = default;
    // Makes room for a record of count bytes followed by data_after bytes of
    // entry data, and says where the record will start.
    virtual ArchivePosition reserve(uint64_t count, uint64_t data_after) = 0;
    // Writes the record just reserved.
    virtual void record(const uint8_t* bytes, size_t count) = 0;
    // Writes entry data announced by the last reserve().
    virtual void data(const uint8_t* bytes, size_t count) = 0;

    ArchivePosition put(const std::vector<uint8_t>& bytes, uint64_t data_after = 0) {
        ArchivePosition at = reserve(bytes.size(), data_after);
        record(bytes.data(), bytes.size());
        return at;
    }
};

// One file: everything in order from start on; offsets are file offsets.
class FlatSink : public ArchiveSink {
public:
    FlatSink(OutputFile& out, uint64_t start) : out_(out), position_(start) {}
    ArchivePosition reserve(uint64_t count, uint64_t data_after) override;
    void record(const uint8_t* bytes, size_t count) override;
    void data(const uint8_t* bytes, size_t count) override;
    uint64_t position() const { return position_; }

private:
    OutputFile& out_;
    uint64_t position_;
};

// A set of disks. Disk 1's piece starts at first_start in its file and may
// reach first_limit; every later disk's piece is a file of its own of at
// most disk_size bytes, opened by open_disk(index) when needed (index 1 is
// the second disk).
//
// What the stub's walk needs of the cuts:
// - A record is never split: it goes to the next disk when it does not fit.
// - Entry data may be cut, but what is left of an entry's data for the next
//   disk is a multiple of 4 bytes. The walk passes over a skipped entry by
//   seeking beyond the end of a disk and then reads the next disk's file in
//   groups of 4 bytes until it meets a signature; a remainder of any other
//   length would put those groups out of step with the next header.
class SpanSink : public ArchiveSink {
public:
    SpanSink(OutputFile& first, uint64_t first_start, uint64_t first_limit, uint64_t disk_size,
             std::function<OutputFile&(unsigned index)> open_disk);
    ArchivePosition reserve(uint64_t count, uint64_t data_after) override;
    void record(const uint8_t* bytes, size_t count) override;
    void data(const uint8_t* bytes, size_t count) override;
    unsigned diskCount() const { return disk_ + 1; }

private:
    void nextDisk();
    // How much of the pending data may go on this disk.
    uint64_t dataRoom() const;

    uint64_t disk_size_;
    std::function<OutputFile&(unsigned)> open_disk_;
    OutputFile* file_;
    unsigned disk_ = 0;
    uint64_t position_;
    uint64_t limit_;
    uint64_t data_left_ = 0;
};

// Writes entries and closes the archive with its central directory.
class ZipWriter {
public:
    explicit ZipWriter(ArchiveSink& sink) : sink_(sink) {}
    // Writes the local header, with head (bytes that stay with it: an
    // encryption header) right behind it; the rest of the entry's data,
    // compressed_size - head.size() bytes, goes to sink().data(). An entry
    // without entry.zip64 must have sizes below 4 GiB.
    void beginEntry(const ZipEntry& entry, const std::vector<uint8_t>& head);
    // Writes the data descriptor when the entry has one.
    void endEntry();
    // Writes the central directory and the end record; returns the end
    // record's position. With align, the comment gains zero bytes until the
    // record ends a multiple of align bytes after align_base: the zeros that
    // fill a section up to its file alignment then belong to the archive,
    // and ZIP readers find nothing after its end.
    ArchivePosition finish(const std::vector<uint8_t>& comment, uint32_t align = 0, uint64_t align_base = 0);

    ArchiveSink& sink() { return sink_; }
    uint64_t totalUncompressed() const { return total_uncompressed_; }
    size_t entryCount() const { return entries_.size(); }

private:
    ArchiveSink& sink_;
    std::vector<ZipEntry> entries_;
    uint64_t total_uncompressed_ = 0;
};

#endif
