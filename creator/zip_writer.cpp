#include "creator/zip_writer.h"

#include <string>

#include "container/sfx_config.h"

ArchivePosition FlatSink::reserve(uint64_t, uint64_t) {
    return {0, position_};
}

void FlatSink::record(const uint8_t* bytes, size_t count) {
    out_.writeAt(position_, bytes, count);
    position_ += count;
}

void FlatSink::data(const uint8_t* bytes, size_t count) {
    record(bytes, count);
}

SpanSink::SpanSink(OutputFile& first, uint64_t first_start, uint64_t first_limit, uint64_t disk_size,
                   std::function<OutputFile&(unsigned)> open_disk)
    : disk_size_(disk_size),
      open_disk_(std::move(open_disk)),
      file_(&first),
      position_(first_start),
      limit_(first_limit) {}

ArchivePosition SpanSink::reserve(uint64_t count, uint64_t data_after) {
    auto fits = [&] {
        if (position_ + count > limit_) return false;
        uint64_t room = limit_ - position_ - count;
        // The data must fit whole, or leave a cut that keeps the 4-byte step.
        return data_after <= room || data_after % 4 <= room;
    };
    if (!fits()) {
        nextDisk();
        if (!fits())
            fail("a record of " + std::to_string(count) + " bytes does not fit on a disk of " +
                 std::to_string(disk_size_) + " bytes; choose a larger --span-size");
    }
    data_left_ = data_after;
    return {(uint16_t)disk_, position_};
}

void SpanSink::record(const uint8_t* bytes, size_t count) {
    file_->writeAt(position_, bytes, count);
    position_ += count;
}

uint64_t SpanSink::dataRoom() const {
    uint64_t room = limit_ - position_;
    if (data_left_ <= room) return data_left_;
    uint64_t r = data_left_ % 4;
    return room < r ? 0 : room - (room - r) % 4;
}

void SpanSink::data(const uint8_t* bytes, size_t count) {
    while (count) {
        uint64_t room = dataRoom();
        if (room == 0) {
            nextDisk();
            continue;
        }
        size_t take = (size_t)std::min<uint64_t>(room, count);
        record(bytes, take);
        bytes += take;
        count -= take;
        data_left_ -= take;
    }
}

void SpanSink::nextDisk() {
    if (disk_ + 1 >= 0xFFFF) fail("the set would need more than 65534 disks");
    disk_++;
    file_ = &open_disk_(disk_);
    position_ = 0;
    limit_ = disk_size_;
}

void ZipWriter::beginEntry(const ZipEntry& entry, const std::vector<uint8_t>& head) {
    if (entry.name.size() > MAX_ENTRY_NAME)
        fail("entry name longer than " + std::to_string((int)MAX_ENTRY_NAME) + " bytes: " + entry.name);
    if (head.size() > entry.compressed_size) fail("entry " + entry.name + " is shorter than its header");
    if (!entry.zip64 && (entry.compressed_size >= ZIP32_LIMIT || entry.uncompressed_size >= ZIP32_LIMIT))
        fail("internal: entry " + entry.name + " grew to 4 GiB without the ZIP64 field planned for it");
    if (entry.local_extra.size() + localZip64Size(entry) > 0xFFFF)
        fail("entry " + entry.name + ": its extra fields and the ZIP64 field take more than 65535 bytes");
    std::vector<uint8_t> bytes = localHeader(entry);
    bytes.insert(bytes.end(), head.begin(), head.end());
    ArchivePosition at = sink_.reserve(bytes.size(), entry.compressed_size - head.size());
    sink_.record(bytes.data(), bytes.size());
    entries_.push_back(entry);
    entries_.back().disk = at.disk;
    entries_.back().local_offset = at.offset;
    total_uncompressed_ += entry.uncompressed_size;
}

void ZipWriter::endEntry() {
    const ZipEntry& e = entries_.back();
    if (e.flags & FLAG_DESCRIPTOR) sink_.put(dataDescriptor(e));
}

ArchivePosition ZipWriter::finish(const std::vector<uint8_t>& comment, uint32_t align, uint64_t align_base) {
    EndRecord end;
    end.comment = comment;
    end.entries = entries_.size();
    ArchivePosition first{0, 0};
    std::vector<uint16_t> disks;
    for (size_t i = 0; i < entries_.size(); i++) {
        if (entries_[i].central_extra.size() + centralZip64Size(entries_[i]) > 0xFFFF)
            fail("entry " + entries_[i].name + ": its extra fields and the ZIP64 field take more than 65535 bytes");
        std::vector<uint8_t> header = centralHeader(entries_[i]);
        ArchivePosition at = sink_.put(header);
        if (i == 0) first = at;
        disks.push_back(at.disk);
        end.central_size += header.size();
    }
    std::vector<uint8_t> probe = endRecord(end);
    ArchivePosition at = sink_.reserve(probe.size(), 0);
    if (entries_.empty()) first = at;
    end.central_disk = first.disk;
    end.central_offset = first.offset;
    for (uint16_t d : disks)
        if (d == at.disk) end.entries_on_disk++;
    if (needsZip64End(end)) {
        // One file only: a spanned set that would need them is refused
        // before it is begun.
        if (at.disk != 0 || first.disk != 0) fail("internal: a spanned set needs the ZIP64 end record");
        sink_.put(zip64EndRecords(end, at.offset));
        at = sink_.reserve(probe.size(), 0);
    }
    if (align) {
        uint64_t length = at.offset + probe.size() - align_base;
        size_t pad = (size_t)((align - length % align) % align);
        if (end.comment.size() + pad <= 0xFFFF) {
            end.comment.resize(end.comment.size() + pad, 0);
            at = sink_.reserve(probe.size() + pad, 0);
        }
    }
    end.disk = at.disk;
    std::vector<uint8_t> bytes = endRecord(end);
    sink_.record(bytes.data(), bytes.size());
    return at;
}
