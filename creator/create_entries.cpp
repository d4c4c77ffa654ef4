// Writing the entries: names, times and attributes of the gathered files,
// their compressed data from the EntryCompressor, the traditional cipher on
// the way out; and the copy of a wrapped archive's entries.
#include "creator/create_entries.h"

#include <algorithm>

#include <string.h>

#include "base/bytes.h"
#include "codecs/aes_zip.h"
#include "codecs/crc32.h"
#include "codecs/crypt.h"
#include "codecs/password.h"
#include "creator/entry_compressor.h"
#include "creator/entry_names.h"
#include "creator/zip_entry.h"
#include "host/host_fs.h"
#include "host/threads.h"

namespace {

uint8_t encryptByte(uint8_t plain) {
    uint8_t c = (uint8_t)(plain ^ decryptByte());
    updateKeys(plain);
    return c;
}

// Encrypts on the way to the archive when there is a password.
struct EntryData {
    ArchiveSink& sink;
    bool encrypt;
    AesZipCipher* aes;  // the current entry's, with AES; else the traditional cipher
    std::vector<uint8_t> buffer;

    void put(const uint8_t* bytes, size_t count) {
        if (!encrypt) {
            sink.data(bytes, count);
            return;
        }
        buffer.assign(bytes, bytes + count);
        if (aes)
            aesZipEncrypt(aes, buffer.data(), count);
        else
            for (uint8_t& b : buffer) b = encryptByte(b);
        sink.data(buffer.data(), count);
    }
};

// An AES entry's salt: from the system's random source, or, with a seed,
// the HMAC-SHA1 of the entry's name under the seed, so that the same
// content makes the same archive.
void aesSalt(const CreateOptions& o, const std::string& name, uint8_t* salt, uint32_t size) {
    if (!o.has_salt_seed) {
        systemRandomBytes(salt, size);
        return;
    }
    HmacSha1 mac;
    hmacSha1Init(&mac, (const uint8_t*)o.salt_seed.data(), o.salt_seed.size());
    hmacSha1Update(&mac, (const uint8_t*)name.data(), name.size());
    uint8_t digest[SHA1_DIGEST_SIZE];
    hmacSha1Final(&mac, digest);
    memcpy(salt, digest, size);
}

// What an entry's encryption adds around its data, as the options decide:
// the header in front (salt and verifier for AES) and the code after it.
uint32_t headSize(const CreateOptions& o) {
    if (!o.has_password) return 0;
    return o.aes_strength ? aesZipSaltSize(o.aes_strength) + AES_ZIP_VERIFIER_SIZE : (uint32_t)CRYPT_HEADER_SIZE;
}
uint32_t tailSize(const CreateOptions& o) { return o.has_password && o.aes_strength ? (uint32_t)AES_ZIP_CODE_SIZE : 0; }

const char* methodWord(const ZipEntry& e) {
    uint16_t method = e.method;
    AesField aes;
    if (method == METHOD_AES && findAesField(e.local_extra.data(), e.local_extra.size(), &aes)) method = aes.method;
    return method == METHOD_DEFLATE ? "deflated" : "stored";
}

}  // namespace

ArchivePlan planInputs(const CreateOptions& o, const std::vector<InputItem>& items) {
    ArchivePlan plan{};
    for (const InputItem& item : items) {
        bool encrypted = o.has_password && !item.st.folder;
        uint64_t aes_field = encrypted && o.aes_strength ? EXTRA_FIELD_HEADER_SIZE + AES_EXTRA_SIZE : 0;
        uint64_t head = encrypted ? headSize(o) : 0;
        // At most stored, with the AES code after it.
        uint64_t data = item.st.size + (encrypted ? tailSize(o) : 0);
        plan.entries.push_back({item.path, item.st.size,
                                LOCAL_HEADER_WITH_SIGNATURE + item.name.size() + aes_field + head,
                                CENTRAL_HEADER_WITH_SIGNATURE + item.name.size() + aes_field, false, data, head,
                                o.descriptors});
    }
    plan.end_record = END_RECORD_WITH_SIGNATURE;
    return plan;
}

ArchivePlan planWrapped(const CreateOptions& o, const SourceZip& source) {
    ArchivePlan plan{};
    for (const SourceEntry& s : source.entries) {
        const ZipEntry& e = s.entry;
        uint64_t head = encryptionHeaderSize(e);
        plan.entries.push_back({o.from_zip + ": entry " + e.name, e.uncompressed_size,
                                LOCAL_HEADER_WITH_SIGNATURE + e.name.size() + e.local_extra.size() + head,
                                CENTRAL_HEADER_WITH_SIGNATURE + e.name.size() + e.central_extra.size() + e.comment.size(),
                                true, e.compressed_size - head, head, (e.flags & FLAG_DESCRIPTOR) != 0});
    }
    plan.end_record = END_RECORD_WITH_SIGNATURE + source.comment.size();
    return plan;
}

void writeInputs(const CreateOptions& o, const std::vector<InputItem>& items, const ArchiveForm& form,
                 const TimePolicy& times, const std::string& scratch_beside, ZipWriter& writer,
                 CreateReport& report) {
    std::vector<CompressorInput> files;
    uint64_t total = 0;
    for (const InputItem& item : items) {
        if (item.st.folder) continue;
        files.push_back({item.path, item.st.size});
        total += item.st.size;
    }
    buildCrc32Table();  // the cipher's key update uses it
    SpillStore spill(scratch_beside);
    EntryCompressor compressor(files, o.level, o.jobs ? o.jobs : processorCount(), spill);
    report.begin(files.size(), total);
    uint64_t files_done = 0;
    std::string current;
    auto tick = [&] { report.progress(files_done, compressor.bytesDone(), current); };
    AesZipCipher aes;
    EntryData out{writer.sink(), o.has_password, o.aes_strength ? &aes : nullptr, {}};
    for (size_t i = 0; i < items.size(); i++) {
        const InputItem& item = items[i];
        ZipEntry e;
        e.name = item.name;
        e.zip64 = form.zip64[i];
        // Names beyond ASCII are marked as UTF-8, as current ZIP tools do;
        // Windows would otherwise read them in its ANSI code page.
        if (!isAscii(e.name)) {
            if (isUtf8Text(e.name))
                e.flags |= FLAG_UTF8_NAME;
            else
                report.warning("the name " + e.name + " (from " + item.path +
                               ") is not UTF-8; it is stored without the UTF-8 flag, so Windows reads it in its own "
                               "ANSI code page");
        }
        e.version_made_by = (3 << 8) | 20;  // Unix attributes in the high half
        entryDateTime(times, item.st.mtime, &e.date, &e.time);
        bool folder = item.name.back() == '/';
        uint32_t mode = archiveMode(item.st.unix_mode);
        e.external_attributes = (mode << 16) | (folder ? 0x10 : 0x20) | ((mode & 0200) ? 0 : 0x01);
        if (folder) {
            writer.beginEntry(e, {});
            writer.endEntry();
            report.stored(e.name, "folder", 0, 0, false);
            continue;
        }
        current = item.name;
        tick();
        CompressedFile c;
        compressor.next(&c, tick);
        e.crc = c.crc;
        e.uncompressed_size = item.st.size;
        if (c.deflated) e.method = METHOD_DEFLATE;
        e.version_needed = e.method == METHOD_DEFLATE ? VERSION_DEFLATE : VERSION_STORED;
        if (o.descriptors) e.flags |= FLAG_DESCRIPTOR;
        std::vector<uint8_t> head;
        if (o.has_password && o.aes_strength) {
            // AE-2: the real method in the AES field, no CRC (the code
            // checks the data, and a CRC of the plain text would tell of it).
            e.flags |= FLAG_ENCRYPTED;
            e.version_needed = VERSION_AES;
            e.local_extra.resize(EXTRA_FIELD_HEADER_SIZE + AES_EXTRA_SIZE);
            storeAesField(AesField{AES_VERSION_AE2, o.aes_strength, e.method}, e.local_extra.data());
            e.central_extra = e.local_extra;
            e.method = METHOD_AES;
            e.crc = 0;
            uint32_t salt_size = aesZipSaltSize(o.aes_strength);
            head.resize(salt_size + AES_ZIP_VERIFIER_SIZE);
            aesSalt(o, e.name, head.data(), salt_size);
            storeLe16(head.data() + salt_size, aesZipStart(&aes, (const uint8_t*)o.password.data(),
                                                           o.password.size(), o.aes_strength, head.data()));
        } else if (o.has_password) {
            e.flags |= FLAG_ENCRYPTED;
            e.version_needed = 20;
            head.resize(CRYPT_HEADER_SIZE);
            systemRandomBytes(head.data(), CRYPT_HEADER_SIZE - 1);
            // The byte the reader checks the password by.
            head[CRYPT_HEADER_SIZE - 1] = o.descriptors ? (uint8_t)(e.time >> 8) : (uint8_t)(e.crc >> 24);
            initKeys(o.password.c_str());
            for (uint8_t& b : head) b = encryptByte(b);
        }
        e.compressed_size = c.data_size + head.size() + tailSize(o);
        writer.beginEntry(e, head);
        DataSink put = [&](const uint8_t* bytes, size_t count) { out.put(bytes, count); };
        if (c.in_spill)
            spill.replay(put);
        else if (c.bytes.size() == c.data_size)
            put(c.bytes.data(), c.bytes.size());
        else
            readStoredFile(item.path, item.st.size, c.crc, put);
        if (tailSize(o)) {
            uint8_t code[AES_ZIP_CODE_SIZE];
            aesZipCode(&aes, code);
            writer.sink().data(code, sizeof code);
        }
        writer.endEntry();
        report.stored(e.name, methodWord(e), item.st.size, e.compressed_size, o.has_password);
        files_done++;
        tick();
    }
}

bool wrapArchive(const SourceZip& source, const InputFile& in, const ArchiveForm& form, ZipWriter& writer,
                 CreateReport& report) {
    bool encrypted = false;
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t total = 0, done = 0, entries_done = 0;
    for (const SourceEntry& s : source.entries) total += s.entry.compressed_size;
    report.begin(source.entries.size(), total);
    for (size_t i = 0; i < source.entries.size(); i++) {
        const SourceEntry& s = source.entries[i];
        ZipEntry e = s.entry;
        e.zip64 = form.zip64[i];
        std::vector<uint8_t> head;
        if (e.flags & FLAG_ENCRYPTED || e.method == METHOD_AES) {
            head = in.readAt(s.data_offset, encryptionHeaderSize(e));
            // Folders hold no data to decrypt; the stub never asks for them.
            if (e.name.back() != '/') encrypted = true;
        }
        writer.beginEntry(e, head);
        uint64_t at = s.data_offset + head.size();
        uint64_t left = e.compressed_size - head.size();
        while (left) {
            size_t n = (size_t)std::min<uint64_t>(left, buffer.size());
            in.readAt(at, buffer.data(), n);
            writer.sink().data(buffer.data(), n);
            at += n;
            left -= n;
            done += n;
            report.progress(entries_done, done, e.name);
        }
        writer.endEntry();
        report.stored(e.name, e.name.back() == '/' ? "folder" : methodWord(e), e.uncompressed_size,
                      e.compressed_size, (e.flags & FLAG_ENCRYPTED) != 0);
        done += head.size();
        report.progress(++entries_done, done, e.name);
    }
    return encrypted;
}
