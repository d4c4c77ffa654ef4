#include "creator/zip_entry.h"

#include "base/bytes.h"

namespace {

// A record of fixed_size bytes after its signature, the fields zero, and
// where they start.
std::vector<uint8_t> newRecord(ZipSignature signature, size_t fixed_size, uint8_t** fields) {
    std::vector<uint8_t> out(ZIP_SIGNATURE_SIZE + fixed_size, 0);
    storeLe32(&out[0], zipSignature(signature));
    *fields = &out[ZIP_SIGNATURE_SIZE];
    return out;
}

void append(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

uint32_t field32(uint64_t value) { return value < ZIP32_LIMIT ? (uint32_t)value : (uint32_t)ZIP64_FIELD_32; }

// The ZIP64 field of these values, in the order given; none when empty.
std::vector<uint8_t> zip64Field(const std::vector<uint64_t>& values) {
    std::vector<uint8_t> out;
    if (values.empty()) return out;
    out.resize(EXTRA_FIELD_HEADER_SIZE + 8 * values.size());
    storeLe16(&out[0], EXTRA_ZIP64);
    storeLe16(&out[2], (uint16_t)(8 * values.size()));
    for (size_t i = 0; i < values.size(); i++) storeLe64(&out[EXTRA_FIELD_HEADER_SIZE + 8 * i], values[i]);
    return out;
}

// The central header's ZIP64 values: those its classic fields cannot hold.
std::vector<uint64_t> centralZip64Values(const ZipEntry& e) {
    std::vector<uint64_t> values;
    if (e.uncompressed_size >= ZIP32_LIMIT) values.push_back(e.uncompressed_size);
    if (e.compressed_size >= ZIP32_LIMIT) values.push_back(e.compressed_size);
    if (e.local_offset >= ZIP32_LIMIT) values.push_back(e.local_offset);
    return values;
}

uint16_t zip64Version(uint16_t version) { return version < VERSION_ZIP64 ? (uint16_t)VERSION_ZIP64 : version; }

}  // namespace

size_t localZip64Size(const ZipEntry& e) { return e.zip64 ? EXTRA_FIELD_HEADER_SIZE + 16 : 0; }

size_t centralZip64Size(const ZipEntry& e) { return zip64Field(centralZip64Values(e)).size(); }

bool readZip64Field(const std::vector<uint8_t>& extra, uint64_t* uncompressed, uint64_t* compressed,
                    uint64_t* offset, uint32_t* disk) {
    for (size_t at = 0; at + EXTRA_FIELD_HEADER_SIZE <= extra.size();) {
        uint16_t id = loadLe16(&extra[at]), size = loadLe16(&extra[at + 2]);
        size_t data = at + EXTRA_FIELD_HEADER_SIZE, end = data + size;
        if (end > extra.size()) return false;
        if (id == EXTRA_ZIP64) {
            auto take64 = [&](uint64_t* value) {
                if (!value || *value != ZIP64_FIELD_32 || data + 8 > end) return;
                *value = loadLe64(&extra[data]);
                data += 8;
            };
            take64(uncompressed);
            take64(compressed);
            take64(offset);
            if (disk && *disk == ZIP64_FIELD_16 && data + 4 <= end) *disk = loadLe32(&extra[data]);
            return true;
        }
        at = end;
    }
    return false;
}

std::vector<uint8_t> withoutZip64Field(const std::vector<uint8_t>& extra) {
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at + EXTRA_FIELD_HEADER_SIZE <= extra.size()) {
        size_t next = at + EXTRA_FIELD_HEADER_SIZE + loadLe16(&extra[at + 2]);
        if (next > extra.size()) break;
        if (loadLe16(&extra[at]) != EXTRA_ZIP64) out.insert(out.end(), extra.begin() + at, extra.begin() + next);
        at = next;
    }
    // A tail that is no whole field stays as it was.
    out.insert(out.end(), extra.begin() + at, extra.end());
    return out;
}

std::vector<uint8_t> localHeader(const ZipEntry& e) {
    uint8_t* f;
    std::vector<uint8_t> out = newRecord(SIG_LOCAL, LOCAL_HEADER_SIZE, &f);
    std::vector<uint8_t> extra;
    if (e.zip64) extra = zip64Field({e.uncompressed_size, e.compressed_size});
    append(extra, e.local_extra);
    storeLe16(f + LOCAL_VERSION_NEEDED, e.zip64 ? zip64Version(e.version_needed) : e.version_needed);
    storeLe16(f + LOCAL_FLAGS, e.flags);
    storeLe16(f + LOCAL_METHOD, e.method);
    storeLe16(f + LOCAL_TIME, e.time);
    storeLe16(f + LOCAL_DATE, e.date);
    storeLe32(f + LOCAL_CRC, e.crc);
    storeLe32(f + LOCAL_COMPRESSED_SIZE, e.zip64 ? ZIP64_FIELD_32 : (uint32_t)e.compressed_size);
    storeLe32(f + LOCAL_UNCOMPRESSED_SIZE, e.zip64 ? ZIP64_FIELD_32 : (uint32_t)e.uncompressed_size);
    storeLe16(f + LOCAL_NAME_LENGTH, (uint16_t)e.name.size());
    storeLe16(f + LOCAL_EXTRA_LENGTH, (uint16_t)extra.size());
    append(out, e.name);
    append(out, extra);
    return out;
}

std::vector<uint8_t> dataDescriptor(const ZipEntry& e) {
    uint8_t* f;
    if (e.zip64) {
        std::vector<uint8_t> out = newRecord(SIG_SPAN, DESCRIPTOR64_SIZE, &f);
        storeLe32(f + DESCRIPTOR_CRC, e.crc);
        storeLe64(f + DESCRIPTOR64_COMPRESSED_SIZE, e.compressed_size);
        storeLe64(f + DESCRIPTOR64_UNCOMPRESSED_SIZE, e.uncompressed_size);
        return out;
    }
    std::vector<uint8_t> out = newRecord(SIG_SPAN, DESCRIPTOR_SIZE, &f);
    storeLe32(f + DESCRIPTOR_CRC, e.crc);
    storeLe32(f + DESCRIPTOR_COMPRESSED_SIZE, (uint32_t)e.compressed_size);
    storeLe32(f + DESCRIPTOR_UNCOMPRESSED_SIZE, (uint32_t)e.uncompressed_size);
    return out;
}

std::vector<uint8_t> centralHeader(const ZipEntry& e) {
    uint8_t* f;
    std::vector<uint8_t> out = newRecord(SIG_CENTRAL, CENTRAL_HEADER_SIZE, &f);
    std::vector<uint8_t> extra = zip64Field(centralZip64Values(e));
    uint16_t version_needed = extra.empty() ? e.version_needed : zip64Version(e.version_needed);
    append(extra, e.central_extra);
    storeLe16(f + CENTRAL_VERSION_MADE_BY, e.version_made_by);
    storeLe16(f + CENTRAL_VERSION_NEEDED, version_needed);
    storeLe16(f + CENTRAL_FLAGS, e.flags);
    storeLe16(f + CENTRAL_METHOD, e.method);
    storeLe16(f + CENTRAL_TIME, e.time);
    storeLe16(f + CENTRAL_DATE, e.date);
    storeLe32(f + CENTRAL_CRC, e.crc);
    storeLe32(f + CENTRAL_COMPRESSED_SIZE, field32(e.compressed_size));
    storeLe32(f + CENTRAL_UNCOMPRESSED_SIZE, field32(e.uncompressed_size));
    storeLe16(f + CENTRAL_NAME_LENGTH, (uint16_t)e.name.size());
    storeLe16(f + CENTRAL_EXTRA_LENGTH, (uint16_t)extra.size());
    storeLe16(f + CENTRAL_COMMENT_LENGTH, (uint16_t)e.comment.size());
    storeLe16(f + CENTRAL_DISK, e.disk);
    storeLe16(f + CENTRAL_INTERNAL_ATTRIBUTES, e.internal_attributes);
    storeLe32(f + CENTRAL_EXTERNAL_ATTRIBUTES, e.external_attributes);
    storeLe32(f + CENTRAL_LOCAL_OFFSET, field32(e.local_offset));
    append(out, e.name);
    append(out, extra);
    append(out, e.comment);
    return out;
}

bool needsZip64End(const EndRecord& end) {
    return end.entries > 0xFFFF || end.entries_on_disk > 0xFFFF || end.central_size >= ZIP32_LIMIT ||
           end.central_offset >= ZIP32_LIMIT;
}

std::vector<uint8_t> endRecord(const EndRecord& end) {
    auto field16 = [](uint64_t value) { return value <= 0xFFFF ? (uint16_t)value : ZIP64_FIELD_16; };
    uint8_t* f;
    std::vector<uint8_t> out = newRecord(SIG_END, END_RECORD_SIZE, &f);
    storeLe16(f + END_DISK, end.disk);
    storeLe16(f + END_CENTRAL_DISK, end.central_disk);
    storeLe16(f + END_ENTRIES_ON_DISK, field16(end.entries_on_disk));
    storeLe16(f + END_ENTRIES, field16(end.entries));
    storeLe32(f + END_CENTRAL_SIZE, field32(end.central_size));
    storeLe32(f + END_CENTRAL_OFFSET, field32(end.central_offset));
    storeLe16(f + END_COMMENT_LENGTH, (uint16_t)end.comment.size());
    append(out, end.comment);
    return out;
}

std::vector<uint8_t> zip64EndRecords(const EndRecord& end, uint64_t zip64_end_offset) {
    uint8_t* f;
    std::vector<uint8_t> out = newRecord(SIG_ZIP64_END, ZIP64_END_RECORD_SIZE, &f);
    storeLe64(f + ZIP64_END_REST_SIZE, ZIP64_END_WITH_SIGNATURE - ZIP64_END_REST_BASE);
    storeLe16(f + ZIP64_END_VERSION_MADE_BY, VERSION_ZIP64);
    storeLe16(f + ZIP64_END_VERSION_NEEDED, VERSION_ZIP64);
    storeLe32(f + ZIP64_END_DISK, end.disk);
    storeLe32(f + ZIP64_END_CENTRAL_DISK, end.central_disk);
    storeLe64(f + ZIP64_END_ENTRIES_ON_DISK, end.entries_on_disk);
    storeLe64(f + ZIP64_END_ENTRIES, end.entries);
    storeLe64(f + ZIP64_END_CENTRAL_SIZE, end.central_size);
    storeLe64(f + ZIP64_END_CENTRAL_OFFSET, end.central_offset);
    std::vector<uint8_t> locator = newRecord(SIG_ZIP64_LOCATOR, ZIP64_LOCATOR_SIZE, &f);
    storeLe32(f + ZIP64_LOCATOR_DISK, end.disk);
    storeLe64(f + ZIP64_LOCATOR_END_OFFSET, zip64_end_offset);
    storeLe32(f + ZIP64_LOCATOR_DISKS, (uint32_t)end.disk + 1);
    append(out, locator);
    return out;
}
