// vsfx create: a copy of the stub, one new last section `_vornak_` holding
// the header block and a ZIP archive, and the record filled in.
//
// A single file, front to back:
//   the stub | zeros to the file alignment | header block | archive | zeros
//   to the file alignment (the section's raw data ends there)
// with every offset inside the archive a file offset. The end record's
// comment length counts those last zeros, so that ZIP readers see them as
// part of the archive rather than as stray bytes after it.
//
// A spanned set (--span-dir) is a folder per disk, DIR/disk1, DIR/disk2, ...
// each with a ".windows-label" file ("PKBACK# 001", ...) and one piece of
// the archive. Offsets in the central directory and end record count from
// the start of their disk's file, with the disk numbers of the ZIP format;
// the first piece starts with the spanning signature 50 4B 07 08. The stub
// rereads disk 1 by its own name with the extension ".EXE" for the header
// block, and then reads the pieces by that name with ".ZIP" or ".EXE":
// - With ".ZIP" names, disk 1 holds OUT (stub, header block, zeros to the
//   file alignment; archive_offset is the end of the header block and nothing
//   of the archive follows it) and OUT's name with ".ZIP", the first piece.
//   Later disks hold the ".ZIP" pieces. The disk size bounds both files of
//   disk 1 together.
// - With ".EXE" names (--span-exe-names), OUT is the first piece itself: the
//   archive starts at archive_offset, right after the header block, and the
//   file ends where the piece does, so that the walk meets the end of the
//   disk there. The section's raw data covers the header block and the piece
//   up to the last whole file-alignment unit; the rest of the piece follows
//   it unmapped. Later disks hold pieces named like OUT.
// Either way eocd_offset is 0: the end record lies on the last disk, and
// the stub makes no end-record test for a spanned set.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "codecs/crc32.h"
#include "codecs/crypt.h"
#include "codecs/utf8.h"
#include "container/sfx_config.h"
#include "tools/vsfx/archive_limits.h"
#include "tools/vsfx/commands.h"
#include "tools/vsfx/create_report.h"
#include "tools/vsfx/entry_compressor.h"
#include "tools/vsfx/file_io.h"
#include "tools/vsfx/host_fs.h"
#include "tools/vsfx/inputs.h"
#include "tools/vsfx/pe_image.h"
#include "tools/vsfx/pe_resources.h"
#include "tools/vsfx/reproducible.h"
#include "tools/vsfx/sfx_image.h"
#include "tools/vsfx/source_zip.h"
#include "tools/vsfx/threads.h"
#include "tools/vsfx/zip_format.h"
#include "tools/vsfx/zip_writer.h"
#include "ui/dialog_steps.h"

namespace {

const char usage_text[] =
    "usage: vsfx create -o OUT.exe [options] INPUT...\n"
    "       vsfx create -o OUT.exe [options] --from-zip ARCHIVE.zip\n"
    "Makes a self-extractor. Each INPUT file is stored under its own name; each\n"
    "folder contributes its contents, with names relative to it.\n"
    "\n"
    "  -o, --output FILE     the self-extractor to write\n"
    "  --stub FILE           the stub (default: vsfx-stub-x86.exe beside vsfx, else\n"
    "                        the installed one in ../share/vsfx)\n"
    "  --from-zip ZIP        wrap an existing archive: entry data is copied byte for\n"
    "                        byte (never recompressed or decrypted); local headers,\n"
    "                        descriptors, central directory and end record are\n"
    "                        written anew from its central directory, with file\n"
    "                        offsets (README: \"What --from-zip rewrites\")\n"
    "  --level N             0 stores, 1..12 Deflate levels (default 6)\n"
    "  --descriptors         write a data descriptor after each entry\n"
    "  --jobs N              compress on N threads (default: one per processor);\n"
    "                        the output is the same for every N\n"
    "  --password PW         encrypt every file with the traditional ZIP cipher\n"
    "  --password-file FILE  the same, with the first line of FILE as the password\n"
    "                        (- reads standard input); it stays out of the process list\n"
    "\n"
    "  --folder TEXT         the folder the dialog proposes\n"
    "  --message TEXT        a message shown at start-up\n"
    "  --caption TEXT        the caption of that message (and of a custom title)\n"
    "  --info TEXT           the text shown by the -info switch\n"
    "  --buttons yesno|okcancel  two buttons on the start-up message\n"
    "  --overwrite           overwrite without asking, by default\n"
    "  --auto                unzip at once and close\n"
    "  --custom-title        the dialog's title is the caption\n"
    "\n"
    "  --icon FILE.ico       the program icon, every size and colour depth of the file\n"
    "  --version-info KEY=VALUE  a version string (ProductName, FileDescription,\n"
    "                        CompanyName, FileVersion, ProductVersion, LegalCopyright,\n"
    "                        LegalTrademarks, Comments, InternalName, OriginalFilename,\n"
    "                        PrivateBuild, SpecialBuild); repeatable; an empty VALUE\n"
    "                        removes the string\n"
    "\n"
    "  --crc-whole           the stub CRC covers the executable headers too\n"
    "                        (signing the file afterwards then breaks it)\n"
    "  --no-crc              no stub CRC test\n"
    "\n"
    "  --span-size BYTES     spread the archive over disks of this size\n"
    "  --span-dir DIR        the disks: DIR/disk1, DIR/disk2, ... (must be empty)\n"
    "  --span-exe-names      name the pieces like the executable, not .ZIP\n"
    "\n"
    "  -q, --quiet           print nothing but errors\n"
    "  -v, --verbose         list each entry as it is stored: method, sizes, name\n"
    "On a terminal a progress line is drawn on standard error; nothing of it goes\n"
    "to a pipe or a file. With SOURCE_DATE_EPOCH set, file times after it are taken\n"
    "as it and times are written in UTC, so that the output is reproducible.\n"
    "\n"
    "For test fixtures: --incomplete (complete = 0), --raw-flags N (flags = N).\n";

const char* const section_name = "_vornak_";
const uint32_t section_characteristics = 0xE2000040;  // data, discardable, execute, read, write

struct Options {
    std::string output;
    std::string stub;
    std::string from_zip;
    std::vector<std::string> inputs;
    int level = 6;
    unsigned jobs = 0;  // 0: one per processor
    Verbosity verbosity = Verbosity::normal;
    bool descriptors = false;
    bool has_password = false;
    std::string password;
    HeaderTexts texts;
    bool has_caption = false;
    uint32_t flags = SFX_CRC_AFTER_HEADERS;
    bool no_crc = false;
    bool incomplete = false;
    bool has_raw_flags = false;
    uint32_t raw_flags = 0;
    uint64_t span_size = 0;
    std::string span_dir;
    bool span_exe_names = false;
    PublisherResources resources;
};

uint64_t parseNumber(const std::string& option, const std::string& text, uint64_t max) {
    errno = 0;
    char* end = nullptr;
    unsigned long long value = strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || text[0] == '-' || value > max)
        fail(option + " wants a number up to " + std::to_string(max) + ", not '" + text + "'");
    return value;
}

// The first line of the file, without its line end.
std::string readPasswordFile(const std::string& path) {
    std::string text;
    if (path == "-") {
        int c;
        while ((c = getchar()) != EOF && c != '\n') text += (char)c;
    } else {
        std::vector<uint8_t> bytes = readWholeFile(path);
        text.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), (uint8_t)'\n'));
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// A password the stub's prompt could not take would lock the files in for
// good: the prompt keeps PASSWORD_MAX characters and no control characters.
void checkPassword(const std::string& password) {
    if (password.empty()) fail("the password is empty");
    if (password.size() > (size_t)PASSWORD_MAX)
        fail("the password is " + std::to_string(password.size()) + " bytes long; the stub's prompt takes at most " +
             std::to_string(PASSWORD_MAX));
    for (unsigned char c : password)
        if (c < 0x20 || c == 0x7F) fail("the password holds a control character, which the stub's prompt cannot take");
}

// Returns false when only help was asked for.
bool parseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                has_value = true;
            }
        }
        auto next = [&]() -> std::string {
            if (has_value) return value;
            if (i + 1 >= argc) fail(arg + " wants a value");
            return argv[++i];
        };
        auto flag = [&]() {
            if (has_value) fail(arg + " takes no value");
        };
        if (arg == "-h" || arg == "--help") {
            fputs(usage_text, stdout);
            return false;
        } else if (arg == "-o" || arg == "--output") {
            o->output = next();
        } else if (arg == "--stub") {
            o->stub = next();
        } else if (arg == "--from-zip") {
            o->from_zip = next();
        } else if (arg == "--level") {
            o->level = (int)parseNumber(arg, next(), 12);
        } else if (arg == "--jobs") {
            o->jobs = (unsigned)parseNumber(arg, next(), 1024);
            if (!o->jobs) fail("--jobs wants a number from 1 to 1024, not 0");
        } else if (arg == "-q" || arg == "--quiet" || arg == "-v" || arg == "--verbose") {
            flag();
            Verbosity v = (arg == "-q" || arg == "--quiet") ? Verbosity::quiet : Verbosity::verbose;
            if (o->verbosity != Verbosity::normal && o->verbosity != v)
                fail("--quiet and --verbose contradict each other");
            o->verbosity = v;
        } else if (arg == "--descriptors") {
            flag();
            o->descriptors = true;
        } else if (arg == "--password" || arg == "--password-file") {
            if (o->has_password) fail("give the password once, with --password or --password-file");
            o->password = arg == "--password" ? next() : readPasswordFile(next());
            o->has_password = true;
        } else if (arg == "--folder") {
            o->texts.folder = next();
        } else if (arg == "--message") {
            o->texts.message = next();
        } else if (arg == "--caption") {
            o->texts.caption = next();
            o->has_caption = true;
        } else if (arg == "--info") {
            o->texts.info = next();
        } else if (arg == "--buttons") {
            std::string b = next();
            if (b == "yesno")
                o->flags |= SFX_MSG_BUTTONS;
            else if (b == "okcancel")
                o->flags |= SFX_MSG_BUTTONS | SFX_MSG_OKCANCEL;
            else
                fail("--buttons wants yesno or okcancel, not '" + b + "'");
        } else if (arg == "--overwrite") {
            flag();
            o->flags |= SFX_OVERWRITE_DEFAULT;
        } else if (arg == "--auto") {
            flag();
            o->flags |= SFX_AUTO;
        } else if (arg == "--custom-title") {
            flag();
            o->flags |= SFX_CUSTOM_TITLE;
        } else if (arg == "--crc-whole") {
            flag();
            o->flags &= ~(uint32_t)SFX_CRC_AFTER_HEADERS;
        } else if (arg == "--no-crc") {
            flag();
            o->no_crc = true;
        } else if (arg == "--span-size") {
            o->span_size = parseNumber(arg, next(), 0xFFFFFFFFull);
        } else if (arg == "--span-dir") {
            o->span_dir = next();
        } else if (arg == "--span-exe-names") {
            flag();
            o->span_exe_names = true;
        } else if (arg == "--icon") {
            o->resources.icon_path = next();
        } else if (arg == "--version-info") {
            o->resources.version_strings.push_back(parseVersionArgument(next()));
        } else if (arg == "--incomplete") {
            flag();
            o->incomplete = true;
        } else if (arg == "--raw-flags") {
            o->raw_flags = (uint32_t)parseNumber(arg, next(), 0xFFFFFFFFull);
            o->has_raw_flags = true;
        } else if (arg == "--") {
            for (i++; i < argc; i++) o->inputs.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option " + arg + " (see vsfx create --help)");
        } else {
            o->inputs.push_back(arg);
        }
    }
    if (o->output.empty()) fail("no output given (-o OUT.exe)");
    if (o->from_zip.empty() == o->inputs.empty())
        fail(o->from_zip.empty() ? "nothing to put in the archive: name files or folders, or --from-zip"
                                 : "--from-zip takes no other inputs");
    if (!o->from_zip.empty() && o->has_password)
        fail("--password cannot encrypt a wrapped archive; encrypt it when making the ZIP");
    if (o->has_password) checkPassword(o->password);
    if (o->no_crc && !(o->flags & SFX_CRC_AFTER_HEADERS))
        fail("--no-crc and --crc-whole contradict each other");
    if ((o->span_size != 0) != !o->span_dir.empty()) fail("--span-size and --span-dir go together");
    if (o->span_exe_names && o->span_dir.empty()) fail("--span-exe-names needs --span-size and --span-dir");
    if (o->has_caption) o->flags |= SFX_HAS_CAPTION;
    return true;
}

// --- Entries ------------------------------------------------------------------

bool isAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool isUtf8(const std::string& text) {
    const uint8_t* p = (const uint8_t*)text.data();
    const uint8_t* end = p + text.size();
    while (p < end) {
        unsigned length;
        if (utf8Decode(p, end, &length) == UTF8_INVALID) return false;
        p += length;
    }
    return true;
}

uint8_t encryptByte(uint8_t plain) {
    uint8_t c = (uint8_t)(plain ^ decryptByte());
    updateKeys(plain);
    return c;
}

// Encrypts on the way to the archive when there is a password.
struct EntryData {
    ArchiveSink& sink;
    bool encrypt;
    std::vector<uint8_t> buffer;

    void put(const uint8_t* bytes, size_t count) {
        if (!encrypt) {
            sink.data(bytes, count);
            return;
        }
        buffer.assign(bytes, bytes + count);
        for (uint8_t& b : buffer) b = encryptByte(b);
        sink.data(buffer.data(), count);
    }
};

const char* methodWord(uint16_t method) { return method == ZIP_METHOD_DEFLATE ? "deflated" : "stored"; }

// The entries in name order. Files are compressed by an EntryCompressor on
// o.jobs threads; the headers, the encryption and every write happen here,
// in order, so the bytes do not depend on the threads. scratch_beside: the
// output, beside which a large file's compressed data may wait.
void writeInputs(const Options& o, const std::vector<InputItem>& items, const TimePolicy& times,
                 const std::string& scratch_beside, ZipWriter& writer, CreateReport& report) {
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
    EntryData out{writer.sink(), o.has_password, {}};
    for (const InputItem& item : items) {
        ZipEntry e;
        e.name = item.name;
        // Names beyond ASCII are marked as UTF-8, as current ZIP tools do;
        // Windows would otherwise read them in its ANSI code page.
        if (!isAscii(e.name)) {
            if (isUtf8(e.name))
                e.flags |= ZIP_FLAG_UTF8;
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
        e.uncompressed_size = (uint32_t)item.st.size;
        if (c.deflated) e.method = ZIP_METHOD_DEFLATE;
        e.version_needed = e.method == ZIP_METHOD_DEFLATE ? 20 : 10;
        if (o.descriptors) e.flags |= ZIP_FLAG_DESCRIPTOR;
        std::vector<uint8_t> head;
        if (o.has_password) {
            e.flags |= ZIP_FLAG_ENCRYPTED;
            e.version_needed = 20;
            head.resize(ZIP_CRYPT_HEADER_SIZE);
            systemRandomBytes(head.data(), ZIP_CRYPT_HEADER_SIZE - 1);
            // The byte the reader checks the password by.
            head[ZIP_CRYPT_HEADER_SIZE - 1] = o.descriptors ? (uint8_t)(e.time >> 8) : (uint8_t)(e.crc >> 24);
            initKeys(o.password.c_str());
            for (uint8_t& b : head) b = encryptByte(b);
        }
        if (c.data_size + head.size() >= 0xFFFFFFFFull)
            fail(item.path + " is too large for an archive without ZIP64");
        e.compressed_size = (uint32_t)(c.data_size + head.size());
        writer.beginEntry(e, head);
        DataSink put = [&](const uint8_t* bytes, size_t count) { out.put(bytes, count); };
        if (c.in_spill)
            spill.replay(put);
        else if (c.bytes.size() == c.data_size)
            put(c.bytes.data(), c.bytes.size());
        else
            readStoredFile(item.path, item.st.size, c.crc, put);
        writer.endEntry();
        report.stored(e.name, methodWord(e.method), item.st.size, e.compressed_size, o.has_password);
        files_done++;
        tick();
    }
}

// Copies every entry of the source archive, its data byte for byte. The
// local headers are written from the central directory, with the CRC and
// sizes also where bit 3 left them zero (older stubs read local headers
// only); descriptors are written in their 16-byte form.
bool wrapArchive(const SourceZip& source, const InputFile& in, ZipWriter& writer, CreateReport& report) {
    bool encrypted = false;
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t total = 0, done = 0, entries_done = 0;
    for (const SourceEntry& s : source.entries) total += s.entry.compressed_size;
    report.begin(source.entries.size(), total);
    for (const SourceEntry& s : source.entries) {
        const ZipEntry& e = s.entry;
        std::vector<uint8_t> head;
        if (e.flags & ZIP_FLAG_ENCRYPTED) {
            head = in.readAt(s.data_offset, ZIP_CRYPT_HEADER_SIZE);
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
        report.stored(e.name, e.name.back() == '/' ? "folder" : methodWord(e.method), e.uncompressed_size,
                      e.compressed_size, (e.flags & ZIP_FLAG_ENCRYPTED) != 0);
        done += head.size();
        report.progress(++entries_done, done, e.name);
    }
    return encrypted;
}

// --- The self-extractor -------------------------------------------------------------

struct Stub {
    std::vector<uint8_t> bytes;
    PeImage pe;
    long record;  // file offset of the record (its marker)
};

// Checks what the creator relies on in a stub, and finds its record.
void examineStub(Stub& stub, const std::string& path);

Stub loadStub(const std::string& path, const PublisherResources& resources) {
    Stub stub;
    stub.bytes = readWholeFile(path);
    for (int pass = 0;; pass++) {
        examineStub(stub, path);
        if (pass == 1 || !resources.any()) return stub;
        // The publisher's icon and version strings go in before anything
        // else is laid out: the archive section comes after the resources.
        stub.bytes = applyPublisherResources(stub.bytes, path, resources);
    }
}

void examineStub(Stub& stub, const std::string& path) {
    stub.pe = parsePeImage(stub.bytes, "the stub " + path);
    stub.record = findMarker(stub.bytes.data(), stub.bytes.size());
    if (stub.record < 0) fail("the stub " + path + " has no configuration record (its marker is missing)");
    if ((size_t)stub.record + SFX_CONFIG_SIZE > stub.pe.raw_end)
        fail("the stub " + path + " has its configuration record outside its sections");
    if (!stub.pe.room_for_section)
        fail("the stub " + path + " has no room in its section table for the " + section_name + " section");
    if (stub.pe.certificate_size)
        fail("the stub " + path + " is signed; sign the self-extractor instead, after creating it");
    if (stub.bytes.size() != stub.pe.raw_end)
        fail(
            "the stub " + path +
            (stub.bytes.size() > stub.pe.raw_end ? " carries data after its last section" : " is cut short"));
}

void padTo(OutputFile& out, uint64_t end) {
    static const uint8_t zeros[4096] = {};
    while (out.size() < end) out.append(zeros, (size_t)std::min<uint64_t>(sizeof zeros, end - out.size()));
}

// The stub CRC in the mode that also covers the executable headers, where the
// PE checksum field lies inside the CRC's region and the CRC field inside the
// checksum's: each would change the other. Four reserved bytes of the record
// (the forge) bring the CRC to the value in the record, and four more (the
// balance) keep the checksum's word sum unchanged while the forge moves.
// Both CRC and word sum are fixed by linear algebra and a short search.
class WholeCrcFixer {
public:
    WholeCrcFixer(std::vector<uint8_t>& head, size_t archive_offset, size_t record)
        : head_(head), size_(archive_offset), record_(record) {
        forge_ = record + 32;
        balance_ = record + 44;
        // Both must start on a 16-bit word boundary of the file.
        if (forge_ & 1) forge_++, balance_++;
    }

    // head holds the final bytes, the record's stub_crc included; the PE
    // checksum was computed with the forge and balance bytes zero. Changes
    // only those eight bytes, so that the stub CRC matches and the word sum
    // (thus the checksum) stays as it is.
    void fix(uint32_t stub_crc) {
        for (size_t i = 0; i < 4; i++) head_[forge_ + i] = head_[balance_ + i] = 0;
        uint32_t base = crcNow();
        uint32_t forge_columns[32], balance_columns[32];
        for (int bit = 0; bit < 32; bit++) {
            forge_columns[bit] = columnOf(forge_, bit) ^ base;
            balance_columns[bit] = columnOf(balance_, bit) ^ base;
        }
        // inverse[i]: the forge value whose effect on the CRC is bit i alone.
        uint32_t inverse[32];
        if (!invert(forge_columns, inverse)) fail("internal: the CRC forge bytes are not independent");
        for (uint64_t balance = 0; balance < (1ull << 32); balance++) {
            uint32_t want = stub_crc ^ base ^ apply(balance_columns, (uint32_t)balance);
            uint32_t forge = apply(inverse, want);
            // End-around-carry sums of the four 16-bit words must cancel.
            uint64_t sum = (forge & 0xFFFF) + (forge >> 16) + (balance & 0xFFFF) + (balance >> 16);
            if (sum % 0xFFFF != 0) continue;
            storeLe32(&head_[forge_], forge);
            storeLe32(&head_[balance_], (uint32_t)balance);
            return;
        }
        fail("internal: no reserved bytes satisfy both the stub CRC and the PE checksum");
    }

private:
    uint32_t crcNow() {
        uint32_t crc = 0;
        computeStubCrc(head_.data(), size_, false, &crc);
        return crc;
    }
    uint32_t columnOf(size_t at, int bit) {
        head_[at + bit / 8] ^= (uint8_t)(1 << (bit % 8));
        uint32_t crc = crcNow();
        head_[at + bit / 8] ^= (uint8_t)(1 << (bit % 8));
        return crc;
    }
    static uint32_t apply(const uint32_t* columns, uint32_t value) {
        uint32_t out = 0;
        for (int bit = 0; bit < 32; bit++)
            if (value >> bit & 1) out ^= columns[bit];
        return out;
    }
    // Gauss-Jordan over GF(2): inverse[i] = the combination of inputs whose
    // columns XOR to 1 << i.
    static bool invert(const uint32_t* columns, uint32_t* inverse) {
        uint32_t rows[32], combo[32];
        for (int i = 0; i < 32; i++) rows[i] = columns[i], combo[i] = 1u << i;
        for (int bit = 0; bit < 32; bit++) {
            int pivot = -1;
            for (int i = bit; i < 32; i++)
                if (rows[i] >> bit & 1) {
                    pivot = i;
                    break;
                }
            if (pivot < 0) return false;
            std::swap(rows[bit], rows[pivot]);
            std::swap(combo[bit], combo[pivot]);
            for (int i = 0; i < 32; i++)
                if (i != bit && (rows[i] >> bit & 1)) rows[i] ^= rows[bit], combo[i] ^= combo[bit];
        }
        for (int i = 0; i < 32; i++) inverse[i] = combo[i];
        return true;
    }

    std::vector<uint8_t>& head_;
    size_t size_;
    size_t record_;
    size_t forge_;
    size_t balance_;
};

uint32_t fileChecksum(OutputFile& out, uint64_t field) {
    PeChecksum sum(field);
    std::vector<uint8_t> buffer(1 << 20);
    for (uint64_t at = 0; at < out.size();) {
        size_t n = (size_t)std::min<uint64_t>(buffer.size(), out.size() - at);
        out.readAt(at, buffer.data(), n);
        sum.add(buffer.data(), n);
        at += n;
    }
    return sum.finish();
}

std::string pieceName(const Options& o) {
    std::string base = baseName(o.output);
    if (o.span_exe_names) return base;
    return base.substr(0, base.rfind('.')) + ".ZIP";
}

// The archive as far as the inputs decide it, for the limits.
ArchivePlan planInputs(const Options& o, const std::vector<InputItem>& items) {
    ArchivePlan plan{};
    for (const InputItem& item : items) {
        bool encrypted = o.has_password && !item.st.folder;
        plan.entries.push_back({item.path, item.st.size,
                                ZIP_LOCAL_HEADER_SIZE + item.name.size() + (encrypted ? (uint64_t)ZIP_CRYPT_HEADER_SIZE : 0),
                                ZIP_CENTRAL_HEADER_SIZE + item.name.size(), false, 0, o.descriptors});
    }
    plan.end_record = ZIP_END_RECORD_SIZE;
    return plan;
}

ArchivePlan planWrapped(const Options& o, const SourceZip& source) {
    ArchivePlan plan{};
    for (const SourceEntry& s : source.entries) {
        const ZipEntry& e = s.entry;
        uint64_t head = (e.flags & ZIP_FLAG_ENCRYPTED) ? (uint64_t)ZIP_CRYPT_HEADER_SIZE : 0;
        plan.entries.push_back({o.from_zip + ": entry " + e.name, e.uncompressed_size,
                                ZIP_LOCAL_HEADER_SIZE + e.name.size() + e.local_extra.size() + head,
                                ZIP_CENTRAL_HEADER_SIZE + e.name.size() + e.central_extra.size() + e.comment.size(),
                                true, e.compressed_size - head, (e.flags & ZIP_FLAG_DESCRIPTOR) != 0});
    }
    plan.end_record = ZIP_END_RECORD_SIZE + source.comment.size();
    return plan;
}

void create(const Options& o) {
    CreateReport report(o.verbosity);
    TimePolicy times = timePolicyFromEnvironment();
    Stub stub = loadStub(o.stub.empty() ? installedStub() : o.stub, o.resources);
    const PeImage& pe = stub.pe;
    std::vector<uint8_t> block = buildHeaderBlock(o.texts);

    const bool spanned = o.span_size != 0;
    if (spanned) {
        std::string base = baseName(o.output);
        size_t dot = base.rfind('.');
        if (dot == std::string::npos || strcasecmp(base.c_str() + dot, ".exe") != 0)
            fail("a spanned self-extractor must be named NAME.exe: the stub opens its disks by that name");
    }

    uint32_t header_offset = alignUp((uint32_t)stub.bytes.size(), pe.file_alignment);
    uint32_t archive_offset = header_offset + (uint32_t)block.size();
    uint32_t block_end =
        alignUp(archive_offset, pe.file_alignment);  // end of the section when nothing follows

    // The inputs are gathered and every limit they decide is checked before
    // anything is compressed or written: a refusal comes at once and leaves
    // no trace.
    std::unique_ptr<InputFile> source_file;
    SourceZip source;
    std::vector<InputItem> items;
    ArchivePlan plan;
    if (!o.from_zip.empty()) {
        source_file.reset(new InputFile(o.from_zip));
        source = readSourceZip(*source_file);
        if (source.comment_cut)
            report.warning("the end record of " + o.from_zip +
                           " claims a longer comment than the file holds; the archive it describes is wrapped, "
                           "with the comment as far as it goes");
        plan = planWrapped(o, source);
    } else {
        items = gatherInputs(o.inputs, [&](size_t found) { report.gathering(found); });
        plan = planInputs(o, items);
    }
    plan.archive_offset = archive_offset;
    plan.span_size = o.span_size;
    if (spanned) {
        // The smallest disk: disk 1 must hold the executable and at least a
        // few bytes of the archive.
        if (o.span_exe_names && o.span_size < (uint64_t)block_end + 4)
            fail("--span-size must be at least " + std::to_string(block_end + 4) +
                 " bytes: the executable with its header block takes " + std::to_string(block_end));
        if (!o.span_exe_names && o.span_size < (uint64_t)block_end + 64)
            fail("--span-size must be at least " + std::to_string(block_end + 64) +
                 " bytes: the executable takes " + std::to_string(block_end) + " on the first disk");
        if (pathExists(o.span_dir) && !folderNames(o.span_dir).empty())
            fail("the span folder " + o.span_dir + " is not empty");
    }
    checkArchiveLimits(plan);

    // The outputs. Destroyed uncommitted (an error), they vanish again.
    MadeFolders folders;
    std::vector<std::unique_ptr<OutputFile>> pieces;  // disk files other than the executable
    std::unique_ptr<OutputFile> exe;
    std::unique_ptr<ArchiveSink> sink;
    auto diskFolder = [&](unsigned index) {
        std::string folder = o.span_dir + "/disk" + std::to_string(index + 1);
        folders.make(folder);
        char label[32];
        snprintf(label, sizeof label, "PKBACK# %03u", index + 1);
        pieces.emplace_back(new OutputFile(folder + "/.windows-label"));
        pieces.back()->append(label, strlen(label));
        return folder;
    };
    if (!spanned) {
        exe.reset(new OutputFile(o.output));
        sink.reset(new FlatSink(*exe, archive_offset));
    } else {
        folders.make(o.span_dir);
        std::string first = diskFolder(0);
        exe.reset(new OutputFile(first + "/" + baseName(o.output)));
        auto openDisk = [&](unsigned index) -> OutputFile& {
            pieces.emplace_back(new OutputFile(diskFolder(index) + "/" + pieceName(o)));
            return *pieces.back();
        };
        if (o.span_exe_names) {
            sink.reset(new SpanSink(*exe, archive_offset, o.span_size, o.span_size, openDisk));
        } else {
            pieces.emplace_back(new OutputFile(first + "/" + pieceName(o)));
            sink.reset(new SpanSink(*pieces.back(), 0, o.span_size - block_end, o.span_size, openDisk));
        }
    }

    // The archive.
    ZipWriter writer(*sink);
    uint32_t flags = o.flags;
    if (spanned) {
        std::vector<uint8_t> signature(4);
        storeLe32(signature.data(), ZIP_SPAN_SIGNATURE);
        sink->put(signature);
        flags |= SFX_SPANNED | (o.span_exe_names ? (uint32_t)SFX_SPAN_EXE_NAMES : 0u);
    }
    if (source_file) {
        if (wrapArchive(source, *source_file, writer, report)) flags |= SFX_ENCRYPTED;
    } else {
        writeInputs(o, items, times, exe->finalPath(), writer, report);
        if (o.has_password) flags |= SFX_ENCRYPTED;
    }
    ArchivePosition end = spanned ? writer.finish(source.comment)
                                  : writer.finish(source.comment, pe.file_alignment, header_offset);
    if (writer.totalUncompressed() > 0xFFFFFFFFull)
        fail("the files add up to 4 GiB or more; the record's total size cannot hold that");

    // The section's raw data, and zeros up to the file alignment.
    uint32_t content, raw_size;
    if (!spanned) {
        content = (uint32_t)exe->size() - header_offset;
        raw_size = alignUp(content, pe.file_alignment);
    } else if (o.span_exe_names) {
        // Zeros may follow the piece only where it ends on a whole record.
        padTo(*exe, block_end);
        raw_size = ((uint32_t)exe->size() - header_offset) / pe.file_alignment * pe.file_alignment;
        content = raw_size;
    } else {
        content = (uint32_t)block.size();
        raw_size = block_end - header_offset;
    }
    if ((uint64_t)header_offset + raw_size >= 0xFFFFFFFFull) fail("the self-extractor would reach 4 GiB");
    if (!(spanned && o.span_exe_names)) padTo(*exe, header_offset + raw_size);

    // The first archive_offset bytes: the stub with its new section header
    // and record, and the header block.
    std::vector<uint8_t> head = stub.bytes;
    head.resize(header_offset, 0);
    head.insert(head.end(), block.begin(), block.end());
    addSection(head, pe, {section_name, section_characteristics, header_offset, raw_size, content});

    SfxConfig config{};
    config.archive_offset = archive_offset;
    config.header_offset = header_offset;
    config.eocd_offset = spanned ? 0 : end.offset;
    config.total_size = (uint32_t)writer.totalUncompressed();
    config.flags = o.has_raw_flags ? o.raw_flags : flags;
    config.complete = o.incomplete ? 0 : 1;
    config.entry_point = pe.entry_point;
    uint8_t* record = &head[(size_t)stub.record];
    // Reserved bytes start as zeros; only the whole-image CRC mode uses some.
    memset(record + SFX_MARKER_SIZE, 0, SFX_CONFIG_SIZE - SFX_MARKER_SIZE);
    encodeSfxConfig(&config, record);
    storeLe32(record + SFX_STUB_CRC_OFFSET, 0);

    const bool after_headers = (config.flags & SFX_CRC_AFTER_HEADERS) != 0;
    const uint64_t checksum_field = pe.optional_header + PE_CHECKSUM_FIELD;
    storeLe32(&head[checksum_field], 0);
    uint32_t stub_crc = 0;
    if (!o.no_crc && !computeStubCrc(head.data(), archive_offset, after_headers, &stub_crc))
        fail("the stub's image is too short for its CRC");
    if (o.no_crc || after_headers) {
        // The CRC leaves the checksum field out: CRC first, checksum last.
        storeLe32(record + SFX_STUB_CRC_OFFSET, stub_crc);
        exe->writeAt(0, head.data(), head.size());
        uint32_t checksum = fileChecksum(*exe, checksum_field);
        storeLe32(&head[checksum_field], checksum);
        exe->writeAt(checksum_field, &head[checksum_field], 4);
    } else {
        // Each covers the other: fix the checksum first, then make the CRC
        // come out right without moving it.
        storeLe32(record + SFX_STUB_CRC_OFFSET, stub_crc);
        exe->writeAt(0, head.data(), head.size());
        uint32_t checksum = fileChecksum(*exe, checksum_field);
        storeLe32(&head[checksum_field], checksum);
        WholeCrcFixer(head, archive_offset, (size_t)stub.record).fix(stub_crc);
        exe->writeAt(0, head.data(), head.size());
    }

    report.finish();
    for (auto& piece : pieces) piece->commit();
    exe->commit();
    folders.keep();

    if (spanned) {
        unsigned disks = static_cast<SpanSink&>(*sink).diskCount();
        report.note(baseName(o.output) + ": " + std::to_string(disks) + " disk" + (disks == 1 ? "" : "s") + " in " +
                    o.span_dir);
    }
}

}  // namespace

int createCommand(int argc, char** argv) {
    try {
        Options o;
        if (!parseOptions(argc, argv, &o)) return 0;
        create(o);
        return 0;
    } catch (const ToolError& e) {
        fprintf(stderr, "vsfx create: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "vsfx create: out of memory\n");
    }
    return 1;
}
