// Writes the seed corpora of the engine-level fuzz targets into
// fuzz/corpus/<target>/: small archives made with the tests' ZIP writer,
// each behind the control bytes its target reads, and small
// self-extractor files for start-up. Run it from the source folder after a
// change to an input layout:
//
//     cmake --build build/fuzz --target make-fuzz-seeds && build/fuzz/bin/make-fuzz-seeds fuzz/corpus
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

std::string root;

void put(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(root + "/" + target);
    std::ofstream(root + "/" + target + "/" + name, std::ios::binary) << bytes;
}

std::string varied(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) c = (char)((seed = seed * 69069u + 1) >> 24);
    return s;
}

// A Deflate entry from a streaming tool with no data at all: its descriptor
// (signed or not) straight after the name.
ZipEntry streamedEntryWithoutData(const std::string& name, bool signed_descriptor) {
    ZipEntry e{name, "", 8};
    e.streamed = true;
    e.payload = "";
    e.compressed_size = 0;
    e.descriptor_signature = signed_descriptor;
    return e;
}

struct Walk {
    uint8_t options = 0, fault = 0, fault_n = 0, offset = 0, total = 0;
    std::string tape, password;
    std::vector<std::string> disks;  // one: the archive itself
};

// The control bytes of fuzz/walk_fuzz.cpp, then the archive.
std::string walkInput(const Walk& w) {
    std::string s;
    s += (char)w.options;
    s += (char)w.fault;
    s += (char)w.fault_n;
    s += (char)w.offset;
    s += (char)w.total;
    s += (char)w.tape.size() + w.tape;
    s += (char)w.password.size() + w.password;
    s += (char)(w.disks.size() - 1);
    for (size_t i = 0; i + 1 < w.disks.size(); i++) s += le16((uint16_t)w.disks[i].size());
    for (const auto& d : w.disks) s += d;
    return s;
}

void walkSeeds() {
    ZipEntry secret{"secret.txt", "the secret text\n", 8};
    secret.password = "pw";
    ZipEntry streamed{"streamed.txt", varied(600, 3), 8};
    streamed.flags = 8;
    ZipEntry secret_streamed{"sub/ss.bin", varied(300, 4)};
    secret_streamed.password = "pw";
    secret_streamed.flags = 8;
    secret_streamed.dos_time = 0x8C21;

    std::string basic = makeZip({{"a.txt", "hello\n"}, {"dir/"}, {"dir/b.txt", "in a folder\n"}});
    std::string deflated = makeZip({{"text.txt", std::string(3000, 'a') + "end", 8}, {"noise.bin", varied(5000, 1), 8}});
    std::string encrypted = makeZip({secret, secret_streamed, {"plain.txt", "plain"}});
    std::string descriptors = makeZip({streamed, {"after.txt", "after"}});
    std::string duplicates = makeZip({{"same.txt", "one"}, {"same.txt", "two"}, {"same.txt", "three"}});
    std::string hostile = makeZip({{"ok.txt", "ok"}, {"../evil.txt", "evil"}});
    std::string stub = "MZ" + varied(98, 2);

    Walk w;
    w.disks = {basic};
    put("walk", "stored", walkInput(w));
    w.disks = {deflated};
    w.options = 0x08;
    w.total = 13;
    put("walk", "deflated", walkInput(w));
    w = Walk();
    w.options = 0x40;
    w.password = "pw";
    w.disks = {encrypted};
    put("walk", "encrypted", walkInput(w));
    w.password = "wrong";
    put("walk", "wrong_password", walkInput(w));

    // AES entries: each strength, AE-1 and AE-2, stored and deflated, one
    // streamed (its sizes from the central directory: control bit 5), beside
    // traditional and plain ones; and cut into disks.
    std::vector<ZipEntry> aes_entries = {
        {"aes/a128.txt", std::string(700, 'a') + "end", 8},
        {"aes/a192.bin", varied(900, 9)},
        {"aes/a256.txt", varied(2500, 10), 8},
        {"aes/streamed.txt", varied(1200, 11), 8},
    };
    for (size_t i = 0; i < aes_entries.size(); i++) {
        aes_entries[i].password = "pw";
        aes_entries[i].aes_strength = (uint8_t)(i % 3 + 1);
        aes_entries[i].aes_version = (uint16_t)(i % 2 + 1);
    }
    aes_entries[3].streamed = true;
    aes_entries.push_back(secret);
    aes_entries.push_back({"plain.txt", "plain"});
    ZipWriter aes_writer;
    for (const auto& e : aes_entries) aes_writer.add(e);
    aes_writer.finish();
    w = Walk();
    w.options = 0x40;
    w.fault = 0x20;
    w.password = "pw";
    w.disks = {aes_writer.bytes()};
    put("walk", "aes", walkInput(w));
    w.password = "wrong";
    put("walk", "aes_wrong_password", walkInput(w));
    // The same to be sealed by the harness: each AES entry holds its plain
    // data between a salt and a verifier and code of any value, which the
    // harness encrypts and makes right, so mutations of the data reach the
    // decoder.
    ZipWriter sealed_writer;
    for (ZipEntry e : aes_entries) {
        if (e.aes_strength) {
            std::string body = e.method == 8 ? deflateRaw(e.data) : e.data;
            e.payload = std::string(4 + 4 * e.aes_strength, 's') + "vv" + body + std::string(10, 'c');
            e.compressed_size = (uint32_t)e.payload->size();
            e.streamed = false;
        }
        sealed_writer.add(e);
    }
    sealed_writer.finish();
    w.fault = 0x20 | 0x10;
    w.password = "pw";
    w.disks = {sealed_writer.bytes()};
    put("walk", "aes_sealed", walkInput(w));
    w = Walk();
    w.options = 0x40 | 0x10;  // spanned, ".ZIP" names
    w.password = "pw";
    w.disks = aes_writer.split(2500);
    if (w.disks.size() <= 4) put("walk", "aes_spanned", walkInput(w));
    w = Walk();
    w.disks = {descriptors};
    w.options = 0x80 | 5;  // D:/out/sub, meter shown
    put("walk", "descriptors", walkInput(w));
    w = Walk();
    w.disks = {duplicates};
    w.tape = std::string("\x01\x00\x02", 3);  // No, Yes, Cancel
    put("walk", "overwrite_answers", walkInput(w));
    w = Walk();
    w.disks = {hostile};
    w.options = 3;  // the current folder
    put("walk", "traversal", walkInput(w));
    w = Walk();
    w.disks = {stub + basic};
    w.offset = (uint8_t)stub.size();
    w.options = 2;  // a network folder
    put("walk", "behind_stub", walkInput(w));
    w = Walk();
    w.disks = {deflated};
    w.fault = 0x80 | 0x40 | 2;  // the third read comes up short
    w.fault_n = 2;
    put("walk", "short_read", walkInput(w));
    w.fault = 0x80 | 3;  // the first write fails
    w.fault_n = 0;
    put("walk", "failed_write", walkInput(w));
    w = Walk();
    w.disks = {signature(5, 6) + std::string(18, '\0')};
    put("walk", "empty", walkInput(w));

    // Entries from streaming tools: sizes only in the descriptor, with and
    // without its signature, stored ones found through the central
    // directory (control bit: the end record is known) or empty.
    ZipEntry s_signed{"s/signed.bin", varied(3000, 8), 8};
    s_signed.streamed = true;
    ZipEntry s_unsigned{"s/unsigned.txt", std::string(2000, 'u') + "end", 8};
    s_unsigned.streamed = true;
    s_unsigned.descriptor_signature = false;
    ZipEntry s_secret{"s/secret.txt", varied(500, 9), 8};
    s_secret.streamed = true;
    s_secret.password = "pw";
    ZipEntry s_stored{"s/stored.txt", "stored and streamed", 0};
    s_stored.streamed = true;
    ZipEntry s_empty{"s/empty.txt", "", 0};
    s_empty.streamed = true;
    s_empty.descriptor_signature = false;
    ZipEntry s_folder{"s/folder/", "", 8};
    s_folder.streamed = true;
    w = Walk();
    w.options = 0x40;
    w.password = "pw";
    w.disks = {makeZip({s_signed, s_unsigned, s_secret, s_empty, s_folder, {"after.txt", "after"}})};
    put("walk", "streamed", walkInput(w));
    w.fault = 0x20;  // the end record is known
    w.disks = {makeZip({s_stored, s_signed, {"after.txt", "after"}})};
    put("walk", "streamed_central", walkInput(w));
    w = Walk();
    w.options = 0x10 | 0x40;
    w.password = "pw";
    {
        ZipWriter streamed_set;
        for (const ZipEntry& e : {s_signed, s_unsigned, s_secret, s_empty}) streamed_set.add(e);
        streamed_set.finish();
        w.disks = streamed_set.split(1100);
        if (w.disks.size() > 4) w.disks.resize(4);
    }
    put("walk", "streamed_spanned", walkInput(w));

    // Descriptors that must not fail an entry: a complete local header with
    // a descriptor that disagrees with it, and Deflate entries with no data
    // at all, the descriptor straight after the name.
    ZipEntry d_lying{"d/lying.txt", "a complete header", 8};
    d_lying.flags = 8;
    d_lying.descriptor = signature(7, 8) + le32(1) + le32(2) + le32(3);
    ZipEntry d_nodata = streamedEntryWithoutData("d/nodata.txt", true);
    ZipEntry d_nodata_folder = streamedEntryWithoutData("d/nodata/", false);
    w = Walk();
    w.disks = {makeZip({d_lying, d_nodata, d_nodata_folder, {"./"}, {"after.txt", "after"}})};
    put("walk", "descriptor_edges", walkInput(w));
    w.options = 0x10;
    {
        ZipWriter edges_set;
        for (const ZipEntry& e : {d_lying, d_nodata, d_nodata_folder}) edges_set.add(e);
        edges_set.finish();
        w.disks = edges_set.split(120);
        if (w.disks.size() > 4) w.disks.resize(4);
    }
    put("walk", "descriptor_edges_spanned", walkInput(w));

    // Names with the UTF-8 flag (and bytes that are no UTF-8 under it), and
    // names that Windows writes its own way.
    auto utf8 = [](const std::string& name, const std::string& data) {
        ZipEntry e{name, data};
        e.flags = 0x800;
        return e;
    };
    w = Walk();
    w.disks = {makeZip({utf8("caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt", "utf8"), utf8("bad\xFF\xC3.txt", "bad"),
                        utf8("\xC3\xA9/", ""), {"caf\xE9.txt", "ansi"}, utf8("\xC3\xA9/../../x", "out")})};
    put("walk", "utf8_names", walkInput(w));
    w.disks = {makeZip({{"notes.", "n"}, {"notes", "again"}, {"draft ", "d"}, {"./dot.txt", "d"}, {"dir. /x.txt", "x"},
                        {"./"}, {"CON.", "dev"}, {"...", "dots"}, {"COM\xB9.txt", "superscript"},
                        utf8("lpt\xC2\xB3", "superscript")})};
    w.tape = std::string("\x01\x00", 2);  // No, then Yes
    put("walk", "windows_names", walkInput(w));

    // Names in UTF-8 without the flag, and Unicode Path fields: one made for
    // the stored name, one for another, one cut short by the extra's end.
    auto unicodePath = [](const std::string& stored, const std::string& name, const std::string& data) {
        std::string body = "\x01" + le32((uint32_t)crc32(0L, (const Bytef*)stored.data(), (uInt)stored.size())) + name;
        ZipEntry e{stored, data};
        e.extra = le16(0x5455) + le16(1) + "\x01" + le16(0x7075) + le16((uint16_t)body.size()) + body;
        return e;
    };
    ZipEntry stale = unicodePath("caf\x82.txt", "renamed.txt", "stale");
    stale.extra[11] ^= 1;
    ZipEntry cut = unicodePath("cut\x82.txt", "cut.txt", "cut");
    cut.extra.resize(cut.extra.size() - 2);
    w = Walk();
    w.disks = {makeZip({{"\xC3\x96lf\xC3\xA4sser/\xE8\xA1\xA8.txt", "unflagged"}, {"U\xCC\x88" "ber.txt", "nfd"},
                        unicodePath("\x99lf_.txt", "\xC3\x96lf\xE2\x82\xAC.txt", "field"), stale, cut,
                        unicodePath("x.txt", "../x.txt", "out")})};
    put("walk", "names_from_tools", walkInput(w));

    ZipWriter set;
    set.add({"one.txt", varied(700, 5)});
    set.add({"two.txt", varied(900, 6), 8});
    set.add(secret);
    set.finish();
    w = Walk();
    w.options = 0x10 | 0x40;
    w.password = "pw";
    w.disks = set.split(500);
    if (w.disks.size() > 4) w.disks.resize(4);
    put("walk", "spanned", walkInput(w));
    w.tape = std::string("\x02\x01\x03\x01", 4);  // wrong disk, then the right one; Ignore
    put("walk", "spanned_questions", walkInput(w));
    std::vector<std::string> exe = set.split(800);
    exe[0] = stub + exe[0];
    w = Walk();
    w.options = 0x10 | 0x20 | 0x40;
    w.password = "pw";
    w.offset = (uint8_t)stub.size();
    w.disks = exe;
    if (w.disks.size() > 4) w.disks.resize(4);
    put("walk", "spanned_exe", walkInput(w));
}

std::string le64(uint64_t v) { return le32((uint32_t)v) + le32((uint32_t)(v >> 32)); }

// ZIP64 archives, written by hand: the tests' writer makes classic ones.
struct Zip64Entry {
    std::string name, data;
    uint16_t method = 0;
    // The local header's ZIP64 field: none; both sizes (all ones in the
    // header); only the uncompressed or only the compressed size; both sizes
    // while the header holds the real ones.
    enum Local { NONE, BOTH, UNCOMPRESSED, COMPRESSED, REAL } local = BOTH;
    // Bit 3 with zero sizes and CRC in the local header (and zero sizes in
    // its ZIP64 field); then a descriptor of this many bytes (12 or 20
    // without the signature, 16 or 24 with it) follows the data.
    bool streamed = false;
    int descriptor = 0;
    std::string extra;  // more local extra fields, after the ZIP64 one
    std::string payload_override;  // the bytes stored, when not empty
};

// The entries, a central directory whose sizes and offsets are all in
// ZIP64 fields (after a time field), then the ZIP64 end record, its locator
// and the end record with all ones where the values are.
std::string zip64Archive(const std::vector<Zip64Entry>& entries) {
    std::string out, central;
    for (const Zip64Entry& e : entries) {
        std::string payload = e.payload_override.size() ? e.payload_override
                              : e.method == 8           ? deflateRaw(e.data)
                                                        : e.data;
        uint32_t crc = crcOf(e.data), csize = (uint32_t)payload.size(), usize = (uint32_t)e.data.size();
        uint32_t offset = (uint32_t)out.size();
        uint32_t head_crc = e.streamed ? 0 : crc, head_c = e.streamed ? 0 : csize, head_u = e.streamed ? 0 : usize;
        uint64_t field_c = e.streamed ? 0 : csize, field_u = e.streamed ? 0 : usize;
        std::string extra;
        switch (e.local) {
            case Zip64Entry::NONE: break;
            case Zip64Entry::BOTH:
                head_c = head_u = 0xFFFFFFFF;
                extra = le16(1) + le16(16) + le64(field_u) + le64(field_c);
                break;
            case Zip64Entry::UNCOMPRESSED:
                head_u = 0xFFFFFFFF;
                extra = le16(1) + le16(8) + le64(field_u);
                break;
            case Zip64Entry::COMPRESSED:
                head_c = 0xFFFFFFFF;
                extra = le16(1) + le16(8) + le64(field_c);
                break;
            case Zip64Entry::REAL: extra = le16(1) + le16(16) + le64(usize + 1000) + le64(csize + 1000); break;
        }
        extra += e.extra;
        uint16_t flags = e.streamed ? 8 : 0, method = e.extra.size() ? 99 : e.method;
        out += signature(3, 4) + le16(45) + le16(flags) + le16(method) + le16(0) + le16(0x21) + le32(head_crc) +
               le32(head_c) + le32(head_u) + le16((uint16_t)e.name.size()) + le16((uint16_t)extra.size()) + e.name +
               extra + payload;
        if (e.descriptor) {
            std::string d = e.descriptor % 8 ? "" : signature(7, 8);
            d += le32(crc);
            d += e.descriptor >= 20 ? le64(csize) + le64(usize) : le32(csize) + le32(usize);
            out += d;
        }
        std::string central_extra = le16(0x5455) + le16(5) + "\x01" + le32(0) + le16(1) + le16(24) + le64(usize) +
                                    le64(csize) + le64(offset) + e.extra;
        central += signature(1, 2) + le16(45) + le16(45) + le16(flags) + le16(method) + le16(0) + le16(0x21) +
                   le32(crc) + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le16((uint16_t)e.name.size()) +
                   le16((uint16_t)central_extra.size()) + le16(0) + le16(0) + le16(0) + le32(0) + le32(0xFFFFFFFF) +
                   e.name + central_extra;
    }
    uint64_t central_at = out.size(), end64_at = central_at + central.size();
    out += central;
    out += signature(6, 6) + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) + le64(entries.size()) +
           le64(entries.size()) + le64(central.size()) + le64(central_at);
    out += signature(6, 7) + le32(0) + le64(end64_at) + le32(1);
    out += signature(5, 6) + le16(0) + le16(0) + le16(0xFFFF) + le16(0xFFFF) + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) +
           le16(0);
    return out;
}

// Archives with ZIP64 fields and records: local fields with both sizes,
// one, or the real values; descriptors of 24 and 20 bytes after a ZIP64
// entry and of 16 and 12 despite the field (also one whose uncompressed
// size begins like a record); streamed stored entries whose sizes are in
// the central directory's ZIP64 fields, found through the ZIP64 end record
// (also behind a stub); a walk that meets the ZIP64 end record straight
// after the entries; a sealed AES entry with a ZIP64 field.
void zip64Seeds() {
    Zip64Entry both{"z/both.txt", std::string(900, 'b') + "end"};
    Zip64Entry only_u{"z/only_u.txt", varied(1500, 21) + std::string(600, 'u'), 8};
    only_u.local = Zip64Entry::UNCOMPRESSED;
    Zip64Entry only_c{"z/only_c.bin", varied(700, 22)};
    only_c.local = Zip64Entry::COMPRESSED;
    Zip64Entry real{"z/real.txt", std::string(1200, 'r'), 8};
    real.local = Zip64Entry::REAL;
    Zip64Entry plain{"z/plain.txt", "classic", 0};
    plain.local = Zip64Entry::NONE;
    Walk w;
    w.fault = 0x20;
    w.disks = {zip64Archive({both, only_u, only_c, real, plain})};
    put("walk", "zip64_local", walkInput(w));

    auto streamed = [](const std::string& name, const std::string& data, uint16_t method, int descriptor,
                       Zip64Entry::Local local) {
        Zip64Entry e{name, data, method};
        e.streamed = true;
        e.descriptor = descriptor;
        e.local = local;
        return e;
    };
    w = Walk();
    w.disks = {zip64Archive({
        streamed("d/24.bin", varied(800, 23), 8, 24, Zip64Entry::BOTH),
        streamed("d/20.txt", std::string(1000, '2') + "0", 8, 20, Zip64Entry::BOTH),
        streamed("d/16.txt", std::string(500, '1') + "6", 8, 16, Zip64Entry::BOTH),
        streamed("d/12.bin", varied(300, 24), 8, 12, Zip64Entry::BOTH),
        // 0x4B50 bytes: the wide descriptor's uncompressed size begins "PK".
        streamed("d/pk.txt", std::string(0x4B50, 'k'), 8, 20, Zip64Entry::BOTH),
        streamed("d/classic24.txt", "no field, wide descriptor", 8, 24, Zip64Entry::NONE),
        streamed("d/empty.txt", "", 8, 24, Zip64Entry::BOTH),
        plain,
    })};
    put("walk", "zip64_descriptors", walkInput(w));

    // Stored and streamed: the sizes only in the central directory.
    w = Walk();
    w.fault = 0x20;
    std::string central_sized = zip64Archive({
        streamed("c/stored24.txt", "stored, streamed, ZIP64", 0, 24, Zip64Entry::BOTH),
        streamed("c/stored16.bin", varied(400, 25), 0, 16, Zip64Entry::NONE),
        streamed("c/deflated.txt", std::string(700, 'c'), 8, 24, Zip64Entry::BOTH),
        plain,
    });
    w.disks = {central_sized};
    put("walk", "zip64_streamed_central", walkInput(w));
    std::string stub = "MZ" + varied(60, 26);
    w.disks = {stub + central_sized};
    w.offset = (uint8_t)stub.size();
    put("walk", "zip64_streamed_central_behind_stub", walkInput(w));

    // The ZIP64 end record straight after the entries: the walk ends there.
    std::string no_central = zip64Archive({both, plain});
    std::string locals = zip64Archive({both});
    locals.resize(locals.find(signature(1, 2)));
    w = Walk();
    w.disks = {locals + no_central.substr(no_central.find(signature(6, 6)))};
    put("walk", "zip64_end_after_entries", walkInput(w));

    // A sealed AES entry (AES-256, AE-1, Deflate) whose sizes are in its
    // ZIP64 field.
    Zip64Entry aes{"z/aes.txt", std::string(800, 'a') + "end"};
    aes.payload_override = std::string(16, 's') + "vv" + deflateRaw(aes.data) + std::string(10, 'c');
    aes.extra = le16(0x9901) + le16(7) + le16(1) + "AE" + '\x03' + le16(8);
    w = Walk();
    w.options = 0x40;
    w.fault = 0x20 | 0x10;
    w.password = "pw";
    w.disks = {zip64Archive({aes, plain})};
    put("walk", "zip64_aes_sealed", walkInput(w));
}

// A small self-extractor: DOS header, PE headers, the record, the header
// block and an archive; the CRC is made as the creator makes it.
std::string selfExtractor(uint32_t flags, bool crc, bool header_block = true, uint16_t complete = 1,
                          uint32_t entry_point = 0x1000, const std::string& records = "") {
    std::string file(64, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    file.replace(60, 4, le32(64));
    std::string pe(248, '\0');
    pe.replace(0, 4, std::string("PE\0\0", 4));
    pe.replace(40, 4, le32(0x1000));
    file += pe;
    size_t record_at = file.size();
    file += std::string(58, '\0');
    std::string block = std::string("D:\\out") + '\0' + '\0' + "Welcome." + '\0' + "Caption" + '\0' +
                        "About this archive." + '\0' + records;
    uint32_t header_offset = (uint32_t)file.size();
    if (header_block) file += block;
    uint32_t archive_offset = (uint32_t)file.size();
    std::string zip = makeZip({{"readme.txt", "Read me.\n"}, {"data/"}, {"data/n.bin", varied(2000, 7), 8}});
    file += zip;
    uint32_t eocd = archive_offset + (uint32_t)zip.rfind(signature(5, 6));

    std::string record = std::string("QZD\x01sfx\x02", 8) + le32(0) + le32(archive_offset) +
                         le32(header_block ? header_offset : 0) + le32(eocd) + le32(2009) + le32(flags) +
                         std::string(10, '\0') + le16(complete) + std::string(10, '\0') + le32(entry_point);
    file.replace(record_at, 58, record);
    if (crc) {
        uint32_t start = (flags & 0x800) ? 64 + 248 : 0;
        uint32_t value = (uint32_t)crc32(0L, (const Bytef*)file.data() + start, archive_offset - start);
        file.replace(record_at + 8, 4, le32(value));
    }
    return file;
}

// Raw Deflate of data, as the creator packs the publisher's texts.
std::string rawDeflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string extensionRecord(uint8_t tag, const std::string& data) {
    return std::string(1, (char)tag) + le16((uint16_t)data.size()) + data;
}

// The records of a self-extractor made with --texts: UTF-8 texts, a
// message table (52 texts and a stand-in template) and a password prompt.
std::string publisherTextRecords() {
    std::string texts;
    for (int id = 0; id < 52; id++) texts += "Text " + std::to_string(id) + " \xc3\xa4 %s" + '\0';
    texts += std::string(64, '\x01');
    return extensionRecord(2, "") + extensionRecord(3, rawDeflate(texts)) +
           extensionRecord(4, rawDeflate(std::string(200, '\x02')));
}

void startupSeeds() {
    put("startup", "plain", selfExtractor(0, false));
    put("startup", "stub_crc", selfExtractor(0x2 | 0x10, true));
    put("startup", "crc_after_headers", selfExtractor(0x800 | 0x100, true));
    put("startup", "spanned_exe", selfExtractor(0x1000 | 0x8000, true));
    put("startup", "no_header_block", selfExtractor(0x200, false, false));
    put("startup", "incomplete", selfExtractor(0, false, true, 0));
    put("startup", "other_entry_point", selfExtractor(0, true, true, 1, 0x2000));
    put("startup", "publisher_texts", selfExtractor(0x1000000, true, true, 1, 0x1000, publisherTextRecords()));
}

void textSeeds() {
    const char* lines[] = {
        "\"C:\\Program Files\\setup.exe\" -auto D:\\out",
        "setup.exe  -AUTO \"D:\\my folder\" rest",
        "setup.exe /noauto",
        "\"setup.exe\" -info",
        "setup.exe x-automatic",
        "C:\\dir/sub\\setup.exe -auto",
        "setup -aut",
    };
    int i = 0;
    for (const char* line : lines) {
        put("switches", "line" + std::to_string(i), std::string(1, (char)(i & 3)) + line);
        i++;
    }

    struct {
        int code_page, set;
        std::string values;
    } folders[] = {
        {0, 1, std::string("C:\\TEMP\\") + '\0' + '\0' + "C:\\WINDOWS"},
        {1, 3, std::string("C:\\\x83\x5c\x83\x67") + '\0' + "D:\\temp" + '\0'},
        {2, 4, std::string("") + '\0' + '\0' + "D:\\"},
        {4, 7, std::string("\xa4\x5c") + '\0' + "\xa4\x40\\" + '\0' + "C:\\WIN"},
    };
    i = 0;
    for (const auto& f : folders)
        put("folder_name", "folders" + std::to_string(i++), std::string{(char)f.code_page, (char)f.set} + f.values);

    const char* labels[] = {"PKBACK# 001", "PKBACK#.3", "PKBACK# 65537", "PKBACK#001", "PKBACK# x7",
                            "PKBACK# 0123456789012345678901234567"};
    i = 0;
    for (const char* label : labels) put("disk_label", "label" + std::to_string(i++), std::string(1, '\0') + label);
}

}  // namespace

int main(int argc, char** argv) {
    root = argc > 1 ? argv[1] : "fuzz/corpus";
    walkSeeds();
    zip64Seeds();
    startupSeeds();
    textSeeds();
    return 0;
}
