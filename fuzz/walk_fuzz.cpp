// libFuzzer target for one unzip run: runUnzip over an arbitrary archive,
// held in memory, through the fault-injecting platform, with a front end
// that answers every question from the input.
//
// Input layout (all before the archive's bytes):
//   0  options   bits 0-2 unzip folder (table below), 3 overwrite_all,
//                4 spanned, 5 ".EXE" disk names, 6 a password, 7 meter shown
//   1  fault     bit 7 a planned fault, bit 6 short rather than failed,
//                bits 0-2 its kind (open, create, read, write, seek, folder,
//                finish); bit 5: eocd_offset is the last end record
//                signature in the archive (the central directory can be read);
//                bit 4: AES entries sealed (below)
//   2  fault n   the call that meets it (1 + n)
//   3  offset    archive_offset (at most the archive's size)
//   4  total     total_size: 0, or (b << (b % 24))
//   5  L, then L bytes (L % 32): the answer tape
//   .  P, then P bytes (P % 16): the password
//   .  D (D % 4 + 1 disks), then D - 1 little-endian u16 disk sizes
//   .  the archive: the own file, or the bytes the disks are cut from
//
// AES entries: their salts, verifiers and codes are the input's own, so that
// runs reach every refusal; a right verifier and code take the fuzzer long
// to find. Sealed, each local entry of method 99 with a usable AES field
// (its compressed size from the header, or from its ZIP64 field where the
// header holds all ones) has the bytes between its verifier and its code
// encrypted under the password and its own (arbitrary) salt, and its
// verifier and code made right: runs then go on past the cipher into the
// decoder and the rest of the walk with whatever the input holds.
//
// Every run must end with a result that matches what the front end saw,
// leave no file open, report at most one failure and only with one of the
// engine's messages, report every output whose CRC differs from its header,
// and make nothing outside the unzip folder.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "codecs/aes_zip.h"
#include "container/sfx_config.h"
#include "engine/unzip.h"
#include "engine/walk.h"
#include "fuzz/fuzz_support.h"
#include "platform/fake/fake_platform.h"

namespace {

const size_t INPUT_LIMIT = 1 << 16;

const char* const FOLDERS[8] = {
    "D:\\out",  "D:\\out\\", "\\\\srv\\share\\out", "",  // empty: the current folder
    "Q:\\out",  // a drive that is not there
    "D:/out/sub", "out", "D:\\",
};

struct Reader {
    const uint8_t* p;
    size_t left;
    bool take(size_t n, const uint8_t** out) {
        if (n > left) return false;
        *out = p;
        p += n;
        left -= n;
        return true;
    }
    bool byte(uint8_t* b) {
        const uint8_t* at;
        if (!take(1, &at)) return false;
        *b = *at;
        return true;
    }
};

std::vector<std::shared_ptr<const std::string>> disks;
bool exe_names;

// Puts disk n (1-based) into drive A:, or empties the drive for 0.
void insertDisk(int n) {
    memfs::removeFile("A:\\SETUP.ZIP");
    memfs::removeFile("A:\\SETUP.EXE");
    if (n < 1 || n > (int)disks.size()) {
        memfs::setLabel(nullptr);
        return;
    }
    char label[16];
    formatText(label, sizeof label, "PKBACK# %03d", n);
    memfs::setLabel(label);
    memfs::putFile(exe_names ? "A:\\SETUP.EXE" : "A:\\SETUP.ZIP", disks[n - 1]);
}

// Seals the AES entries of archive (see above) as the local headers in a
// row from its start describe them.
void sealAesEntries(std::string& archive, const uint8_t* password, size_t password_size) {
    uint8_t* b = (uint8_t*)&archive[0];
    size_t size = archive.size(), at = archive.find(std::string("PK\x03\x04", 4));
    while (at != std::string::npos && size - at >= LOCAL_HEADER_WITH_SIGNATURE) {
        LocalHeader h;
        decodeLocalHeader(b + at + ZIP_SIGNATURE_SIZE, &h);
        size_t extra = at + LOCAL_HEADER_WITH_SIGNATURE + h.name_length, data = extra + h.extra_length;
        if (data > size) break;
        // Sizes that overflowed the header are in its ZIP64 field, as the
        // walk reads them.
        uint32_t zip64_size;
        const uint8_t* zip64 = findExtraField(b + extra, h.extra_length, EXTRA_ZIP64, &zip64_size);
        takeZip64Values(zip64, zip64_size, zip64_size >= 16, &h.uncompressed_size, &h.compressed_size, nullptr);
        if (h.compressed_size > size - data) break;
        AesField field;
        if (h.method == METHOD_AES && findAesField(b + extra, h.extra_length, &field)) {
            uint32_t salt_size = aesZipSaltSize(field.strength);
            uint32_t head = salt_size + AES_ZIP_VERIFIER_SIZE;
            if (h.compressed_size >= head + AES_ZIP_CODE_SIZE) {
                AesZipCipher cipher;
                uint16_t verifier = aesZipStart(&cipher, password, password_size, field.strength, b + data);
                storeLe16(b + data + salt_size, verifier);
                size_t body = h.compressed_size - head - AES_ZIP_CODE_SIZE;
                aesZipEncrypt(&cipher, b + data + head, body);
                aesZipCode(&cipher, b + data + head + body);
            }
        }
        at = archive.find(std::string("PK\x03\x04", 4), data + h.compressed_size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INPUT_LIMIT) return 0;
    setUpEngine();
    Reader in{data, size};
    uint8_t options, fault, fault_n, offset, total, tape_size, password_size, disk_byte;
    const uint8_t *tape, *password;
    if (!in.byte(&options) || !in.byte(&fault) || !in.byte(&fault_n) || !in.byte(&offset) ||
        !in.byte(&total) || !in.byte(&tape_size) || !in.take(tape_size % 32, &tape) ||
        !in.byte(&password_size) || !in.take(password_size % 16, &password) || !in.byte(&disk_byte))
        return 0;
    int disk_count = disk_byte % 4 + 1;
    std::vector<size_t> cuts;
    for (int i = 1; i < disk_count; i++) {
        const uint8_t* b;
        if (!in.take(2, &b)) return 0;
        cuts.push_back(b[0] | (b[1] << 8));
    }
    std::string archive((const char*)in.p, in.left);
    if ((fault & 0x10) && (options & 0x40)) sealAesEntries(archive, password, password_size % 16);

    resetEngine();
    bool spanned = (options & 0x10) != 0;
    exe_names = (options & 0x20) != 0;
    textCopy(session.unzip_folder, UNZIP_FOLDER_SIZE, FOLDERS[options & 7]);
    session.overwrite_all = (options & 0x08) != 0;
    session.meter_visible = (options & 0x80) != 0;
    if (options & 0x40) {
        session.password = (char*)calloc(1, password_size % 16 + 1);
        memcpy(session.password, password, password_size % 16);
    }
    sfx_config.archive_offset = offset < archive.size() ? offset : (uint32_t)archive.size();
    sfx_config.total_size = total ? (uint32_t)total << (total % 24) : 0;
    if (fault & 0x20) {
        size_t end = archive.rfind(std::string("PK\x05\x06", 4));
        if (end != std::string::npos) sfx_config.eocd_offset = (uint32_t)end;
    }
    memfs::guardFolder(session.unzip_folder);

    disks.clear();
    if (spanned) {
        session.spanned = true;
        session.span_exe_names = exe_names;
        textCopy(own_path, sizeof own_path, "A:\\SETUP.EXE");
        size_t at = 0;
        for (int i = 0; i < disk_count; i++) {
            size_t n = i + 1 < disk_count ? cuts[i] : archive.size();
            if (n > archive.size() - at) n = archive.size() - at;
            disks.push_back(std::make_shared<const std::string>(archive.substr(at, n)));
            at += n;
        }
        insertDisk(1);
        fuzz_ui.start(tape, tape_size % 32, disk_count, insertDisk);
    } else {
        textCopy(own_path, sizeof own_path, "C:\\SFX\\SETUP.EXE");
        memfs::putFile(own_path, std::make_shared<const std::string>(archive));
        session.archive_file = platform.openRead(own_path, PLAT_OPEN_DENY_WRITE);
        fuzz_ui.start(tape, tape_size % 32, 0, nullptr);
    }

    fake::install();
    if (fault & 0x80)
        fake::failNth((fake::Kind)((fault & 7) % fake::KIND_COUNT), 1u + fault_n,
                      (fault & 0x40) ? fake::SHORT : fake::FAIL);
    int rc = runUnzip();
    fake::uninstall();
    fuzz_ui.finish(rc);
    tidyEngine();
    return 0;
}
