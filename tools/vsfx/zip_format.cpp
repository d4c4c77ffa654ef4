#include "tools/vsfx/zip_format.h"

#include <time.h>

#include "base/bytes.h"

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, (uint16_t)v);
    put16(out, (uint16_t)(v >> 16));
}

void putBytes(std::vector<uint8_t>& out, const void* data, size_t count) {
    out.insert(out.end(), (const uint8_t*)data, (const uint8_t*)data + count);
}

}  // namespace

std::vector<uint8_t> localHeader(const ZipEntry& e) {
    std::vector<uint8_t> out;
    put32(out, ZIP_LOCAL_SIGNATURE);
    put16(out, e.version_needed);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, e.time);
    put16(out, e.date);
    put32(out, e.crc);
    put32(out, e.compressed_size);
    put32(out, e.uncompressed_size);
    put16(out, (uint16_t)e.name.size());
    put16(out, (uint16_t)e.local_extra.size());
    putBytes(out, e.name.data(), e.name.size());
    putBytes(out, e.local_extra.data(), e.local_extra.size());
    return out;
}

std::vector<uint8_t> dataDescriptor(const ZipEntry& e) {
    std::vector<uint8_t> out;
    put32(out, ZIP_SPAN_SIGNATURE);
    put32(out, e.crc);
    put32(out, e.compressed_size);
    put32(out, e.uncompressed_size);
    return out;
}

std::vector<uint8_t> centralHeader(const ZipEntry& e) {
    std::vector<uint8_t> out;
    put32(out, ZIP_CENTRAL_SIGNATURE);
    put16(out, e.version_made_by);
    put16(out, e.version_needed);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, e.time);
    put16(out, e.date);
    put32(out, e.crc);
    put32(out, e.compressed_size);
    put32(out, e.uncompressed_size);
    put16(out, (uint16_t)e.name.size());
    put16(out, (uint16_t)e.central_extra.size());
    put16(out, (uint16_t)e.comment.size());
    put16(out, e.disk);
    put16(out, e.internal_attributes);
    put32(out, e.external_attributes);
    put32(out, e.local_offset);
    putBytes(out, e.name.data(), e.name.size());
    putBytes(out, e.central_extra.data(), e.central_extra.size());
    putBytes(out, e.comment.data(), e.comment.size());
    return out;
}

std::vector<uint8_t> endRecord(const EndRecord& end) {
    std::vector<uint8_t> out;
    put32(out, ZIP_END_SIGNATURE);
    put16(out, end.disk);
    put16(out, end.central_disk);
    put16(out, end.entries_on_disk);
    put16(out, end.entries);
    put32(out, end.central_size);
    put32(out, end.central_offset);
    put16(out, (uint16_t)end.comment.size());
    putBytes(out, end.comment.data(), end.comment.size());
    return out;
}

namespace {

void dosFields(const struct tm* t, uint16_t* date, uint16_t* time) {
    if (!t || t->tm_year < 80) {
        *date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01 00:00:00
        *time = 0;
        return;
    }
    if (t->tm_year > 207) {
        *date = (uint16_t)((127 << 9) | (12 << 5) | 31);  // 2107-12-31 23:59:58
        *time = (uint16_t)((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = (uint16_t)(((t->tm_year - 80) << 9) | ((t->tm_mon + 1) << 5) | t->tm_mday);
    *time = (uint16_t)((t->tm_hour << 11) | (t->tm_min << 5) | (t->tm_sec / 2));
}

}  // namespace

void dosDateTime(int64_t unix_time, uint16_t* date, uint16_t* time) {
    time_t t = (time_t)unix_time;
    struct tm local;
    dosFields(localtime_r(&t, &local), date, time);
}

void dosDateTimeUtc(int64_t unix_time, uint16_t* date, uint16_t* time) {
    time_t t = (time_t)unix_time;
    struct tm utc;
    dosFields(gmtime_r(&t, &utc), date, time);
}
