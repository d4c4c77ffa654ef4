#include "creator/source_zip.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "base/bytes.h"
#include "codecs/aes_zip.h"
#include "codecs/password.h"
#include "container/sfx_config.h"

SourceZip readSourceZip(const InputFile& in) {
    const std::string& path = in.path();
    auto damaged = [&](const std::string& why) { fail(path + " is not a readable ZIP archive: " + why); };

    // The end record: the last one in the file, searched backwards over the
    // longest possible comment, as other ZIP readers find it. One whose
    // comment would run past the end of the file is still the one they read
    // (with the comment cut short); taking an earlier one instead would wrap
    // another archive than they see.
    uint64_t size = in.size();
    if (size < END_RECORD_WITH_SIGNATURE) damaged("too short");
    uint64_t tail_size = std::min<uint64_t>(size, END_RECORD_WITH_SIGNATURE + 0xFFFF);
    std::vector<uint8_t> tail = in.readAt(size - tail_size, (size_t)tail_size);
    long end_at = -1;
    for (long i = (long)tail.size() - END_RECORD_WITH_SIGNATURE; i >= 0; i--) {
        if (loadLe32(&tail[i]) == zipSignature(SIG_END)) {
            end_at = i;
            break;
        }
    }
    if (end_at < 0) damaged("no end of central directory record");
    const uint8_t* end = &tail[end_at] + ZIP_SIGNATURE_SIZE;
    uint64_t end_offset = size - tail_size + (uint64_t)end_at;
    uint16_t this_disk16 = loadLe16(end + END_DISK), central_disk16 = loadLe16(end + END_CENTRAL_DISK);
    uint16_t entries_here16 = loadLe16(end + END_ENTRIES_ON_DISK), entries16 = loadLe16(end + END_ENTRIES);
    uint32_t central_size32 = loadLe32(end + END_CENTRAL_SIZE), central_offset32 = loadLe32(end + END_CENTRAL_OFFSET);
    SourceZip zip;
    uint16_t claimed_comment = loadLe16(end + END_COMMENT_LENGTH);
    size_t comment_length =
        std::min<size_t>(claimed_comment, tail.size() - (size_t)end_at - END_RECORD_WITH_SIGNATURE);
    zip.comment.assign(end + END_RECORD_SIZE, end + END_RECORD_SIZE + comment_length);
    zip.comment_cut = comment_length < claimed_comment;

    // The ZIP64 end record, when the locator lies before the end record:
    // its values stand for the classic fields that hold all ones. It lies
    // where the locator says, counted from the archive's start; when data
    // in front of the archive moved that, right before the locator.
    uint64_t entries = entries16, central_size = central_size32, central_offset = central_offset32;
    uint32_t this_disk = this_disk16, central_disk = central_disk16;
    uint64_t entries_here = entries_here16;
    uint64_t directory_end = end_offset;  // where the central directory ends
    if (end_offset >= ZIP64_LOCATOR_WITH_SIGNATURE + ZIP64_END_WITH_SIGNATURE &&
        loadLe32(in.readAt(end_offset - ZIP64_LOCATOR_WITH_SIGNATURE, 4).data()) == zipSignature(SIG_ZIP64_LOCATOR)) {
        uint64_t locator_at = end_offset - ZIP64_LOCATOR_WITH_SIGNATURE;
        std::vector<uint8_t> locator = in.readAt(locator_at, ZIP64_LOCATOR_WITH_SIGNATURE);
        uint64_t record_at = loadLe64(&locator[ZIP_SIGNATURE_SIZE + ZIP64_LOCATOR_END_OFFSET]);
        auto isZip64End = [&](uint64_t at) {
            return at + ZIP64_END_WITH_SIGNATURE <= locator_at &&
                   loadLe32(in.readAt(at, 4).data()) == zipSignature(SIG_ZIP64_END);
        };
        if (!isZip64End(record_at)) record_at = locator_at - ZIP64_END_WITH_SIGNATURE;
        if (!isZip64End(record_at)) damaged("its ZIP64 end record is not where its locator says");
        std::vector<uint8_t> record = in.readAt(record_at, ZIP64_END_WITH_SIGNATURE);
        const uint8_t* r = &record[ZIP_SIGNATURE_SIZE];
        if (this_disk == ZIP64_FIELD_16) this_disk = loadLe32(r + ZIP64_END_DISK);
        if (central_disk == ZIP64_FIELD_16) central_disk = loadLe32(r + ZIP64_END_CENTRAL_DISK);
        if (entries_here == ZIP64_FIELD_16) entries_here = loadLe64(r + ZIP64_END_ENTRIES_ON_DISK);
        if (entries == ZIP64_FIELD_16) entries = loadLe64(r + ZIP64_END_ENTRIES);
        if (central_size == ZIP64_FIELD_32) central_size = loadLe64(r + ZIP64_END_CENTRAL_SIZE);
        if (central_offset == ZIP64_FIELD_32) central_offset = loadLe64(r + ZIP64_END_CENTRAL_OFFSET);
        directory_end = record_at;
    }
    if (this_disk != 0 || central_disk != 0 || entries_here != entries)
        fail(path + " is (the last part of) a split or spanned archive, whose offsets count from the start of "
                    "each part, even when the parts are joined into one file; make it one archive first with "
                    "'zip -s 0 " + path + " --out WHOLE.zip' (with its other parts beside it)");
    if (central_size > directory_end) damaged("central directory larger than the file");
    if (central_size > ((uint64_t)1 << 31))
        damaged("a central directory of " + std::to_string(central_size) + " bytes");

    // Data in front of the archive (a self-extractor's stub, say) shifts every
    // offset by the same amount, unless they were written as file offsets.
    uint64_t central_at = directory_end - central_size;
    int64_t shift = (int64_t)central_at - (int64_t)central_offset;
    std::vector<uint8_t> central = in.readAt(central_at, (size_t)central_size);

    size_t at = 0;
    for (uint64_t n = 0; n < entries; n++) {
        if (at + CENTRAL_HEADER_WITH_SIGNATURE > central.size() || loadLe32(&central[at]) != zipSignature(SIG_CENTRAL))
            damaged("central directory header " + std::to_string(n + 1) + " missing");
        const uint8_t* h = &central[at] + ZIP_SIGNATURE_SIZE;
        SourceEntry s;
        ZipEntry& e = s.entry;
        e.version_made_by = loadLe16(h + CENTRAL_VERSION_MADE_BY);
        e.version_needed = loadLe16(h + CENTRAL_VERSION_NEEDED);
        e.flags = loadLe16(h + CENTRAL_FLAGS);
        e.method = loadLe16(h + CENTRAL_METHOD);
        e.time = loadLe16(h + CENTRAL_TIME);
        e.date = loadLe16(h + CENTRAL_DATE);
        e.crc = loadLe32(h + CENTRAL_CRC);
        e.compressed_size = loadLe32(h + CENTRAL_COMPRESSED_SIZE);
        e.uncompressed_size = loadLe32(h + CENTRAL_UNCOMPRESSED_SIZE);
        uint16_t name_length = loadLe16(h + CENTRAL_NAME_LENGTH), extra_length = loadLe16(h + CENTRAL_EXTRA_LENGTH);
        uint16_t comment_length = loadLe16(h + CENTRAL_COMMENT_LENGTH);
        uint32_t disk = loadLe16(h + CENTRAL_DISK);
        e.internal_attributes = loadLe16(h + CENTRAL_INTERNAL_ATTRIBUTES);
        e.external_attributes = loadLe32(h + CENTRAL_EXTERNAL_ATTRIBUTES);
        uint64_t local_offset = loadLe32(h + CENTRAL_LOCAL_OFFSET);
        size_t next = at + CENTRAL_HEADER_WITH_SIGNATURE + name_length + extra_length + comment_length;
        if (next > central.size())
            damaged("central directory header " + std::to_string(n + 1) + " cut short");
        const uint8_t* p = h + CENTRAL_HEADER_SIZE;
        e.name.assign((const char*)p, name_length);
        e.central_extra.assign(p + name_length, p + name_length + extra_length);
        e.comment.assign(p + name_length + extra_length, p + name_length + extra_length + comment_length);
        at = next;
        readZip64Field(e.central_extra, &e.uncompressed_size, &e.compressed_size, &local_offset, &disk);
        // The creator writes its own ZIP64 fields where they are needed.
        std::vector<uint8_t> central_extra = withoutZip64Field(e.central_extra);
        bool was_zip64 = central_extra.size() != e.central_extra.size();
        e.central_extra = central_extra;

        const std::string who = path + ": entry " + e.name;
        if (name_length > MAX_ENTRY_NAME)
            fail(who + ": its name is " + std::to_string(name_length) +
                 " bytes long; the stub takes at most " + std::to_string((int)MAX_ENTRY_NAME));
        if ((e.flags & FLAG_STRONG_ENCRYPTION) && (e.flags & FLAG_ENCRYPTED))
            fail(who + ": strong encryption; the stub reads only the traditional cipher and AES entries");
        if (disk != 0) fail(who + ": on another disk of a split archive");

        // The local header: where the data starts, and its extra field.
        int64_t local = (int64_t)local_offset + shift;
        if (local < 0 || (uint64_t)local + LOCAL_HEADER_WITH_SIGNATURE > central_at)
            damaged("entry " + e.name + " has its local header outside the archive");
        std::vector<uint8_t> lh = in.readAt((uint64_t)local, LOCAL_HEADER_WITH_SIGNATURE);
        if (loadLe32(lh.data()) != zipSignature(SIG_LOCAL)) damaged("no local header for entry " + e.name);
        LocalHeader local_header;
        decodeLocalHeader(lh.data() + ZIP_SIGNATURE_SIZE, &local_header);
        uint16_t local_name_length = local_header.name_length, local_extra_length = local_header.extra_length;
        std::vector<uint8_t> rest = in.readAt((uint64_t)local + LOCAL_HEADER_WITH_SIGNATURE,
                                              (size_t)local_name_length + local_extra_length);
        if (local_name_length != name_length || memcmp(rest.data(), e.name.data(), name_length) != 0)
            damaged("entry " + e.name + " has another name in its local header");
        e.local_extra.assign(rest.begin() + local_name_length, rest.end());
        uint64_t local_compressed = local_header.compressed_size, local_uncompressed = local_header.uncompressed_size;
        readZip64Field(e.local_extra, &local_uncompressed, &local_compressed, nullptr, nullptr);
        std::vector<uint8_t> local_extra = withoutZip64Field(e.local_extra);
        was_zip64 = was_zip64 || local_extra.size() != e.local_extra.size();
        e.local_extra = local_extra;
        // "Version needed" 4.5 was for the ZIP64 fields, which are
        // written anew: what the entry needs without them.
        if (was_zip64 && e.version_needed == VERSION_ZIP64) {
            if (e.method == METHOD_AES)
                e.version_needed = VERSION_AES;
            else if (e.method == METHOD_DEFLATE || (e.flags & FLAG_ENCRYPTED))
                e.version_needed = VERSION_DEFLATE;
            else
                e.version_needed = VERSION_STORED;
        }
        // An AES entry's real method is in its local AES field, the one the
        // stub reads.
        uint16_t method = e.method;
        AesField aes;
        if (method == METHOD_AES) {
            if (!findAesField(e.local_extra.data(), e.local_extra.size(), &aes))
                fail(who + ": method 99 without an AES field the stub reads (vendor AE, version 1 or 2, "
                           "strength 1 to 3) in its local header");
            method = aes.method;
        }
        if (method != METHOD_STORED && method != METHOD_DEFLATE)
            fail(who + ": compression method " + std::to_string(method) +
                 "; the stub reads only stored (0) and Deflate (8)");
        if (e.compressed_size < encryptionOverhead(e))
            damaged("entry " + e.name + " is encrypted but shorter than its encryption header");
        // Without bit 3 the local header must say what the central one does:
        // the stub goes by the local header alone.
        if (!(e.flags & FLAG_DESCRIPTOR) &&
            (local_header.crc32 != e.crc || local_compressed != e.compressed_size ||
             local_uncompressed != e.uncompressed_size))
            damaged("entry " + e.name +
                    " has other sizes or CRC in its local header than in the central directory");
        s.data_offset = (uint64_t)local + LOCAL_HEADER_WITH_SIGNATURE + local_name_length + local_extra_length;
        if (e.compressed_size > central_at || s.data_offset > central_at - e.compressed_size)
            damaged("the data of entry " + e.name + " runs into the central directory");
        zip.entries.push_back(std::move(s));
    }
    return zip;
}

uint32_t encryptionHeaderSize(const ZipEntry& e) {
    AesField aes;
    if (e.method == METHOD_AES && findAesField(e.local_extra.data(), e.local_extra.size(), &aes))
        return aesZipSaltSize(aes.strength) + AES_ZIP_VERIFIER_SIZE;
    return (e.flags & FLAG_ENCRYPTED) ? CRYPT_HEADER_SIZE : 0;
}

uint32_t encryptionOverhead(const ZipEntry& e) {
    return encryptionHeaderSize(e) + (e.method == METHOD_AES ? AES_ZIP_CODE_SIZE : 0);
}
