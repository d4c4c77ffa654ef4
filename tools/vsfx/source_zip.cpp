#include "tools/vsfx/source_zip.h"

#include <string.h>

#include <string>

#include "base/bytes.h"

namespace {

bool hasZip64Extra(const std::vector<uint8_t>& extra) {
    for (size_t at = 0; at + 4 <= extra.size();) {
        uint16_t id = loadLe16(&extra[at]), size = loadLe16(&extra[at + 2]);
        if (id == 0x0001) return true;
        at += 4 + (size_t)size;
    }
    return false;
}

}  // namespace

SourceZip readSourceZip(const InputFile& in) {
    const std::string& path = in.path();
    auto damaged = [&](const std::string& why) { fail(path + " is not a readable ZIP archive: " + why); };

    // The end record: the last one in the file, searched backwards over the
    // longest possible comment, as other ZIP readers find it. One whose
    // comment would run past the end of the file is still the one they read
    // (with the comment cut short); taking an earlier one instead would wrap
    // another archive than they see.
    uint64_t size = in.size();
    if (size < ZIP_END_RECORD_SIZE) damaged("too short");
    uint64_t tail_size = std::min<uint64_t>(size, ZIP_END_RECORD_SIZE + 0xFFFF);
    std::vector<uint8_t> tail = in.readAt(size - tail_size, (size_t)tail_size);
    long end_at = -1;
    for (long i = (long)tail.size() - ZIP_END_RECORD_SIZE; i >= 0; i--) {
        if (loadLe32(&tail[i]) == ZIP_END_SIGNATURE) {
            end_at = i;
            break;
        }
    }
    if (end_at < 0) damaged("no end of central directory record");
    const uint8_t* end = &tail[end_at];
    uint64_t end_offset = size - tail_size + (uint64_t)end_at;
    uint16_t this_disk = loadLe16(end + 4), central_disk = loadLe16(end + 6);
    uint16_t entries_here = loadLe16(end + 8), entries = loadLe16(end + 10);
    uint32_t central_size = loadLe32(end + 12), central_offset = loadLe32(end + 16);
    SourceZip zip;
    size_t comment_length = std::min<size_t>(loadLe16(end + 20), tail.size() - (size_t)end_at - ZIP_END_RECORD_SIZE);
    zip.comment.assign(end + 22, end + 22 + comment_length);
    zip.comment_cut = comment_length < loadLe16(end + 20);

    if (end_offset >= 20 && loadLe32(in.readAt(end_offset - 20, 4).data()) == ZIP64_LOCATOR_SIGNATURE)
        fail(path + " is a ZIP64 archive; the stub does not read ZIP64");
    if (entries == 0xFFFF || central_size == 0xFFFFFFFF || central_offset == 0xFFFFFFFF)
        fail(path + " is a ZIP64 archive; the stub does not read ZIP64");
    if (this_disk != 0 || central_disk != 0 || entries_here != entries)
        fail(path + " is (the last part of) a split or spanned archive, whose offsets count from the start of "
                    "each part, even when the parts are joined into one file; make it one archive first with "
                    "'zip -s 0 " + path + " --out WHOLE.zip' (with its other parts beside it)");
    if (central_size > end_offset) damaged("central directory larger than the file");

    // Data in front of the archive (a self-extractor's stub, say) shifts every
    // offset by the same amount, unless they were written as file offsets.
    uint64_t central_at = end_offset - central_size;
    int64_t shift = (int64_t)central_at - (int64_t)central_offset;
    std::vector<uint8_t> central = in.readAt(central_at, central_size);

    size_t at = 0;
    for (unsigned n = 0; n < entries; n++) {
        if (at + ZIP_CENTRAL_HEADER_SIZE > central.size() || loadLe32(&central[at]) != ZIP_CENTRAL_SIGNATURE)
            damaged("central directory header " + std::to_string(n + 1) + " missing");
        const uint8_t* h = &central[at];
        SourceEntry s;
        ZipEntry& e = s.entry;
        e.version_made_by = loadLe16(h + 4);
        e.version_needed = loadLe16(h + 6);
        e.flags = loadLe16(h + 8);
        e.method = loadLe16(h + 10);
        e.time = loadLe16(h + 12);
        e.date = loadLe16(h + 14);
        e.crc = loadLe32(h + 16);
        e.compressed_size = loadLe32(h + 20);
        e.uncompressed_size = loadLe32(h + 24);
        uint16_t name_length = loadLe16(h + 28), extra_length = loadLe16(h + 30);
        uint16_t comment_length = loadLe16(h + 32);
        uint16_t disk = loadLe16(h + 34);
        e.internal_attributes = loadLe16(h + 36);
        e.external_attributes = loadLe32(h + 38);
        uint32_t local_offset = loadLe32(h + 42);
        size_t next = at + ZIP_CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
        if (next > central.size())
            damaged("central directory header " + std::to_string(n + 1) + " cut short");
        const uint8_t* p = h + ZIP_CENTRAL_HEADER_SIZE;
        e.name.assign((const char*)p, name_length);
        e.central_extra.assign(p + name_length, p + name_length + extra_length);
        e.comment.assign(p + name_length + extra_length, p + name_length + extra_length + comment_length);
        at = next;

        const std::string who = path + ": entry " + e.name;
        if (name_length > ZIP_NAME_MAX)
            fail(who + ": its name is " + std::to_string(name_length) +
                 " bytes long; the stub takes at most " + std::to_string((int)ZIP_NAME_MAX));
        if (e.method != ZIP_METHOD_STORED && e.method != ZIP_METHOD_DEFLATE)
            fail(who + ": compression method " + std::to_string(e.method) +
                 "; the stub reads only stored (0) and Deflate (8)");
        if ((e.flags & ZIP_FLAG_STRONG_ENCRYPTION) && (e.flags & ZIP_FLAG_ENCRYPTED))
            fail(who + ": strong encryption; the stub reads only the traditional cipher");
        if (e.compressed_size == 0xFFFFFFFF || e.uncompressed_size == 0xFFFFFFFF ||
            local_offset == 0xFFFFFFFF || hasZip64Extra(e.central_extra))
            fail(who + ": ZIP64 sizes; the stub does not read ZIP64");
        if (disk != 0) fail(who + ": on another disk of a split archive");
        if ((e.flags & ZIP_FLAG_ENCRYPTED) && e.compressed_size < ZIP_CRYPT_HEADER_SIZE)
            damaged("entry " + e.name + " is encrypted but shorter than its encryption header");

        // The local header: where the data starts, and its extra field.
        int64_t local = (int64_t)local_offset + shift;
        if (local < 0 || (uint64_t)local + ZIP_LOCAL_HEADER_SIZE > central_at)
            damaged("entry " + e.name + " has its local header outside the archive");
        std::vector<uint8_t> lh = in.readAt((uint64_t)local, ZIP_LOCAL_HEADER_SIZE);
        if (loadLe32(lh.data()) != ZIP_LOCAL_SIGNATURE) damaged("no local header for entry " + e.name);
        uint16_t local_name_length = loadLe16(&lh[26]), local_extra_length = loadLe16(&lh[28]);
        std::vector<uint8_t> rest = in.readAt((uint64_t)local + ZIP_LOCAL_HEADER_SIZE,
                                              (size_t)local_name_length + local_extra_length);
        if (local_name_length != name_length || memcmp(rest.data(), e.name.data(), name_length) != 0)
            damaged("entry " + e.name + " has another name in its local header");
        e.local_extra.assign(rest.begin() + local_name_length, rest.end());
        if (hasZip64Extra(e.local_extra)) fail(who + ": ZIP64 sizes; the stub does not read ZIP64");
        // Without bit 3 the local header must say what the central one does:
        // the stub goes by the local header alone.
        if (!(e.flags & ZIP_FLAG_DESCRIPTOR) &&
            (loadLe32(&lh[14]) != e.crc || loadLe32(&lh[18]) != e.compressed_size ||
             loadLe32(&lh[22]) != e.uncompressed_size))
            damaged("entry " + e.name +
                    " has other sizes or CRC in its local header than in the central directory");
        s.data_offset = (uint64_t)local + ZIP_LOCAL_HEADER_SIZE + local_name_length + local_extra_length;
        if (s.data_offset + e.compressed_size > central_at)
            damaged("the data of entry " + e.name + " runs into the central directory");
        zip.entries.push_back(std::move(s));
    }
    return zip;
}
