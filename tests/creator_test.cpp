// The creator, vsfx create, judged from outside: the files it makes are read
// back by Info-ZIP unzip, 7-Zip, osslsigncode and mingw objdump, their
// record and executable header are recomputed here from the bytes (zlib for
// the CRC), and spanned sets are checked piece by piece and read by the
// engine through the drive map.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "codecs/crc32.h"
#include "codecs/crypt.h"
#include "container/sfx_config.h"
#include "engine/unzip.h"
#include "platform/platform.h"
#include "support/engine_fixture.h"
#include "support/shell.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

// VSFX_BIN_DIR is a macro the build must define. It names the folder holding the vsfx program and
// its stubs, and every path below is built from it.
const std::string bin_dir = VSFX_BIN_DIR;
const std::string vsfx_path = bin_dir + "/vsfx";

// Used only to decide whether a test runs at all. `command -v` exits 0 when the shell finds the
// name, so a missing tool makes the test skip rather than fail.
bool haveTool(const std::string& name) {
    return runShell("command -v " + q(name)).status == 0;
}

// The stub path follows the scheme vsfx-stub-ARCH.exe. SetUp requires the x86 one.
// SectionAndRecordAgreeWithTheBytes passes over the x64 one when it is absent.
std::string stubFor(const std::string& arch) {
    return bin_dir + "/vsfx-stub-" + arch + ".exe";
}

// Each char is cast to uint8_t before shifting. A signed char such as 0xE9 would otherwise
// sign-extend and spoil the high byte. Callers must keep at + 1 inside the string.
uint16_t le16(const std::string& b, size_t at) {
    return (uint16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8);
}
// Two 16-bit halves, low half first. For example, bytes 50 4B 03 04 give 0x04034B50, the local
// header signature that the walks below compare against.
uint32_t le32(const std::string& b, size_t at) {
    return le16(b, at) | (uint32_t)le16(b, at + 2) << 16;
}

// A linear congruential step per byte, seeded so the same seed always gives the same bytes. Taking
// bits from 23 upward avoids the generator's short-period low bits. The result barely deflates,
// which steers the creator toward storing.
std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) c = (char)((seed = seed * 1103515245u + 12345u) >> 23);
    return s;
}

// Parent folders are made first so paths several levels deep can be written in one call. The
// temporary stream is closed at the end of the statement, so the bytes are on disk when the call
// returns.
void writeBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The input tree: text that deflates well, noise that does not, an empty
// file, an empty folder and nested folders.
void makeTree(const std::string& root) {
    // Three thousand numbered lines deflate well. With the noise, the empty file, the zeros and
    // the nested leaf, this gives five files and an empty folder, the count that
    // WrapsArchivesFromOtherTools expects.
    std::string text;
    for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + " of a compressible text\n";
    writeBytes(root + "/readme.txt", text);
    writeBytes(root + "/data/noise.bin", noise(30000, 7));
    writeBytes(root + "/data/empty.txt", "");
    writeBytes(root + "/data/deep/er/leaf.txt", "leaf\n");
    writeBytes(root + "/zeros.bin", std::string(100000, '\0'));
    fs::create_directories(root + "/empty-folder");
}

// Only regular files count, so folders add nothing. The sum is compared against the record's byte
// total at marker + 24.
uint64_t treeBytes(const std::string& root) {
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

// Same names, same bytes.
void expectSameTree(const std::string& want, const std::string& got) {
    // The name lists must match before any content is compared, so a missing file fails once here
    // instead of once per read. Names ending in '/' are folders and have no bytes to compare.
    ASSERT_EQ(listTree(want), listTree(got));
    for (const auto& name : listTree(want))
        if (name.back() != '/')
            EXPECT_TRUE(readFile(want + "/" + name) == readFile(got + "/" + name)) << name;
}

// The local headers of an archive stream, as a reader that trusts them finds them.
struct LocalRecord {
    // These fields are copied straight from the local header at offset. They are worth only what
    // the creator wrote there, which is why several tests check that sizes stand in the header
    // even with bit 3 set.
    size_t offset;
    uint16_t flags, method, time;
    uint32_t crc, compressed, uncompressed;
    std::string name;
    size_t data;  // offset of the data
};

// The walk begins at from and steps record to record. It stops at the first signature that is not
// a local header (normally the central directory) or when fewer than 30 bytes remain.
std::vector<LocalRecord> localRecords(const std::string& file, size_t from) {
    std::vector<LocalRecord> out;
    size_t at = from;
    while (at + 30 <= file.size() && le32(file, at) == 0x04034B50) {
        LocalRecord r;
        r.offset = at;
        r.flags = le16(file, at + 6);
        r.method = le16(file, at + 8);
        r.time = le16(file, at + 10);
        r.crc = le32(file, at + 14);
        r.compressed = le32(file, at + 18);
        r.uncompressed = le32(file, at + 22);
        // The name length sits at +26 and the extra-field length at +28. Data starts after the
        // fixed 30 bytes, the name and the extra field.
        r.name = file.substr(at + 30, le16(file, at + 26));
        r.data = at + 30 + r.name.size() + le16(file, at + 28);
        out.push_back(r);
        // The step relies on the local compressed size. It adds 16 when bit 3 is set, for a
        // descriptor that carries its signature. For example, a header at 100 with a 9-byte name,
        // no extra field and 50 bytes of data puts the next record at 189, or 205 with a
        // descriptor.
        at = r.data + r.compressed + ((r.flags & 8) ? 16 : 0);
    }
    return out;
}

// Each test gets its own mkdtemp folder holding the input tree. TearDown removes it only when
// SetUp got as far as naming it, since a skip can return before mkdtemp runs.
class CreatorTest : public ::testing::Test {
public:
    void SetUp() override {
        if (access(vsfx_path.c_str(), X_OK) != 0) GTEST_SKIP() << "no vsfx in " << bin_dir;
        if (access(stubFor("x86").c_str(), R_OK) != 0) GTEST_SKIP() << "no stub in " << bin_dir;
        char templ[] = "/tmp/vsfx-creator-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        in = dir + "/in";
        makeTree(in);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Arguments are pasted into a shell command line as they are, so callers quote paths with q()
    // and may add redirections.
    Outcome create(const std::string& args) { return runShell(q(vsfx_path) + " create " + args); }

    std::string dir, in;
};

// --- Archives that other readers accept ---------------------------------------------

TEST_F(CreatorTest, ArchivesPassUnzipAnd7zAndExtractExactly) {
    // Each row builds one archive and puts it through Info-ZIP's test, 7-Zip's test, an Info-ZIP
    // extraction and a walk of its encryption headers.
    if (!haveTool("unzip") || !haveTool("7z")) GTEST_SKIP() << "needs unzip and 7z";
    struct Row {
        const char* name;
        std::string options;
        bool encrypted;
    } rows[] = {
        {"stored", "--level 0", false},
        {"deflate", "", false},
        {"deflate level 12 with descriptors", "--level 12 --descriptors", false},
        {"stored, password", "--level 0 --password 'pa ss' --encryption zipcrypto", true},
        {"deflate, password", "--level 1 --encryption zipcrypto --password 'pa ss'", true},
        {"deflate, password, descriptors", "--password 'pa ss' --descriptors --encryption zipcrypto", true},
        {"password from a file with a CRLF line end", "--password-file " + q(dir + "/pw") + " --encryption zipcrypto",
         true},
    };
    // The file holds a CRLF line end and a second line. The archive must open with 'pa ss', so
    // only the first line, without its CR, may become the password.
    writeBytes(dir + "/pw", "pa ss\r\nsecond line\n");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string exe = dir + "/out.exe", out = dir + "/x";
        fs::remove_all(out);
        Outcome c = create("-o " + q(exe) + " " + row.options + " " + q(in));
        ASSERT_EQ(c.status, 0) << c.output;

        Outcome t = runShell("unzip -t -P 'pa ss' " + q(exe));
        EXPECT_EQ(t.status, 0) << t.output;
        EXPECT_NE(t.output.find("No errors detected"), std::string::npos) << t.output;
        // A clean exit status is not enough. Any warning from either reader fails the row.
        EXPECT_EQ(t.output.find("warning"), std::string::npos) << t.output;
        Outcome z = runShell("7z t -tzip -p'pa ss' " + q(exe));
        EXPECT_EQ(z.status, 0) << z.output;
        EXPECT_EQ(z.output.find("WARNING"), std::string::npos) << z.output;
        EXPECT_EQ(z.output.find("Warning"), std::string::npos) << z.output;

        Outcome x = runShell("unzip -q -P 'pa ss' -d " + q(out) + " " + q(exe));
        EXPECT_EQ(x.status, 0) << x.output;
        expectSameTree(in, out);

        // The password check byte: the CRC's high byte, or the time's with
        // a descriptor.
        std::string file = readFile(exe);
        // The stub image comes first, so the walk starts at the first local header signature
        // rather than at offset 0.
        auto records = localRecords(file, file.find("PK\x03\x04"));
        // listTree lists folders too, with a trailing '/'. So the creator must write one local
        // record per file and per folder.
        EXPECT_EQ(records.size(), listTree(in).size());
        for (const auto& r : records) {
            bool folder = r.name.back() == '/';
            // Folder entries are never encrypted, even in password rows, while every file entry is
            // encrypted in those rows.
            EXPECT_EQ((r.flags & 1) != 0, row.encrypted && !folder) << r.name;
            if (!(r.flags & 1)) continue;
            // As in the crypt tests, the CRC table is built before the keys are set from the
            // password. The keys are reset for each record because each entry's keystream starts
            // afresh.
            buildCrc32Table();
            initKeys("pa ss");
            uint8_t last = 0;
            // Each of the 12 header bytes is deciphered with decryptByte, which only reads the
            // keys. updateKeys then takes the plain byte. Swapping the two calls would shift the
            // keystream by one byte.
            for (int i = 0; i < 12; i++) {
                last = (uint8_t)file[r.data + i] ^ decryptByte();
                updateKeys(last);
            }
            // With a descriptor the CRC is not known when the header is written, so the check byte
            // is the time's high byte. Otherwise it is the CRC's, for example 0xA1 for CRC
            // 0xA1B2C3D4.
            EXPECT_EQ(last, (r.flags & 8) ? (uint8_t)(r.time >> 8) : (uint8_t)(r.crc >> 24)) << r.name;
        }
    }
}

// AES entries, AE-2 at each strength: 7-Zip and bsdtar extract every file
// byte for byte with the password, and refuse a wrong one. Each entry holds
// the AES field, its real method, CRC 0 and a salt of its own.
TEST_F(CreatorTest, AesArchivesExtractWith7zAndBsdtar) {
    // Each row sets a different AES strength and checks it from outside with two readers, vsfx
    // inspect and the raw local records.
    if (!haveTool("7z") || !haveTool("bsdtar")) GTEST_SKIP() << "needs 7z and bsdtar";
    struct Row {
        const char* name;
        std::string options;
        // Strength values 1, 2 and 3 stand for 128, 192 and 256 bits. They size both the salt and
        // the label that inspect prints.
        uint8_t strength;
    } rows[] = {
        {"default", "--password 'pa ss'", 3},
        {"aes256 stored, descriptors", "--level 0 --password 'pa ss' --encryption aes256 --descriptors", 3},
        {"aes192", "--encryption aes192 --password 'pa ss'", 2},
        {"aes128 stored", "--level 0 --encryption aes128 --password-file " + q(dir + "/pw"), 1},
    };
    // Unlike the CRLF file of the Info-ZIP test, this password file ends in a bare LF.
    writeBytes(dir + "/pw", "pa ss\n");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string exe = dir + "/out.exe", out = dir + "/x";
        Outcome c = create("-o " + q(exe) + " " + row.options + " " + q(in));
        ASSERT_EQ(c.status, 0) << c.output;

        // The folder is emptied before each extraction, so a file left by an earlier reader cannot
        // make expectSameTree pass.
        fs::remove_all(out);
        Outcome z = runShell("7z x -tzip -p'pa ss' -o" + q(out) + " " + q(exe));
        EXPECT_EQ(z.status, 0) << z.output;
        EXPECT_EQ(z.output.find("WARNING"), std::string::npos) << z.output;
        expectSameTree(in, out);

        fs::remove_all(out);
        // bsdtar extracts into the folder given by -C, so it is made beforehand.
        fs::create_directories(out);
        Outcome b = runShell("bsdtar -x --passphrase 'pa ss' -C " + q(out) + " -f " + q(exe));
        EXPECT_EQ(b.status, 0) << b.output;
        expectSameTree(in, out);

        // The wrong password differs from the right one only in the case of its last letter. It
        // must still be refused.
        Outcome wrong = runShell("7z t -tzip -p'pa sS' " + q(exe));
        EXPECT_NE(wrong.status, 0) << wrong.output;

        // vsfx inspect names the cipher, and the real method.
        Outcome listing = runShell(q(vsfx_path) + " inspect " + q(exe));
        EXPECT_EQ(listing.status, 0) << listing.output;
        // 64 + 64 × strength gives 128, 192 or 256, so strength 2 looks for "AES-192   E" in the
        // listing.
        std::string cipher = "AES-" + std::to_string(64 + 64 * row.strength) + "   E";
        EXPECT_NE(listing.output.find(cipher), std::string::npos) << listing.output;
        // The listing must never say "other", so inspect names each entry's real method rather
        // than a placeholder.
        EXPECT_EQ(listing.output.find("other"), std::string::npos) << listing.output;

        std::string file = readFile(exe);
        auto records = localRecords(file, file.find("PK\x03\x04"));
        std::set<std::string> salts;
        size_t files = 0;
        for (const auto& r : records) {
            if (r.name.back() == '/') continue;
            files++;
            // Every file entry carries method 99 in its local header. The real method lives in the
            // AES field, which inspect reads.
            EXPECT_EQ(r.method, 99) << r.name;
            // AE-2 entries carry CRC 0, since the authentication code stands in for the CRC.
            EXPECT_EQ(r.crc, 0u) << r.name;
            EXPECT_EQ(r.flags & 1, 1) << r.name;
            // The salt opens each entry's data and is 4 + 4 × strength bytes: 8, 12 or 16.
            size_t salt_size = 4 + 4 * row.strength;
            salts.insert(file.substr(r.data, salt_size));
        }
        EXPECT_GE(files, 3u);
        // One set element per file means no two entries share a salt.
        EXPECT_EQ(salts.size(), files);
    }
}

// Entry times are the files' modification times in local time.
TEST_F(CreatorTest, DosTimesAreLocal) {
    // One file with a known modification time is packed under two time zones, and the DOS time and
    // date are read back.
    std::string file = dir + "/t/when.txt";
    writeBytes(file, "x");
    // utimes sets both the access time and the modification time. Only the modification time
    // should reach the entry.
    struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
    ASSERT_EQ(utimes(file.c_str(), times), 0);
    struct Row {
        const char* tz;
        uint16_t date, time;
    } rows[] = {
        {"UTC0", (43 << 9) | (11 << 5) | 14, (22 << 11) | (13 << 5) | 10},
        {"JST-9", (43 << 9) | (11 << 5) | 15, (7 << 11) | (13 << 5) | 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tz);
        std::string exe = dir + "/t.exe";
        // TZ is set only in the child's environment, so this process keeps its own zone.
        Outcome c = runShell("TZ=" + std::string(row.tz) + " " + q(vsfx_path) + " create -o " + q(exe) + " " +
                             q(file));
        ASSERT_EQ(c.status, 0) << c.output;
        std::string bytes = readFile(exe);
        auto records = localRecords(bytes, bytes.find("PK\x03\x04"));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].time, row.time);
        // LocalRecord holds no date, so the date is read at +12, just after the time.
        EXPECT_EQ(le16(bytes, records[0].offset + 12), row.date);
    }
}

// --from-zip keeps every entry as it is, and fills in the local headers
// that bit 3 left empty, since the stub reads nothing else.
TEST_F(CreatorTest, WrapsArchivesFromOtherTools) {
    if (!haveTool("zip") || !haveTool("unzip") || !haveTool("7z") || !haveTool("python3"))
        GTEST_SKIP() << "needs zip, unzip, 7z and python3";
    // Every tool runs inside the input folder, so the names it stores are relative to it, as the
    // creator's are.
    const std::string cd = "cd " + q(in) + " && ";
    // os.walk yields both folders and files (d+fs), so the archive holds folder entries like the
    // others. relpath strips the leading './'.
    const std::string py_plain =
        "python3 -c \"import zipfile,os,sys\n"
        "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
        "  [z.write(os.path.join(r,f), os.path.relpath(os.path.join(r,f))) for r,d,fs in os.walk('.') for f "
        "in d+fs]\" "
        "$OUT";
    // A stream that cannot seek: zipfile writes data descriptors.
    const std::string py_stream =
        "python3 -c \"import zipfile,os,sys\n"
        "with zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED) as z:\n"
        "  [z.write(os.path.join(r,f), os.path.relpath(os.path.join(r,f))) for r,d,fs in os.walk('.') for f "
        "in d+fs]\" "
        "| cat > $OUT";
    struct Row {
        const char* name;
        std::string command;  // $OUT is the archive to make
        bool encrypted;
        // The descriptors field says every file entry has bit 3 once wrapped, so the creator must
        // keep the bit as it found it.
        bool descriptors;  // every file entry has bit 3
    } rows[] = {
        {"zip", "zip -qr $OUT .", false, false},
        {"zip -e", "zip -qr -P secret $OUT .", true, true},
        {"zip to a pipe", "zip -qr - . | cat > $OUT", false, true},
        {"zip -e to a pipe", "zip -qr -P secret - . | cat > $OUT", true, true},
        {"python zipfile", py_plain, false, false},
        {"python zipfile streamed", py_stream, false, true},
        {"7z", "7z a -bd -tzip $OUT . >/dev/null", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string zip = dir + "/source.zip", exe = dir + "/wrapped.exe", out = dir + "/x";
        fs::remove(zip);
        fs::remove_all(out);
        std::string command = row.command;
        // Each command holds exactly one $OUT, and only the first is replaced, by the quoted
        // archive path.
        command.replace(command.find("$OUT"), 4, q(zip));
        Outcome m = runShell(cd + command);
        ASSERT_EQ(m.status, 0) << m.output;

        Outcome c = create("-o " + q(exe) + " --from-zip " + q(zip));
        ASSERT_EQ(c.status, 0) << c.output;
        // One test command with the password serves every row, whether its source was encrypted or
        // not.
        Outcome t = runShell("unzip -t -P secret " + q(exe));
        EXPECT_EQ(t.status, 0) << t.output;
        EXPECT_EQ(t.output.find("warning"), std::string::npos) << t.output;
        Outcome x = runShell("unzip -q -P secret -d " + q(out) + " " + q(exe));
        EXPECT_EQ(x.status, 0) << x.output;
        expectSameTree(in, out);

        std::string file = readFile(exe);
        // The record follows the 8-byte marker. Flags sit at +28, and SFX_ENCRYPTED must mirror
        // whether the wrapped archive held encrypted entries.
        long marker = (long)file.find(SFX_MARKER_BYTES);
        uint32_t flags = le32(file, marker + 28);
        EXPECT_EQ((flags & SFX_ENCRYPTED) != 0, row.encrypted);
        // The walk starts at the archive offset the record stores at +12, not at the first
        // signature found. This proves that offset points at a local header.
        auto records = localRecords(file, le32(file, marker + 12));
        size_t files = 0;
        for (const auto& r : records) {
            if (r.name.back() == '/') continue;
            files++;
            // The creator fills in the local sizes but keeps bit 3 exactly as each tool set it.
            EXPECT_EQ((r.flags & 8) != 0, row.descriptors) << r.name;
            // Sizes and CRC stand in the local header; the descriptor after
            // the data has its signature and says the same.
            std::string content = readFile(in + "/" + r.name);
            // The stub reads only local headers, so the uncompressed size and the zlib CRC must be
            // right there even when the tool wrote zeros.
            EXPECT_EQ(r.uncompressed, content.size()) << r.name;
            EXPECT_EQ(r.crc, crc32(0, (const Bytef*)content.data(), (uInt)content.size())) << r.name;
            // The descriptor keeps its signature and repeats the header's CRC and sizes. These 16
            // bytes are the ones localRecords steps over.
            if (r.flags & 8) {
                size_t d = r.data + r.compressed;
                EXPECT_EQ(file.substr(d, 4), "PK\x07\x08") << r.name;
                EXPECT_EQ(le32(file, d + 4), r.crc) << r.name;
                EXPECT_EQ(le32(file, d + 8), r.compressed) << r.name;
                EXPECT_EQ(le32(file, d + 12), r.uncompressed) << r.name;
            }
        }
        // Five files are in the tree: readme, noise, empty, leaf and zeros. Folders are not
        // counted.
        EXPECT_EQ(files, 5u);
    }
}

// What the stub cannot read is refused by name, and nothing is written.
TEST_F(CreatorTest, RefusesArchivesTheStubCannotRead) {
    if (!haveTool("zip") || !haveTool("python3")) GTEST_SKIP() << "needs zip and python3";
    // One byte longer than the 200 the stub takes for a name.
    const std::string long_name(201, 'n');
    struct Row {
        const char* name;
        std::string command;  // makes $OUT
        std::string message;
    } rows[] = {
        {"bzip2", "cd " + q(in) + " && zip -q -Z bzip2 $OUT readme.txt", "compression method 12"},
        {"name of 201 bytes",
         "python3 -c \"import zipfile,sys\nzipfile.ZipFile(sys.argv[1],'w').writestr('" + long_name +
             "','x')\" $OUT",
         "201 bytes long"},
        {"not a ZIP", "head -c 1000 /dev/zero > $OUT", "no end of central directory record"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string zip = dir + "/source.zip", exe = dir + "/refused.exe";
        fs::remove(zip);
        std::string command = row.command;
        command.replace(command.find("$OUT"), 4, q(zip));
        Outcome m = runShell(command);
        ASSERT_EQ(m.status, 0) << m.output;
        Outcome c = create("-o " + q(exe) + " --from-zip " + q(zip));
        EXPECT_EQ(c.status, 1);
        EXPECT_NE(c.output.find(row.message), std::string::npos) << c.output;
        // A refusal must leave no output file.
        EXPECT_FALSE(fileExists(exe));
    }
}

// The end record that other readers take is the last one, also when the
// comment it claims runs past the end of the file: the creator wraps the
// archive it describes (and says the comment was cut), not an earlier one.
TEST_F(CreatorTest, WrapsTheArchiveTheLastEndRecordDescribes) {
    if (!haveTool("python3") || !haveTool("unzip")) GTEST_SKIP() << "needs python3 and unzip";
    std::string first = dir + "/first.zip", second = dir + "/second.zip", joined = dir + "/joined.zip";
    ASSERT_EQ(runShell("python3 -c \"import zipfile,sys\n"
                       "zipfile.ZipFile(sys.argv[1],'w').writestr('old.txt','the earlier archive')\n"
                       "zipfile.ZipFile(sys.argv[2],'w').writestr('new.txt','the last archive')\" " +
                       q(first) + " " + q(second))
                  .status,
              0);
    // The two archives are joined back to back. Each has its own end record, and the second's
    // comes last in the file.
    std::string bytes = readFile(first) + readFile(second);
    // The second archive has no comment, so its file ends in the end record's 16-bit comment
    // length. Writing its low byte makes it claim 40 bytes that do not exist.
    bytes[bytes.size() - 2] = 40;  // the last end record claims 40 bytes of comment; there are none
    writeBytes(joined, bytes);
    Outcome names = runShell("python3 -c \"import zipfile,sys\nprint(zipfile.ZipFile(sys.argv[1]).namelist())\" " +
                             q(joined));
    // Python's zipfile shows the reference behaviour first: it takes the last end record and sees
    // only new.txt.
    ASSERT_EQ(names.output, "['new.txt']\n");

    std::string exe = dir + "/wrapped.exe", out = dir + "/x";
    Outcome c = create("-o " + q(exe) + " --from-zip " + q(joined));
    ASSERT_EQ(c.status, 0) << c.output;
    // The creator must take the same record and also report the comment it cut.
    EXPECT_NE(c.output.find("claims a longer comment than the file holds"), std::string::npos) << c.output;
    Outcome x = runShell("unzip -q -d " + q(out) + " " + q(exe));
    EXPECT_EQ(x.status, 0) << x.output;
    EXPECT_EQ(listTree(out), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(readFile(out + "/new.txt"), "the last archive");
}

// A self-extractor made the other way: a prepared stub's image with an archive
// from a streaming tool put behind it as it is (offsets from the archive's own
// start, sizes only in the descriptors), the record's end record offset and
// CRC made for it. vsfx run unzips it whole, and vsfx inspect lists it.
TEST_F(CreatorTest, StubAndStreamedArchivePutTogether) {
    if (!haveTool("zip")) GTEST_SKIP() << "needs zip";
    std::string zip = dir + "/streamed.zip", base = dir + "/base.exe", joined = dir + "/joined.exe";
    // Zip writing to a pipe produces an archive with descriptors and offsets counted from the
    // archive's own first byte.
    ASSERT_EQ(runShell("cd " + q(in) + " && zip -qr - . | cat > " + q(zip)).status, 0);
    // A one-file build supplies a prepared stub image and record. Its archive part is thrown away
    // below.
    ASSERT_EQ(create("-o " + q(base) + " " + q(in + "/readme.txt")).status, 0);
    std::string image = readFile(base), archive = readFile(zip);
    long marker = (long)image.find(SFX_MARKER_BYTES);
    // Everything before the record's archive offset is the stub and the header block. It is kept,
    // and the streamed archive replaces the rest.
    uint32_t archive_offset = le32(image, marker + 12);
    std::string file = image.substr(0, archive_offset) + archive;
    // When the streamed archive is shorter, zeros extend the file back to its former size, so the
    // section's raw data still lies within the file.
    if (file.size() < image.size()) file.resize(image.size(), '\0');  // the last section's raw data
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) file[at + i] = (char)(v >> (8 * i));
    };
    // The end record field holds a file offset: the archive's start plus where its end record lies
    // within it.
    put32(marker + 20, archive_offset + (uint32_t)archive.rfind("PK\x05\x06"));
    // The CRC field is zeroed before the CRC is taken, as the stub zeroes it when checking. The
    // CRC is then written into the same field.
    put32(marker + 8, 0);
    // With SFX_CRC_AFTER_HEADERS the CRC starts 248 bytes past the PE header offset read at 60.
    // Otherwise it covers the image from byte 0.
    uint32_t start = (le32(file, marker + 28) & SFX_CRC_AFTER_HEADERS) ? le32(file, 60) + 248 : 0;
    put32(marker + 8, (uint32_t)crc32(0, (const Bytef*)file.data() + start, archive_offset - start));
    writeBytes(joined, file);

    // The engine must find the entries even though their offsets count from the archive's start,
    // not from the file's.
    Outcome run = runShell(q(vsfx_path) + " run --status " + q(joined) + " -auto " + q(dir + "/out"));
    EXPECT_EQ(run.status, 0) << run.output;
    expectSameTree(in, dir + "/out");
    Outcome listing = runShell(q(vsfx_path) + " inspect " + q(joined));
    EXPECT_EQ(listing.status, 0) << listing.output;
    EXPECT_NE(listing.output.find("-S-   \"data/noise.bin\""), std::string::npos) << listing.output;
    // Five files, with the folders not counted, as in the creator's own archives of this tree.
    EXPECT_NE(listing.output.find("5 files"), std::string::npos) << listing.output;
}

// A split archive stays split when its parts are joined with cat: its
// offsets count per part. The message names the tool's own remedy.
TEST_F(CreatorTest, SplitArchiveJoinedWithCatIsRefusedWithTheRemedy) {
    if (!haveTool("zip")) GTEST_SKIP() << "needs zip";
    writeBytes(dir + "/split/noise.bin", noise(200000, 3));
    // zip -s 64k writes parts.z01, parts.z02 and so on, plus parts.zip, each holding at most 64
    // KiB.
    ASSERT_EQ(runShell("cd " + q(dir + "/split") + " && zip -q -s 64k -0 " + q(dir + "/parts.zip") + " noise.bin")
                  .status,
              0);
    // The glob lists the numbered parts in order, and the last part goes at the end. Offsets
    // inside still count per part.
    ASSERT_EQ(runShell("cat " + q(dir) + "/parts.z0* " + q(dir + "/parts.zip") + " > " + q(dir + "/cat.zip")).status,
              0);
    std::string exe = dir + "/split.exe";
    for (const char* source : {"/parts.zip", "/cat.zip"}) {
        SCOPED_TRACE(source);
        Outcome c = create("-o " + q(exe) + " --from-zip " + q(dir + source));
        EXPECT_EQ(c.status, 1);
        // Both the split set and the cat-joined file must be refused with the exact zip -s 0
        // command for that source. The generic phrase must not appear.
        EXPECT_NE(c.output.find("'zip -s 0 " + dir + source + " --out WHOLE.zip'"), std::string::npos) << c.output;
        EXPECT_EQ(c.output.find("join it into one file"), std::string::npos) << c.output;
        EXPECT_FALSE(fileExists(exe));
    }
}

// Names beyond ASCII carry the UTF-8 flag; names that are not UTF-8 are
// stored as they are, without it, and the creator says so.
TEST_F(CreatorTest, NamesBeyondAsciiAreMarkedUtf8) {
    if (!haveTool("python3")) GTEST_SKIP() << "needs python3";
    std::string src = dir + "/names";
    writeBytes(src + "/plain.txt", "p");
    // Ordinary UTF-8, a Japanese folder and file name in UTF-8, and a lone 0xE9 byte that is not
    // UTF-8.
    writeBytes(src + "/caf\xC3\xA9.txt", "c");
    writeBytes(src + "/\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E.txt", "j");
    writeBytes(src + "/latin\xE9.txt", "l");
    std::string exe = dir + "/names.exe";
    Outcome c = create("-o " + q(exe) + " " + q(src));
    ASSERT_EQ(c.status, 0) << c.output;
    // The warning names the stored name and the path it came from.
    EXPECT_NE(c.output.find("latin\xE9.txt (from " + src + "/latin\xE9.txt) is not UTF-8"), std::string::npos)
        << c.output;
    // Local and central flags, as Python reads them (it decodes names by the flag).
    Outcome flags = runShell("python3 -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                             "[print(i.filename.encode('utf-8','surrogateescape').hex(), i.flag_bits & 0x800) "
                             "for i in z.infolist()]\" " +
                             q(exe));
    // Python decodes unflagged names as code page 437, so the hex of latin\xE9 shows that byte
    // re-encoded from 437 rather than 0xE9. Entries appear in byte order of their names, and only
    // the flagged ones print 2048.
    EXPECT_EQ(flags.output, "636166c3a92e747874 2048\n"                        // café.txt
                            "6c6174696ece982e747874 0\n"                        // latin\xE9.txt, which Python reads in 437
                            "706c61696e2e747874 0\n"                            // plain.txt
                            "e697a5e69cac2f 2048\n"                              // 日本/
                            "e697a5e69cac2fe8aa9e2e747874 2048\n")             // 日本/語.txt
        << flags.output;
    std::string file = readFile(exe);
    long marker = (long)file.find(SFX_MARKER_BYTES);
    for (const auto& r : localRecords(file, le32(file, marker + 12))) {
        bool ascii = true;
        for (unsigned char ch : r.name) ascii = ascii && ch < 0x80;
        // The rule is checked on the local headers too: the flag is set exactly when a name has a
        // byte of 0x80 or more and is well-formed UTF-8. Here that means every non-ASCII name
        // except the latin one.
        EXPECT_EQ((r.flags & 0x800) != 0, !ascii && r.name.find("latin") == std::string::npos) << r.name;
    }
}

// --- Names, outputs and password files ---------------------------------------------

// The names of the entries in the order they are stored.
std::vector<std::string> storedNames(const std::string& exe) {
    // The local headers are read from the record's archive offset, as the stub reads them, so the
    // names come in stored order.
    std::string file = readFile(exe);
    long marker = (long)file.find(SFX_MARKER_BYTES);
    std::vector<std::string> names;
    for (const auto& r : localRecords(file, le32(file, marker + 12))) names.push_back(r.name);
    return names;
}

// Each offending name is refused with its input and the reason, before
// anything is written; names only Windows cannot hold pass with the option,
// names the stub refuses never do. Names that merely look alike pass.
TEST_F(CreatorTest, NamesAreJudgedAsTheStubAndWindowsJudgeThem) {
    // Each row is one tree. offender is the stored name expected in the refusal, why the reason
    // after it, and windows_only whether the option lets it pass.
    struct Row {
        const char* name;
        std::vector<std::string> files;  // below the input folder
        std::string offender;            // "" when the names pass
        std::string why;                 // after "$IN/" before it: the input folder
        bool windows_only;               // passes with --allow-non-windows-names
    } rows[] = {
        {"device in a folder", {"src/aux.c"}, "src/aux.c", "'aux' names a device on Windows, in any folder and with any extension", false},
        {"device with blanks and dots", {"Con .tar.gz"}, "Con .tar.gz", "'Con' names a device", false},
        {"console input", {"conin$"}, "conin$", "'conin$' names a device", false},
        {"port with a superscript digit", {"lpt\xC2\xB9.log"}, "lpt\xC2\xB9.log", "'lpt\xC2\xB9' names a device", false},
        {"port with a superscript digit in code page 1252", {"COM\xB9"}, "COM\xB9",
         "read in code page 1252 as COM\xC2\xB9: 'COM\xC2\xB9' names a device", false},
        {"colon", {"time 12:00.txt"}, "time 12:00.txt", "a ':', which names a drive or a stream on Windows", false},
        {"control character", {"tab\there"}, "tab\\x09here", "a control character (0x09)", false},
        {"dots alone", {"x/..."}, "x/...", "'...' is dots and blanks alone, which Windows reads as '..' or as no name",
         false},
        {"backslash in a file name", {"a\\b"}, "a\\b", "a '\\' in a file's name", false},
        {"one name once Windows drops the dot", {"notes", "notes."}, "notes.",
         "it and notes (from $IN/notes) are one name on Windows and to vsfx run", false},
        {"ASCII case", {"README", "Readme"}, "Readme",
         "it and README (from $IN/README) are one name on Windows and to vsfx run", false},
        {"a file and a folder", {"DOCS", "docs/x.txt"}, "docs/", "it and DOCS (from $IN/DOCS) are one name", false},
        {"question mark", {"what?.txt"}, "what?.txt", "Windows forbids '?' in names", true},
        {"pipe", {"a|b"}, "a|b", "Windows forbids '|' in names", true},
        {"case beyond ASCII", {"\xC3\x84pfel", "\xC3\xA4pfel"}, "\xC3\xA4pfel",
         "it and \xC3\x84pfel (from $IN/\xC3\x84pfel) differ only in case; Windows holds them as one", true},
        {"files in Greek folders", {"\xCE\xA3/a", "\xCF\x83/a"}, "\xCF\x83/a", "it and \xCE\xA3/a (from $IN/\xCE\xA3/a)",
         true},
        // Windows keeps these apart, or takes them as they are.
        {"sharp s and SS", {"stra\xC3\x9F" "e", "STRASSE"}, "", "", false},
        {"dotless i and I", {"\xC4\xB1.txt", "I.txt"}, "", "", false},
        {"outside the basic plane", {"\xF0\x90\x90\x80.txt", "\xF0\x90\x90\xA8.txt"}, "", "", false},
        {"device names inside longer names", {"console.txt", "auxiliary/com10", "lpt.txt", "nul_.c"}, "", "", false},
        {"two folders of one name", {"Docs/a.txt", "docs/b.txt"}, "", "", false},
        {"a trailing dot", {"notes."}, "", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string src = dir + "/names", exe = dir + "/names.exe";
        fs::remove_all(src);
        for (const std::string& f : row.files) writeBytes(src + "/" + f, "x");
        // The expected line reads "NAME (from SRC/NAME): WHY".
        std::string listed = row.offender + " (from " + src + "/" + row.offender + "): " + row.why;
        // For a folder the stored name keeps its slash but the source path does not. "docs/ (from
        // SRC/docs/): " becomes "docs/ (from SRC/docs): ".
        if (row.offender.back() == '/') listed.erase(listed.find("/): "), 1);  // a folder's path
        // Rows name another input as $IN, which is replaced with the real input folder wherever it
        // occurs.
        for (size_t at; (at = listed.find("$IN")) != std::string::npos;) listed.replace(at, 3, src);
        for (bool allow : {false, true}) {
            Outcome c = create("-o " + q(exe) + (allow ? " --allow-non-windows-names " : " ") + q(src));
            // A row is refused when it has an offender, unless the option is given and the
            // offender is one only Windows cannot hold.
            bool refused = !row.offender.empty() && !(allow && row.windows_only);
            EXPECT_EQ(c.status, refused ? 1 : 0) << allow << c.output;
            if (refused) {
                // Each offender sits on its own line after a newline and two blanks.
                EXPECT_NE(c.output.find("\n  " + listed), std::string::npos) << c.output;
                // The heading says which kind of list the name is in.
                EXPECT_NE(c.output.find(row.windows_only ? "1 name Windows cannot hold:"
                                                          : "1 name the self-extractor would refuse:"),
                          std::string::npos)
                    << c.output;
                // The option is suggested only for the kind it can let through.
                EXPECT_EQ(c.output.find("--allow-non-windows-names") != std::string::npos, row.windows_only)
                    << c.output;
                // No file whose name starts with names.exe may remain, so neither the output nor a
                // temporary file beside it survives a refusal.
                for (const auto& e : fs::directory_iterator(dir))
                    EXPECT_NE(e.path().filename().string().rfind("names.exe", 0), 0u) << e.path();
            }
            // Removing the output after every run means a later refusal cannot pass by finding an
            // earlier output.
            fs::remove(exe);
        }
    }
}

// Every offender is listed in one refusal, which leaves nothing behind; with
// the option, the names only Windows cannot hold are stored and vsfx run
// writes them as they are.
TEST_F(CreatorTest, EveryOffendingNameIsListedAtOnce) {
    std::string src = dir + "/names", exe = dir + "/o/names.exe";
    // Each file's content is its own name, so a file extracted under a wrong name would show up.
    for (const char* f : {"aux.h", "b/nul", "what?.txt", "\xC3\x84pfel", "\xC3\xA4pfel", "fine.txt"})
        writeBytes(src + "/" + f, f);
    fs::create_directories(dir + "/o");
    // Two device names and two Windows-only names in one tree give a single refusal listing all
    // four, grouped by kind.
    Outcome c = create("-o " + q(exe) + " " + q(src));
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.output.find("vsfx create: 2 names the self-extractor would refuse:\n"
                            "  aux.h (from " + src + "/aux.h): 'aux' names a device on Windows, in any folder and "
                            "with any extension\n"
                            "  b/nul (from " + src + "/b/nul): 'nul' names a device on Windows, in any folder and "
                            "with any extension\n"
                            "and 2 names Windows cannot hold:\n"
                            "  what?.txt (from " + src + "/what?.txt): Windows forbids '?' in names\n"
                            "  \xC3\xA4pfel (from " + src + "/\xC3\xA4pfel): it and \xC3\x84pfel (from " + src +
                            "/\xC3\x84pfel) differ only in case; Windows holds them as one\n"
                            "Rename them; --allow-non-windows-names stores the second kind, for archives only vsfx "
                            "run will open\n"),
              std::string::npos)
        << c.output;
    // The refusal leaves the output folder empty.
    EXPECT_TRUE(listTree(dir + "/o").empty());

    // Only the Windows-only offenders remain, so the option now lets the build through.
    fs::remove(src + "/aux.h");
    fs::remove_all(src + "/b");
    ASSERT_EQ(create("-o " + q(exe) + " --allow-non-windows-names " + q(src)).status, 0);
    // Standard input is empty, so any question the run might ask cannot wait on the terminal.
    Outcome r = runShell(q(vsfx_path) + " run --status " + q(exe) + " -auto " + q(dir + "/x") + " </dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    // On Linux both case forms of Äpfel are written as separate files, next to the '?' name.
    EXPECT_EQ(listTree(dir + "/x"),
              (std::vector<std::string>{"fine.txt", "what?.txt", "\xC3\x84pfel", "\xC3\xA4pfel"}));
}

// A wrapped archive's names are judged too: flagged ones as UTF-8, the
// others as their bytes and as code page 1252 reads them; a folder that only
// the names below it bring counts like a folder entry.
TEST_F(CreatorTest, WrappedArchiveNamesAreJudgedToo) {
    // Sets general purpose bit 11, so the name is read as UTF-8. Entries without it are judged as
    // raw bytes and as code page 1252.
    auto flagged = [](const std::string& name) {
        ZipEntry e{name, "x"};
        e.flags = 0x800;
        return e;
    };
    struct Row {
        const char* name;
        std::vector<ZipEntry> entries;
        std::string listed;  // "" when the names pass
    } rows[] = {
        {"device", {flagged("docs/PRN.txt")}, "docs/PRN.txt (in $ZIP): 'PRN' names a device"},
        {"superscript in 1252", {ZipEntry{"LPT\xB3", "x"}}, "LPT\xB3 (in $ZIP): read in code page 1252 as LPT\xC2\xB3"},
        {"superscript in UTF-8", {flagged("LPT\xC2\xB3")}, "LPT\xC2\xB3 (in $ZIP): 'LPT\xC2\xB3' names a device"},
        {"traversal", {ZipEntry{"a\\..\\..\\x", "x"}}, "a\\..\\..\\x (in $ZIP): '..' leads out of the unzip folder"},
        {"the same name twice", {ZipEntry{"a.txt", "1"}, ZipEntry{"a.txt", "2"}},
         "a.txt (in $ZIP): it and a.txt (in $ZIP) are one name on Windows and to vsfx run"},
        {"a file and the folder of another", {ZipEntry{"Docs", "1"}, ZipEntry{"docs/x.txt", "2"}},
         "docs/x.txt (in $ZIP): its folder docs and Docs (in $ZIP) are one name"},
        {"one name in 1252 and in UTF-8", {ZipEntry{"caf\xE9.txt", "1"}, flagged("CAF\xC3\x89.TXT")},
         "CAF\xC3\x89.TXT (in $ZIP): it and caf\xE9.txt (in $ZIP) differ only in case"},
        {"separators of both kinds", {ZipEntry{"d\\x.txt", "1"}, ZipEntry{"D/X.txt", "2"}},
         "D/X.txt (in $ZIP): it and d\\x.txt (in $ZIP) are one name"},
        {"the unzip folder and a leading separator", {ZipEntry{"./", ""}, ZipEntry{"/top.txt", "t"}}, ""},
    };
    // Each row's entries become a ZIP written by the test's own writer, so names no ordinary tool
    // would store can be tried.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string zip = dir + "/w.zip", exe = dir + "/w.exe";
        writeBytes(zip, makeZip(row.entries));
        std::string listed = row.listed;
        // $ZIP stands for the source archive's path, and it may occur more than once in a line.
        for (size_t at; (at = listed.find("$ZIP")) != std::string::npos;) listed.replace(at, 4, zip);
        Outcome c = create("-o " + q(exe) + " --from-zip " + q(zip));
        // Passing rows exit 0 and leave an output. Refused rows exit 1 and leave none.
        EXPECT_EQ(c.status, listed.empty() ? 0 : 1) << c.output;
        if (!listed.empty()) EXPECT_NE(c.output.find("\n  " + listed), std::string::npos) << c.output;
        EXPECT_EQ(fileExists(exe), listed.empty());
        fs::remove(exe);
    }
}

// An output among the inputs: refused when it is an input file (or any file
// the options read), passed over inside an input folder, whether it is there
// yet or not, and so is the folder of a spanned set's disks.
TEST_F(CreatorTest, TheOutputIsNeverAnInput) {
    std::string tree = dir + "/tree";
    writeBytes(tree + "/README.txt", "read me");
    writeBytes(tree + "/data.bin", noise(5000, 3));
    writeBytes(dir + "/a.zip", makeZip({ZipEntry{"a.txt", "a"}}));
    std::string stub_copy = dir + "/stub.exe";
    // The stub row uses a copy as both --stub and output, so the real stub is never in danger of
    // being written over.
    fs::copy_file(stubFor("x86"), stub_copy);
    struct Row {
        const char* name;
        std::string output, args, message;
    } refusals[] = {
        {"input file", tree + "/README.txt", q(tree + "/README.txt"),
         "the output " + tree + "/README.txt is also an input (" + tree + "/README.txt); name another output"},
        {"input file by another path", tree + "/../tree/./README.txt", q(tree) + " " + q(tree + "/README.txt"),
         "is also an input (" + tree + "/README.txt)"},
        {"wrapped archive", dir + "/a.zip", "--from-zip " + q(dir + "/a.zip"),
         "the output " + dir + "/a.zip is also the file of --from-zip"},
        {"stub", stub_copy, "--stub " + q(stub_copy) + " " + q(tree), "is also the file of --stub"},
        {"span folder", dir + "/SET.EXE", "--span-size 1457664 --span-dir " + q(tree) + " " + q(tree),
         "the span folder " + tree + " is also an input (" + tree + "); name another span folder"},
    };
    for (const auto& row : refusals) {
        SCOPED_TRACE(row.name);
        // Outputs that already existed must keep their bytes after the refusal. For paths that did
        // not exist, before stays empty and nothing is compared.
        std::string before = fileExists(row.output) ? readFile(row.output) : "";
        Outcome c = create("-o " + q(row.output) + " " + row.args);
        EXPECT_EQ(c.status, 1) << c.output;
        EXPECT_NE(c.output.find(row.message), std::string::npos) << c.output;
        if (!before.empty()) EXPECT_EQ(readFile(row.output), before);
    }

    // Made twice into its own input folder, the same file: the first is not
    // packed into the second. A dangling link at the output's place is no
    // input either.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    std::string exe = tree + "/setup.exe";
    // A dangling link sits where the output goes. It must be neither read as an input nor left as
    // a reason to refuse.
    fs::create_symlink(dir + "/nowhere", exe);
    ASSERT_EQ(create("-o " + q(exe) + " " + q(tree)).status, 0);
    std::string first = readFile(exe);
    // The second output path takes a detour through the parent folder, yet names the same file.
    // The first build must still be passed over.
    Outcome again = create("-o " + q(dir + "/../" + fs::path(dir).filename().string() + "/tree/setup.exe") + " " +
                           q(tree));
    // The variable is cleared before the ASSERT, which would otherwise return early and leave it
    // set for later tests.
    unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(readFile(exe) == first);
    // Only the two real inputs are stored, and setup.exe is not.
    EXPECT_EQ(storedNames(exe), (std::vector<std::string>{"README.txt", "data.bin"}));

    // The folder of the disks, made beforehand inside the input folder.
    fs::remove(exe);
    fs::create_directories(tree + "/disks");
    // The relative output name SET.EXE is given while the disk folder already exists inside the
    // input tree. The disks must not be packed into themselves.
    ASSERT_EQ(create("-o SET.EXE --span-size 1457664 --span-dir " + q(tree + "/disks") + " " + q(tree)).status, 0);
    std::vector<std::string> on_disk;
    // Disk 1's SET.ZIP begins with a 4-byte spanning signature, so the walk starts at offset 4.
    for (const auto& r : localRecords(readFile(tree + "/disks/disk1/SET.ZIP"), 4)) on_disk.push_back(r.name);
    EXPECT_EQ(on_disk, (std::vector<std::string>{"README.txt", "data.bin"}));
}

// Password files as Windows tools save them: a UTF-8 byte-order mark is
// dropped; after a UTF-16 mark, of either byte order, the text is UTF-16.
// The first line counts, up to CRLF or LF.
TEST_F(CreatorTest, PasswordFilesFromWindowsTools) {
    if (!haveTool("unzip")) GTEST_SKIP() << "needs unzip";
    // Each UTF-16 code unit becomes two bytes in the chosen order. Characters beyond the basic
    // plane arrive from the u"" literal as two surrogate units.
    auto utf16 = [](const std::u16string& text, bool big_endian) {
        std::string bytes;
        for (char16_t u : text) {
            char low = (char)(u & 0xFF), high = (char)(u >> 8);
            bytes += big_endian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    const std::string file = dir + "/pw";
    struct Row {
        const char* name;
        std::string bytes;
        std::string password;  // "" when the file is refused
        std::string refusal;
        // Rows that read from standard input set this. The others keep the default of false.
        bool standard_input = false;
    } rows[] = {
        {"UTF-8 with its mark, CRLF", "\xEF\xBB\xBFpa ss\r\nnext\r\n", "pa ss", ""},
        {"UTF-16LE with its mark, CRLF", utf16(u"\uFEFFpa ss\r\nnext\r\n", false), "pa ss", ""},
        {"UTF-16BE with its mark, LF", utf16(u"\uFEFFpa ss\nnext", true), "pa ss", ""},
        {"UTF-16LE beyond ASCII", utf16(u"\uFEFFp\u00E9 \u20AC", false), "p\xC3\xA9 \xE2\x82\xAC", ""},
        // Read whole as one character, which no code page of Windows 95/98 has.
        {"UTF-16LE beyond the basic plane", utf16(u"\uFEFFp\U0001F600", false), "",
         "the password holds '\xF0\x9F\x98\x80'"},
        {"UTF-16LE on standard input", utf16(u"\uFEFFpa ss\r\nnext\r\n", false), "pa ss", "", true},
        {"UTF-8 with its mark on standard input", "\xEF\xBB\xBFpa ss\n", "pa ss", "", true},
        // Kept, and so no UTF-8: were it taken for a mark, "ab" would do.
        {"the first byte of a mark alone", "\xEF" "ab\n", "", "the password is not well-formed UTF-8"},
        {"half a UTF-16 character", utf16(u"\uFEFFpw", false) + "x", "",
         "the password in " + file + " ends in half a UTF-16 character"},
        {"a lone surrogate", utf16(u"\uFEFFp", false) + std::string("\x00\xDC", 2), "",
         "the password in " + file + " is not UTF-16 text"},
    };
    // The extracted readme is compared with the original bytes, which shows the password was taken
    // right.
    std::string readme = readFile(in + "/readme.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string exe = dir + "/pw.exe";
        writeBytes(file, row.bytes);
        fs::remove(exe);
        // "-" reads the password from standard input, which the shell feeds from the same file.
        Outcome c = create("-o " + q(exe) + " " + q(in) + " --encryption zipcrypto --password-file " +
                           (row.standard_input ? "- <" + q(file) : q(file)));
        // Rows with no password expect a refusal with exit status 1.
        if (row.password.empty()) {
            EXPECT_EQ(c.status, 1);
            EXPECT_NE(c.output.find(row.refusal), std::string::npos) << c.output;
            continue;
        }
        ASSERT_EQ(c.status, 0) << c.output;
        // unzip -p writes the entry to standard output, so the output must equal the original file
        // exactly.
        Outcome x = runShell("unzip -p -P " + q(row.password) + " " + q(exe) + " readme.txt");
        EXPECT_EQ(x.status, 0);
        EXPECT_TRUE(x.output == readme) << x.output.substr(0, 200);
    }
}

// --- The executable, the section and the record -------------------------------------

struct PeFacts {
    // Offsets are file positions: optional is where the optional header starts, and table is where
    // the section table starts.
    uint32_t e_lfanew, optional, table;
    uint16_t sections;
    uint32_t section_alignment, file_alignment, entry_point, size_of_image, checksum;
};

// The PE header offset is at 60. The section count is at +6 past it, and the optional header
// begins 24 bytes in, with its size at +20. The section table follows that header.
PeFacts peFacts(const std::string& b) {
    PeFacts p;
    p.e_lfanew = le32(b, 60);
    p.sections = le16(b, p.e_lfanew + 6);
    p.optional = p.e_lfanew + 24;
    p.table = p.optional + le16(b, p.e_lfanew + 20);
    p.entry_point = le32(b, p.optional + 16);
    p.section_alignment = le32(b, p.optional + 32);
    p.file_alignment = le32(b, p.optional + 36);
    p.size_of_image = le32(b, p.optional + 56);
    p.checksum = le32(b, p.optional + 64);
    return p;
}

// Rounds up to a multiple of a, which must not be 0. For example, alignTo(1000, 512) is 1024, and
// 1024 stays 1024.
uint32_t alignTo(uint32_t v, uint32_t a) {
    return (v + a - 1) / a * a;
}

// The PE checksum: 16-bit words with end-around carry, the field read as
// zero, plus the file length.
uint32_t peChecksum(std::string b, uint32_t field) {
    // The string is a copy, so zeroing the checksum field leaves the caller's bytes alone. The
    // length is kept from before the padding byte.
    size_t length = b.size();
    b.replace(field, 4, 4, '\0');
    if (b.size() % 2) b += '\0';
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) {
        sum += le16(b, i);
        // The carry is folded back in after every word, so the sum never exceeds 17 bits.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // The file length added at the end is the unpadded one.
    return (sum & 0xFFFF) + (uint32_t)length;
}

// Every field of the record and of the new section, worked out again from
// the stub, the options and the archive, for both stubs and every CRC mode.
TEST_F(CreatorTest, SectionAndRecordAgreeWithTheBytes) {
    // The flags field holds what the creator must write for each mode. The crc field says whether
    // the CRC field must hold a CRC or 0.
    struct Mode {
        const char* name;
        std::string options;
        uint32_t flags;
        bool crc;
    } modes[] = {
        {"CRC after the headers", "", SFX_CRC_AFTER_HEADERS, true},
        {"CRC over the whole image", "--crc-whole", 0, true},
        {"no CRC", "--no-crc", SFX_CRC_AFTER_HEADERS, false},
    };
    // A message with a newline and a folder with a backslash test that texts go into the block
    // byte for byte.
    const std::string texts = "--folder 'C:\\Dest' --message 'Hello\nthere' --caption Cap --info 'About it'";
    // The expected header block is five NUL-terminated strings, of which the second is empty here:
    // 8 + 1 + 12 + 4 + 9 = 34 bytes.
    const std::string block =
        std::string("C:\\Dest") + '\0' + '\0' + "Hello\nthere" + '\0' + "Cap" + '\0' + "About it" + '\0';
    for (const char* arch : {"x86", "x64"}) {
        std::string stub_path = stubFor(arch);
        // An absent stub is passed over, so builds without the x64 one still run the x86 half.
        if (access(stub_path.c_str(), R_OK) != 0) continue;
        std::string stub = readFile(stub_path);
        PeFacts sp = peFacts(stub);
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(arch) + ", " + mode.name);
            std::string exe = dir + "/r.exe";
            // --overwrite, --auto and --caption add SFX_OVERWRITE_DEFAULT, SFX_AUTO and
            // SFX_HAS_CAPTION to the mode's flags.
            Outcome c = create("-o " + q(exe) + " --stub " + q(stub_path) + " --overwrite --auto " + texts +
                               " " + mode.options + " " + q(in));
            ASSERT_EQ(c.status, 0) << c.output;
            std::string f = readFile(exe);
            PeFacts p = peFacts(f);

            // The new last section.
            ASSERT_EQ(p.sections, sp.sections + 1);
            // Section headers are 40 bytes each. The new one sits right after the stub's last, in
            // the slot the stub left free.
            size_t last = sp.table + 40u * sp.sections, previous = last - 40;
            EXPECT_EQ(f.substr(last, 8), "_vornak_");
            EXPECT_EQ(le32(f, last + 36), 0xE2000040u);
            uint32_t raw = le32(f, last + 20), raw_size = le32(f, last + 16);
            uint32_t va = le32(f, last + 12), vsize = le32(f, last + 8);
            // The section's raw data starts where the stub ends, rounded up to the file alignment,
            // and it runs to the end of the file.
            EXPECT_EQ(raw, alignTo((uint32_t)stub.size(), sp.file_alignment));
            EXPECT_EQ(raw + raw_size, f.size());
            EXPECT_EQ(raw_size % sp.file_alignment, 0u);
            // The virtual address follows the previous section's end, rounded up to the section
            // alignment. SizeOfImage then covers the new section, rounded the same way.
            EXPECT_EQ(va, alignTo(le32(f, previous + 12) + le32(f, previous + 8), sp.section_alignment));
            EXPECT_EQ(p.size_of_image, alignTo(va + vsize, sp.section_alignment));
            EXPECT_LE(vsize, raw_size);

            // Nothing else of the stub changed.
            std::string before = stub, after = f.substr(0, stub.size());
            long marker = (long)stub.find(SFX_MARKER_BYTES);
            ASSERT_GE(marker, 0);
            ASSERT_EQ((long)f.find(SFX_MARKER_BYTES), marker);
            for (std::string* s : {&before, &after}) {
                s->replace(sp.e_lfanew + 6, 2, 2, '\0');
                s->replace(sp.optional + 8, 4, 4, '\0');   // SizeOfInitializedData
                s->replace(sp.optional + 56, 4, 4, '\0');  // SizeOfImage
                s->replace(sp.optional + 64, 4, 4, '\0');  // CheckSum
                s->replace(last, 40, 40, '\0');
                s->replace(marker + 8, SFX_CONFIG_SIZE - 8, SFX_CONFIG_SIZE - 8, '\0');
            }
            EXPECT_TRUE(before == after);

            // The record.
            uint32_t header_offset = le32(f, marker + 16), archive_offset = le32(f, marker + 12);
            // The header block opens the section, and the archive follows it directly at raw + 34.
            EXPECT_EQ(header_offset, raw);
            EXPECT_EQ(archive_offset, raw + block.size());
            EXPECT_TRUE(f.substr(header_offset, block.size()) == block);
            EXPECT_EQ(f.substr(archive_offset, 4), "PK\x03\x04");
            uint32_t eocd = le32(f, marker + 20);
            // The record's end record offset must equal the last end record actually in the file.
            EXPECT_EQ(eocd, (uint32_t)f.rfind("PK\x05\x06"));
            // The end record's comment reaches the end of the section.
            EXPECT_EQ(eocd + 22 + le16(f, eocd + 20), f.size());
            // Slot +24 holds the total size of the input files.
            EXPECT_EQ(le32(f, marker + 24), treeBytes(in));
            EXPECT_EQ(le32(f, marker + 28), mode.flags | SFX_OVERWRITE_DEFAULT | SFX_AUTO | SFX_HAS_CAPTION);
            // The completeness word is 1 by default. HeaderBlockAndFlags checks that --incomplete
            // clears it.
            EXPECT_EQ(le16(f, marker + 42), 1);
            // The record stores the stub's entry point, and the PE entry point itself is left as
            // the stub had it.
            EXPECT_EQ(le32(f, marker + 54), sp.entry_point);
            EXPECT_EQ(p.entry_point, sp.entry_point);

            // The stub CRC, as the stub computes it: its own field zeroed.
            std::string image = f.substr(0, archive_offset);
            image.replace(marker + 8, 4, 4, '\0');
            size_t start = (mode.flags & SFX_CRC_AFTER_HEADERS) ? p.e_lfanew + 248 : 0;
            uint32_t crc =
                (uint32_t)crc32(0, (const Bytef*)image.data() + start, (uInt)(image.size() - start));
            EXPECT_EQ(le32(f, marker + 8), mode.crc ? crc : 0u);
            // The PE checksum must match a recomputation over the finished file.
            EXPECT_EQ(p.checksum, peChecksum(f, p.optional + 64));

            Outcome inspect = runShell(q(vsfx_path) + " inspect " + q(exe));
            EXPECT_EQ(inspect.status, 0) << inspect.output;
            Outcome t = runShell("unzip -tq " + q(exe));
            EXPECT_EQ(t.status, 0) << t.output;

            // objdump is optional. Its machine prefix follows the stub's architecture.
            if (haveTool(std::string(arch) == "x86" ? "i686-w64-mingw32-objdump"
                                                    : "x86_64-w64-mingw32-objdump")) {
                Outcome o = runShell(std::string(arch == std::string("x86") ? "i686" : "x86_64") +
                                     "-w64-mingw32-objdump -h " + q(exe));
                ASSERT_EQ(o.status, 0) << o.output;
                // The last section line, then its flags line.
                size_t at = o.output.rfind("_vornak_");
                ASSERT_NE(at, std::string::npos) << o.output;
                std::string rest = o.output.substr(at);
                char size_hex[16], raw_hex[16];
                // objdump prints the size and the file offset as eight hex digits, so the same
                // form is searched for.
                snprintf(size_hex, sizeof size_hex, "%08x", raw_size);
                snprintf(raw_hex, sizeof raw_hex, "%08x", raw);
                EXPECT_NE(rest.find(size_hex), std::string::npos) << rest;
                EXPECT_NE(rest.find(raw_hex), std::string::npos) << rest;
                EXPECT_NE(rest.find("CONTENTS, ALLOC, LOAD, CODE, DATA"), std::string::npos) << rest;
                EXPECT_EQ(rest.find("READONLY"), std::string::npos) << rest;
                EXPECT_EQ(o.output.find(" 7 ", at), std::string::npos);
            }
        }
    }
}

// Signing after creation touches only what the default CRC leaves out.
TEST_F(CreatorTest, SignedFileStillPassesItsTests) {
    if (!haveTool("osslsigncode") || !haveTool("openssl")) GTEST_SKIP() << "needs osslsigncode and openssl";
    // A throwaway self-signed key and certificate are made in the test folder only to sign the
    // output.
    Outcome k =
        runShell("cd " + q(dir) +
                 " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                 "-subj /CN=vsfx-test");
    ASSERT_EQ(k.status, 0) << k.output;
    struct Row {
        const char* name;
        std::string options;
        // crc_passes says whether the stub CRC still matches after signing: it does with the
        // default CRC, which starts after the headers, and not with --crc-whole.
        bool crc_passes;
    } rows[] = {
        {"default", "", true},
        {"CRC over the whole image", "--crc-whole", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string exe = dir + "/s.exe", signed_exe = dir + "/signed.exe";
        fs::remove(signed_exe);
        ASSERT_EQ(create("-o " + q(exe) + " " + row.options + " " + q(in)).status, 0);
        Outcome s = runShell("osslsigncode sign -certs " + q(dir + "/cert.pem") + " -key " +
                             q(dir + "/key.pem") + " -in " + q(exe) + " -out " + q(signed_exe));
        ASSERT_EQ(s.status, 0) << s.output;
        Outcome v = runShell("osslsigncode verify -CAfile " + q(dir + "/cert.pem") + " -in " + q(signed_exe));
        EXPECT_EQ(v.status, 0) << v.output;
        EXPECT_NE(v.output.find("Signature verification: ok"), std::string::npos) << v.output;

        Outcome i = runShell(q(vsfx_path) + " inspect " + q(signed_exe));
        // inspect exits 1 when the stub CRC fails. The end record and entry point checks must pass
        // either way.
        EXPECT_EQ(i.status, row.crc_passes ? 0 : 1) << i.output;
        EXPECT_NE(i.output.find(row.crc_passes ? "stub CRC     pass" : "stub CRC     FAIL"),
                  std::string::npos)
            << i.output;
        EXPECT_NE(i.output.find("end record   pass"), std::string::npos) << i.output;
        EXPECT_NE(i.output.find("entry point  pass"), std::string::npos) << i.output;
    }
}

// Header texts and option bits; the limits of the header block.
TEST_F(CreatorTest, HeaderBlockAndFlags) {
    std::string file = dir + "/f.txt";
    writeBytes(file, "x");
    // A text of n letters, used to probe each length limit exactly at and one past its bound.
    auto text = [](size_t n) { return std::string(n, 't'); };
    struct Row {
        const char* name;
        std::string options;
        uint32_t flags;     // expected, when it succeeds
        std::string error;  // expected in the message, when it fails
    } rows[] = {
        {"defaults", "", SFX_CRC_AFTER_HEADERS, ""},
        {"caption", "--caption ''", SFX_CRC_AFTER_HEADERS | SFX_HAS_CAPTION, ""},
        {"yes/no", "--buttons yesno --custom-title",
         SFX_CRC_AFTER_HEADERS | SFX_MSG_BUTTONS | SFX_CUSTOM_TITLE, ""},
        {"ok/cancel", "--buttons okcancel", SFX_CRC_AFTER_HEADERS | SFX_MSG_BUTTONS | SFX_MSG_OKCANCEL, ""},
        {"password", "--password pw --overwrite --auto",
         SFX_CRC_AFTER_HEADERS | SFX_ENCRYPTED | SFX_OVERWRITE_DEFAULT | SFX_AUTO, ""},
        {"password from standard input", "--password-file - < " + q(file), SFX_CRC_AFTER_HEADERS | SFX_ENCRYPTED, ""},
        {"password of 254", "--password " + text(254), SFX_CRC_AFTER_HEADERS | SFX_ENCRYPTED, ""},
        {"password of 255", "--password " + text(255), 0,
         "the password is 255 bytes long; the stub's prompt takes at most 254"},
        {"empty password", "--password ''", 0, "the password is empty"},
        {"empty password file", "--password-file /dev/null", 0, "the password is empty"},
        {"password with a tab", "--password 'a\tb'", 0, "the password holds a control character"},
        {"password twice", "--password a --password-file /dev/null", 0, "give the password once"},
        {"raw flags", "--raw-flags 0x1000", SFX_SPANNED, ""},
        {"longest strings that fit together",
         "--folder " + text(260) + " --message " + text(513) + " --caption " + text(64) + " --info " +
             text(414),
         SFX_CRC_AFTER_HEADERS | SFX_HAS_CAPTION, ""},
        {"folder of 261", "--folder " + text(261), 0,
         "--folder is 261 bytes long; the stub takes at most 260"},
        {"message of 514", "--message " + text(514), 0, "--message is 514 bytes long"},
        {"caption of 65", "--caption " + text(65), 0, "--caption is 65 bytes long"},
        {"info of 512", "--info " + text(512), 0, "--info is 512 bytes long"},
        {"block of 1257",
         "--folder " + text(260) + " --message " + text(513) + " --caption " + text(64) + " --info " +
             text(415),
         0, "the texts take 1257 bytes"},
        {"bad buttons", "--buttons maybe", 0, "--buttons wants yesno or okcancel"},
        {"AES-128", "--password pw --encryption aes128", SFX_CRC_AFTER_HEADERS | SFX_ENCRYPTED, ""},
        {"unknown cipher", "--password pw --encryption des", 0,
         "--encryption wants aes256, aes192, aes128 or zipcrypto, not 'des'"},
        {"cipher without a password", "--encryption aes256", 0, "--encryption needs --password"},
        {"salt seed for the traditional cipher", "--password pw --encryption zipcrypto --salt-seed s", 0,
         "--salt-seed is for AES encryption"},
        {"salt seed without a password", "--salt-seed s", 0, "--salt-seed is for AES encryption"},
    };
    // Rows with an error must exit 1 with that message and no output. The others must write
    // exactly the expected flags.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string exe = dir + "/h.exe";
        fs::remove(exe);
        Outcome c = create("-o " + q(exe) + " " + row.options + " " + q(file));
        if (!row.error.empty()) {
            EXPECT_EQ(c.status, 1);
            EXPECT_NE(c.output.find(row.error), std::string::npos) << c.output;
            EXPECT_FALSE(fileExists(exe));
            continue;
        }
        ASSERT_EQ(c.status, 0) << c.output;
        std::string f = readFile(exe);
        long marker = (long)f.find(SFX_MARKER_BYTES);
        EXPECT_EQ(le32(f, marker + 28), row.flags);
        // The header block is the space from header offset to archive offset. The longest texts
        // give 261 + 1 + 514 + 65 + 415 = 1256 bytes, and one more letter of --info makes the
        // refused 1257.
        EXPECT_LE(le32(f, marker + 12) - le32(f, marker + 16), (uint32_t)SFX_HEADER_BLOCK_MAX);
    }
    // --incomplete clears the completeness word and nothing else.
    std::string exe = dir + "/i.exe";
    // The default build would have word +42 at 1. --incomplete must set it to 0.
    ASSERT_EQ(create("-o " + q(exe) + " --incomplete " + q(file)).status, 0);
    std::string f = readFile(exe);
    EXPECT_EQ(le16(f, f.find(SFX_MARKER_BYTES) + 42), 0);
    // inspect still accepts the file with the word cleared.
    EXPECT_EQ(runShell(q(vsfx_path) + " inspect " + q(exe)).status, 0);
}

// --- Installer mode ------------------------------------------------------------------

// The header block's extension records, read from the file by the record's
// offsets: tag and data of each, after the five strings.
std::vector<std::pair<int, std::string>> extensionRecords(const std::string& f) {
    // The five strings are skipped by their NULs. What follows up to the archive offset is a chain
    // of records: a tag byte, a 16-bit length, then that many bytes.
    long marker = (long)f.find(SFX_MARKER_BYTES);
    size_t at = le32(f, marker + 16), end = le32(f, marker + 12);
    for (int i = 0; i < 5; i++) at = f.find('\0', at) + 1;
    std::vector<std::pair<int, std::string>> out;
    // A record needs its 3-byte head. The EXPECT after the loop checks that the chain ends exactly
    // at the archive offset.
    while (at + 3 <= end) {
        size_t n = le16(f, at + 1);
        out.push_back({(uint8_t)f[at], f.substr(at + 3, n)});
        at += 3 + n;
    }
    EXPECT_EQ(at, end);
    return out;
}

// --run, read the way a command line is: the program as the archive's file
// it names, the arguments as given; refusals before anything is written.
TEST_F(CreatorTest, RunCommandIsStoredAsTheArchivesFileAndItsArguments) {
    // One program at the top and one with blanks in both folder and name, so matching and quoting
    // are both exercised.
    writeBytes(in + "/Setup.exe", "MZ");
    writeBytes(in + "/my tools/Set Up.exe", "MZ");
    // Any --run adds SFX_EXTENDED, since the command lives in an extension record.
    const uint32_t base = SFX_CRC_AFTER_HEADERS | SFX_EXTENDED;
    struct Row {
        const char* name;
        std::string options;
        std::string program, arguments;  // the record, when it succeeds
        uint32_t flags;
        std::string error;  // in the message, when it fails
    } rows[] = {
        {"program alone", "--run Setup.exe", "Setup.exe", "", base, ""},
        {"case and separators as Windows finds files", "--run 'SETUP.EXE /quiet  {folder}'", "Setup.exe",
         "/quiet  {folder}", base, ""},
        {"quoted program with blanks", "--run '  \"./my tools\\set up.exe\"\t-x {{a}} {self}'",
         "my tools\\Set Up.exe", "-x {{a}} {self}", base, ""},
        {"temporary folder", "--temp --run 'data/deep/er/leaf.txt x'", "data\\deep\\er\\leaf.txt", "x",
         base | SFX_RUN_TEMP, ""},
        {"--temp alone", "--temp", "", "", 0, "--temp needs --run"},
        {"--temp with --folder", "--temp --folder x --run Setup.exe", "", "", 0, "--folder would never be used"},
        {"twice", "--run Setup.exe --run Setup.exe", "", "", 0, "give --run once"},
        {"nothing", "--run ' '", "", "", 0, "--run names no program"},
        {"absolute", "--run /Setup.exe", "", "", 0, "not an absolute one"},
        {"drive", "--run 'C:Setup.exe'", "", "", 0, "not an absolute one"},
        {"out of the folder", "--run '../Setup.exe'", "", "", 0, "'..' leads out of the unzip folder"},
        {"device", "--run 'data/aux.exe'", "", "", 0, "'aux' names a device"},
        {"folder", "--run 'data/'", "", "", 0, "names a folder"},
        {"a folder of the archive", "--run data", "", "", 0, "the archive holds no file data to start"},
        {"missing", "--run 'setup.com'", "", "", 0, "the archive holds no file setup.com to start"},
        {"quote left open", "--run '\"my tools/Set Up.exe'", "", "", 0, "never closes it"},
        {"nothing after the quote", "--run '\"Setup.exe\"x'", "", "", 0, "a blank must follow the closing quote"},
        {"unknown placeholder", "--run 'Setup.exe {dir}'", "", "", 0, "the unknown placeholder {dir}"},
        {"placeholder left open", "--run 'Setup.exe {folder'", "", "", 0, "a '{' left open"},
        {"brace alone", "--run 'Setup.exe a}b'", "", "", 0, "a '}' alone"},
        {"control character", "--run $'Setup.exe a\\nb'", "", "", 0, "holds a control character"},
        {"not UTF-8", "--run $'Setup.exe \\xff'", "", "", 0, "not UTF-8"},
        {"arguments of 1024", "--run 'Setup.exe " + std::string(1024, 'a') + "'", "Setup.exe",
         std::string(1024, 'a'), base, ""},
        {"arguments of 1025", "--run 'Setup.exe " + std::string(1025, 'a') + "'", "", "", 0,
         "the arguments take 1025 bytes; the stub takes at most 1024"},
    };
    std::string exe = dir + "/run.exe";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(exe);
        // bash is used for the $'...' quoting of the control character and invalid byte rows.
        Outcome c = runShell("bash -c " + q(q(vsfx_path) + " create -o " + q(exe) + " " + row.options + " " + q(in)));
        if (!row.error.empty()) {
            EXPECT_EQ(c.status, 1);
            EXPECT_NE(c.output.find(row.error), std::string::npos) << c.output;
            EXPECT_FALSE(fileExists(exe));
            continue;
        }
        ASSERT_EQ(c.status, 0) << c.output;
        std::string f = readFile(exe);
        EXPECT_EQ(le32(f, f.find(SFX_MARKER_BYTES) + 28), row.flags);
        auto records = extensionRecords(f);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].first, SFX_EXT_RUN);
        // The record is the program as the archive spells it, with backslashes, then a NUL, then
        // the arguments as given. The first run of blanks after the program is dropped, and blanks
        // inside the arguments are kept.
        EXPECT_EQ(records[0].second, row.program + '\0' + row.arguments);
    }

    // The inspector names all of it.
    ASSERT_EQ(create("-o " + q(exe) + " --temp --run 'setup.exe /quiet {folder}' " + q(in)).status, 0);
    Outcome i = runShell(q(vsfx_path) + " inspect " + q(exe));
    EXPECT_EQ(i.status, 0) << i.output;
    // The record is 9 + 1 + 15 = 25 bytes.
    for (const char* line : {"SFX_CRC_AFTER_HEADERS | SFX_EXTENDED | SFX_RUN_TEMP\n",
                             "  extension 1     SFX_EXT_RUN, 25 bytes\n", "    program       \"Setup.exe\"\n",
                             "    arguments     \"/quiet {folder}\"\n",
                             "  manifest: ", " bytes, requestedExecutionLevel \"asInvoker\"\n"})
        EXPECT_NE(i.output.find(line), std::string::npos) << line << i.output;
    // A run record without its NUL is shown as damaged, and fails the stub CRC.
    std::string f = readFile(exe);
    size_t nul = f.find(std::string("Setup.exe") + '\0' + "/quiet");
    ASSERT_NE(nul, std::string::npos);
    // Byte 9 after the match is the NUL that follows "Setup.exe". Turning it into a blank leaves a
    // record without its separator and also changes bytes the stub CRC covers.
    f[nul + 9] = ' ';
    writeBytes(exe, f);
    i = runShell(q(vsfx_path) + " inspect " + q(exe));
    EXPECT_EQ(i.status, 1);
    EXPECT_NE(i.output.find("SFX_EXT_RUN, 25 bytes\n    damaged: not PROGRAM, NUL, ARGUMENTS\n"), std::string::npos)
        << i.output;

    // A wrapped archive's names count alike, by their case beyond ASCII too.
    ZipWriter zip;
    zip.add({"Bin/Setup.EXE", "MZ"});
    // Ä in UTF-8, marked with the UTF-8 flag so its case folds beyond ASCII.
    ZipEntry flagged{"\xC3\x84rger/run.exe", "MZ"};  // Ärger, with the UTF-8 flag
    flagged.flags = 0x800;
    zip.add(flagged);
    zip.finish();
    writeBytes(dir + "/source.zip", zip.bytes());
    // Each pair is the name given to --run and the program expected in the record: matched
    // regardless of case and separator kind, spelled as stored. An empty second means a refusal.
    const std::pair<std::string, std::string> wrapped[] = {
        {"bin\\setup.exe", "Bin\\Setup.EXE"}, {"\xC3\xA4RGER/RUN.EXE", "\xC3\x84rger\\run.exe"}, {"setup.exe", ""}};
    for (const auto& w : wrapped) {
        SCOPED_TRACE(w.first);
        fs::remove(exe);
        Outcome c = create("-o " + q(exe) + " --run " + q(w.first) + " --from-zip " + q(dir + "/source.zip"));
        if (w.second.empty()) {
            EXPECT_EQ(c.status, 1);
            EXPECT_NE(c.output.find("the archive holds no file setup.exe"), std::string::npos) << c.output;
            continue;
        }
        ASSERT_EQ(c.status, 0) << c.output;
        auto records = extensionRecords(readFile(exe));
        ASSERT_EQ(records.size(), 1u);
        // No arguments were given, so the record is the program and its NUL alone.
        EXPECT_EQ(records[0].second, w.second + '\0');
    }
}

// Without --admin, a folder under the program or the Windows folder draws a
// warning: without administrator rights nothing can be written there.
TEST_F(CreatorTest, FoldersForAdministratorsWantAdmin) {
    std::string file = dir + "/f.txt", exe = dir + "/a.exe";
    writeBytes(file, "x");
    const std::string warning = "only administrators may write to; add --admin";
    struct Row {
        // warned says whether the folder needs the --admin warning.
        std::string folder;
        bool warned;
    } rows[] = {
        {"%ProgramFiles%\\Demo", true},
        {"%programfiles(x86)%\\Demo", true},
        {"%CommonProgramFiles%/Demo", true},
        {"%SystemRoot%", true},
        {"%windir%\\Fonts", true},
        {"C:\\Program Files\\Demo", true},
        {"d:/program files (x86)/Demo", true},
        {"C:\\WINDOWS\\System32", true},
        {"%SystemDrive%\\WINNT", true},
        {"\\Program Files\\Demo", true},
        {"C:\\Program Files Demo", false},
        {"C:\\Demo\\Program Files", false},
        {"%LOCALAPPDATA%\\Demo", false},
        {"%ProgramFilesX%\\Demo", false},
        {"Program Files\\Demo", false},
        {"\\\\server\\Program Files", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        // Every folder is accepted, and only the warning depends on the row. Environment names
        // match regardless of case, and both separators, drive letters and a rooted path without a
        // drive count. Prefixes, deeper paths, relative paths, server paths and an empty folder do
        // not warn.
        Outcome c = create("-o " + q(exe) + " --folder " + q(row.folder) + " " + q(file));
        ASSERT_EQ(c.status, 0) << c.output;
        EXPECT_EQ(c.output.find(warning) != std::string::npos, row.warned) << c.output;
    }
    // With -q and --admin the build prints nothing at all.
    Outcome c = create("-q -o " + q(exe) + " --admin --folder '%ProgramFiles%\\Demo' " + q(file));
    ASSERT_EQ(c.status, 0) << c.output;
    EXPECT_EQ(c.output, "");  // no warning
}

// Clear refusals, a non-zero status and nothing left behind: no output, no
// temporary file, and an earlier output of the same name untouched.
TEST_F(CreatorTest, ErrorsLeaveNothingBehind) {
    std::string stub = readFile(stubFor("x86"));
    PeFacts sp = peFacts(stub);
    std::string no_marker = stub, no_room = stub;
    // The 8-byte marker is overwritten, so the stub has no record to fill.
    no_marker.replace(no_marker.find(SFX_MARKER_BYTES), 8, "NOTHERE!");
    // The last byte of the 40-byte slot after the last section header is made nonzero, so the slot
    // no longer counts as free.
    no_room[sp.table + 40u * sp.sections + 39] = 1;
    writeBytes(dir + "/no-marker.exe", no_marker);
    writeBytes(dir + "/no-room.exe", no_room);
    writeBytes(dir + "/full/x.txt", "x");
    writeBytes(dir + "/long/" + std::string(201, 'L'), "x");
    // A readme.txt at the top of another input collides with the tree's own readme.txt.
    writeBytes(dir + "/dup/readme.txt", "another");
    std::string out_dir = dir + "/o";
    fs::create_directories(out_dir);
    std::string exe = out_dir + "/x.exe";
    struct Row {
        const char* name;
        std::string args;
        std::string message;
    } rows[] = {
        {"missing input", q(dir + "/nothing"), "cannot read " + dir + "/nothing: No such file or directory"},
        {"name of 201 bytes", q(dir + "/long"), "is 201 bytes long; the stub takes names of at most 200"},
        {"the same name twice", q(in) + " " + q(dir + "/dup/readme.txt"),
         "would both be stored as readme.txt"},
        {"stub without marker", "--stub " + q(dir + "/no-marker.exe") + " " + q(in),
         "has no configuration record"},
        {"stub without room", "--stub " + q(dir + "/no-room.exe") + " " + q(in),
         "no room in its section table"},
        {"stub missing", "--stub " + q(dir + "/none.exe") + " " + q(in), "cannot read " + dir + "/none.exe"},
        {"no inputs", "", "nothing to put in the archive"},
        {"unknown option", "--bogus " + q(in), "unknown option --bogus"},
        {"level 13", "--level 13 " + q(in), "--level wants a number up to 12"},
        {"password on a wrapped archive", "--password x --from-zip " + q(dir + "/a.zip"),
         "--password cannot"},
        {"span size without folder", "--span-size 100000 " + q(in), "--span-size and --span-dir go together"},
        {"spanned set not named .exe", "--span-size 100000 --span-dir " + q(dir + "/s") + " " + q(in),
         "must be named NAME.exe"},
        {"span folder not empty", "--span-size 100000 --span-dir " + q(dir + "/full") + " " + q(in),
         "is not empty"},
        {"disks too small", "--span-size 2000 --span-dir " + q(dir + "/s") + " " + q(in),
         "--span-size must be at least"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An earlier output of the same name is written before every row. Each refusal must leave
        // it exactly as it was.
        writeBytes(exe, "earlier output");
        std::string args = row.args;
        // Only the row about naming needs an output not ending in .exe.
        std::string out = std::string(row.name) == "spanned set not named .exe" ? out_dir + "/x.bin" : exe;
        Outcome c = create("-o " + q(out) + " " + args);
        EXPECT_EQ(c.status, 1) << c.output;
        EXPECT_NE(c.output.find(row.message), std::string::npos) << c.output;
        EXPECT_EQ(readFile(exe), "earlier output");
        // The output folder must still hold only x.exe, so no temporary file survives.
        EXPECT_EQ(listTree(out_dir), std::vector<std::string>{"x.exe"});
        // The span folder must never be created, and the full one must keep its single file.
        EXPECT_FALSE(fileExists(dir + "/s"));
        EXPECT_EQ(listTree(dir + "/full"), std::vector<std::string>{"x.txt"});
    }
    // A file of 4 GiB needs ZIP64, which a spanned set cannot hold (a
    // sparse file: nothing is read).
    std::string big = dir + "/big/huge.bin";
    fs::create_directories(dir + "/big");
    // Truncating to 0 fails when the file does not exist, and then an empty file is written
    // instead. The next truncate makes it a sparse 4 GiB.
    if (truncate((big).c_str(), 0) != 0) writeBytes(big, "");
    ASSERT_EQ(truncate(big.c_str(), 0x100000000ll), 0);
    Outcome c = create("-o " + q(exe) + " --span-size 100000000 --span-dir " + q(dir + "/s") + " " + q(big));
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.output.find("4 GiB or larger (stored, with its encryption); a spanned set cannot hold that"),
              std::string::npos)
        << c.output;
    EXPECT_FALSE(fileExists(dir + "/s"));
    EXPECT_EQ(readFile(exe), "earlier output");
    EXPECT_EQ(listTree(out_dir), std::vector<std::string>{"x.exe"});
}

// The default stub is the i686 one beside the vsfx program.
TEST_F(CreatorTest, DefaultStubIsBesideTheProgram) {
    // Identical bytes from the default build and from one naming the x86 stub show the default is
    // that stub.
    std::string a = dir + "/default.exe", b = dir + "/named.exe";
    ASSERT_EQ(create("-o " + q(a) + " " + q(in)).status, 0);
    ASSERT_EQ(create("-o " + q(b) + " --stub " + q(stubFor("x86")) + " " + q(in)).status, 0);
    EXPECT_TRUE(readFile(a) == readFile(b));
}

// --- The publisher's texts and password beyond ASCII ------------------------------

// A literal's bytes, NULs included.
template <size_t N>
std::string bytesOf(const char (&literal)[N]) {
    // N - 1 drops only the terminating NUL. The NULs inside the literal are kept, where
    // constructing from a char pointer would stop at the first one.
    return std::string(literal, N - 1);
}

// Plain ASCII texts are written as they always were: the five strings and
// no record. A text beyond ASCII makes them UTF-8, with the record that says
// so, and a warning for each such text naming the ANSI code pages (the one
// of --code-page first) in which Windows 95/98 show it.
TEST_F(CreatorTest, TextsBeyondAsciiAreUtf8WithTheirRecord) {
    // In each row the five strings appear in the order folder, an empty second, message, caption,
    // info.
    std::string file = dir + "/f.txt";
    writeBytes(file, "x");
    struct Row {
        const char* name;
        std::string options;
        std::string strings;  // the five strings as stored, when it succeeds
        std::string shown;    // in the output: a warning, or the refusal
    } rows[] = {
        {"ASCII", "--folder 'C:\\Demo' --message 'Install Demo?' --caption Demo --info 'v1.0'",
         bytesOf("C:\\Demo\0\0Install Demo?\0Demo\0v1.0\0"), ""},
        {"German", "--caption 'Über Demo' --message 'Größe: 3 MB'",
         bytesOf("\0\0Größe: 3 MB\0Über Demo\0\0"),
         "warning: --caption 'Über Demo': Windows 95/98 show it only with ANSI code page 1252, 1250, 1254, 1257 "
         "or 1258 (Windows NT and later everywhere)"},
        {"Japanese, aimed at 932", "--code-page 932 --info 'インストール'",
         bytesOf("\0\0\0\0インストール\0"),
         "warning: --info 'インストール': Windows 95/98 show it only with ANSI code page 932 or 936 (Windows NT"},
        {"Japanese, aimed at 1252", "--message 'インストール'", bytesOf("\0\0インストール\0\0\0"),
         "only with ANSI code page 932 or 936, not with 1252 of --code-page (Windows NT and later everywhere)"},
        {"beyond every code page", "--message '😀'", bytesOf("\0\0😀\0\0\0"),
         "Windows 95/98 show it whole with no ANSI code page"},
        {"folder", "--folder 'C:\\Demo Grüße'", bytesOf("C:\\Demo Grüße\0\0\0\0\0"),
         "--folder 'C:\\Demo Grüße': the self-extractor's paths are in the ANSI code page: it unzips there only on "
         "Windows of ANSI code page 1252, 1250, 1254, 1257 or 1258"},
        {"folder no code page aimed at holds", "--code-page 1251 --folder 'C:\\Grüße'",
         bytesOf("C:\\Grüße\0\0\0\0\0"), "1250, 1252, 1254, 1257 or 1258, not on 1251 of --code-page"},
        {"caption too long in bytes", "--caption " + q(std::string(33, 'x') + std::string(16, 'x') + "ÜÜÜÜÜÜÜÜ"),
         "", "--caption is 65 bytes long; the stub takes at most 64"},
        {"not UTF-8", "--message $'Gr\\xf6\\xdfe'", "", "--message is not well-formed UTF-8"},
        {"code page not an ANSI one", "--code-page 437", "", "--code-page wants an ANSI code page of Windows"},
    };
    // The caption row is 33 + 16 letters plus eight Ü of two bytes each, which makes 65 bytes. The
    // refusal counts bytes, not characters.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string exe = dir + "/t.exe";
        fs::remove(exe);
        // bash: for the $'...' of the invalid bytes.
        Outcome c = runShell("bash -c " + q(q(vsfx_path) + " create -o " + q(exe) + " " + row.options + " " + q(file)));
        if (row.strings.empty()) {
            EXPECT_EQ(c.status, 1);
            EXPECT_NE(c.output.find(row.shown), std::string::npos) << c.output;
            EXPECT_FALSE(fileExists(exe));
            continue;
        }
        ASSERT_EQ(c.status, 0) << c.output;
        if (row.shown.empty())
            EXPECT_EQ(c.output.find("warning"), std::string::npos) << c.output;
        else
            EXPECT_NE(c.output.find(row.shown), std::string::npos) << c.output;
        std::string f = readFile(exe);
        long marker = (long)f.find(SFX_MARKER_BYTES);
        uint32_t flags = le32(f, marker + 28);
        // The ASCII row is recognised by its name. It alone must have no SFX_EXTENDED flag and no
        // records.
        bool ascii = std::string(row.name) == "ASCII";
        EXPECT_EQ(flags & SFX_EXTENDED, ascii ? 0u : (uint32_t)SFX_EXTENDED);
        size_t header = le32(f, marker + 16), archive = le32(f, marker + 12);
        EXPECT_EQ(f.substr(header, row.strings.size()), row.strings);
        std::vector<std::pair<int, std::string>> records;
        if (!ascii) records = extensionRecords(f);
        else EXPECT_EQ(archive - header, row.strings.size());
        EXPECT_EQ(records.size(), ascii ? 0u : 1u);
        // The UTF-8 texts record carries no data: its tag alone says the strings are UTF-8.
        if (!records.empty()) EXPECT_EQ(records[0], std::make_pair((int)SFX_EXT_UTF8_TEXTS, std::string()));
    }

    // Quiet: the record all the same, no warning.
    std::string exe = dir + "/q.exe";
    // -q silences the warning, but the record is written all the same.
    Outcome c = create("-q -o " + q(exe) + " --caption 'Über' " + q(file));
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.output, "");
    EXPECT_EQ(extensionRecords(readFile(exe)).size(), 1u);
    Outcome listing = runShell(q(vsfx_path) + " inspect " + q(exe));
    EXPECT_NE(listing.output.find("SFX_EXT_UTF8_TEXTS"), std::string::npos) << listing.output;
}

// The password is stored as UTF-8; Windows 95/98 take at the stub's prompt
// what their ANSI code page holds, so the creator refuses a password that
// the code page aimed at lacks a character of.
TEST_F(CreatorTest, PasswordsMustLieInTheCodePageAimedAt) {
    std::string file = dir + "/f.txt";
    writeBytes(file, "x");
    // A Cyrillic password in a file with a CRLF line end, which the rows try under different code
    // pages.
    writeBytes(dir + "/pw", "пароль\r\n");
    struct Row {
        const char* name;
        std::string options;
        std::string error;  // expected in the message, when it fails
    } rows[] = {
        {"Latin and the euro in 1252", "--password 'pässwörd€'", ""},
        {"Cyrillic in 1252", "--password 'пароль'",
         "the password holds 'п', which the stub's prompt cannot take on Windows 95/98 of code page 1252 "
         "(--code-page); --code-page 932, 936, 949, 950 or 1251 holds the whole password"},
        {"Cyrillic from a file", "--password-file " + q(dir + "/pw"), "the password holds 'п'"},
        {"Cyrillic in 1251", "--code-page 1251 --password-file " + q(dir + "/pw"), ""},
        {"Latin in 1251", "--code-page 1251 --password 'pässwörd'",
         "the password holds 'ä', which the stub's prompt cannot take on Windows 95/98 of code page 1251"},
        {"Chinese in 950", "--code-page 950 --password '中文'", ""},
        {"beyond every code page", "--password 'pw😀'",
         "the password holds '😀', which the stub's prompt cannot take on Windows 95/98 of code page 1252 "
         "(--code-page); no Windows ANSI code page holds the whole password"},
        {"not UTF-8", "--password $'p\\xe4ss'", "the password is not well-formed UTF-8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string exe = dir + "/p.exe";
        fs::remove(exe);
        // bash is used for the $'...' row of the invalid byte.
        Outcome c = runShell("bash -c " + q(q(vsfx_path) + " create -o " + q(exe) + " " + row.options + " " + q(file)));
        if (row.error.empty()) {
            EXPECT_EQ(c.status, 0) << c.output;
        } else {
            EXPECT_EQ(c.status, 1);
            EXPECT_NE(c.output.find(row.error), std::string::npos) << c.output;
            EXPECT_FALSE(fileExists(exe));
        }
    }
}

// A password beyond ASCII is stored as its UTF-8 bytes, as bsdtar stores it:
// bsdtar extracts with it, for both ciphers. 7-Zip (p7zip 16.02) extracts
// too: it makes the ZIP password of UTF-8 bytes when it reads as well.
TEST_F(CreatorTest, PasswordsBeyondAsciiOpenInOtherTools) {
    if (!haveTool("7z") || !haveTool("bsdtar")) GTEST_SKIP() << "needs 7z and bsdtar";
    const std::string password = "pässwörd€";
    for (const char* cipher : {"aes256", "zipcrypto"}) {
        SCOPED_TRACE(cipher);
        std::string exe = dir + "/out.exe", out = dir + "/x";
        Outcome c = create("-o " + q(exe) + " --password " + q(password) + " --encryption " + cipher + " " + q(in));
        ASSERT_EQ(c.status, 0) << c.output;

        fs::remove_all(out);
        fs::create_directories(out);
        Outcome b = runShell("bsdtar -x --passphrase " + q(password) + " -C " + q(out) + " -f " + q(exe));
        EXPECT_EQ(b.status, 0) << b.output;
        expectSameTree(in, out);

        fs::remove_all(out);
        Outcome z = runShell("7z x -tzip -p" + q(password) + " -o" + q(out) + " " + q(exe));
        EXPECT_EQ(z.status, 0) << z.output;
        expectSameTree(in, out);

        // The same password in Windows-1252 bytes is another password.
        Outcome ansi = runShell("bsdtar -x --passphrase $'p\\xe4ssw\\xf6rd\\x80' -C " + q(out) + " -f " + q(exe));
        EXPECT_NE(ansi.status, 0) << ansi.output;
    }
}

// --no-archiver-button: the flag, named by vsfx inspect.
TEST_F(CreatorTest, NoArchiverButtonIsAFlag) {
    std::string exe = dir + "/n.exe";
    ASSERT_EQ(create("-o " + q(exe) + " --no-archiver-button " + q(in)).status, 0);
    std::string f = readFile(exe);
    // The flag is added to the default SFX_CRC_AFTER_HEADERS and nothing else changes.
    EXPECT_EQ(le32(f, f.find(SFX_MARKER_BYTES) + 28), (uint32_t)(SFX_CRC_AFTER_HEADERS | SFX_NO_ARCHIVER));
    Outcome listing = runShell(q(vsfx_path) + " inspect " + q(exe));
    EXPECT_NE(listing.output.find("SFX_CRC_AFTER_HEADERS | SFX_NO_ARCHIVER\n"), std::string::npos) << listing.output;
}

// --- Spanned sets ----------------------------------------------------------------

// A spanned set as the creator lays it out, read back piece by piece.
struct SpanSet {
    // pieces holds each disk's archive bytes. With .ZIP names that is the whole SETUP.ZIP; with
    // .EXE names disk 1's piece starts at its archive offset.
    std::vector<std::string> pieces;  // each disk's archive bytes (disk 1's from archive_offset on)
    std::vector<size_t> piece_start;  // where each piece starts in its disk's file
    // Both fields are read from disk 1's executable: the archive offset from +12 and the flags
    // from +28.
    uint32_t archive_offset = 0;
    uint32_t flags = 0;
};

class CreatorSpan : public EngineTest {
public:
    void SetUp() override {
        if (access(vsfx_path.c_str(), X_OK) != 0 || access(stubFor("x86").c_str(), R_OK) != 0)
            GTEST_SKIP() << "no vsfx or stub in " << bin_dir;
        EngineTest::SetUp();
        // Disk 1 holds the executable (the stub and an empty header block)
        // and a few thousand bytes of archive; the inputs fill three more
        // disks, so that entries are cut at every disk change.
        exe_size = alignTo((uint32_t)fs::file_size(stubFor("x86")) + 5, 512);
        // A disk holds the executable and about 5000 more bytes. Disk 1 therefore carries only a
        // little archive, and the files below are sized to spill across at least three more disks.
        disk = exe_size + 5000;
        in = dir + "/in";
        // c.bin is larger than a whole disk, so its data must be cut at least once. The other
        // sizes land cuts at varied points.
        writeBytes(in + "/a.bin", noise(disk / 3, 1));
        writeBytes(in + "/b.txt", std::string(20000, 'b') + noise(1000, 2));
        writeBytes(in + "/sub/c.bin", noise(disk + disk / 5 + 1, 3));
        writeBytes(in + "/sub/empty.txt", "");
        writeBytes(in + "/d.bin", noise(disk / 2 + 3, 4));
        writeBytes(in + "/sub/f.bin", noise(disk / 2 + 2, 6));
        writeBytes(in + "/e.bin", noise(7, 5));
        fs::create_directories(in + "/folder");
    }

    // Points VSFX_DRIVE_A at the folder of disk n, which the engine then reads as drive A:.
    void insert(int n) { setenv("VSFX_DRIVE_A", (span + "/disk" + std::to_string(n)).c_str(), 1); }

    // Answers every disk change with OK after putting the requested disk in.
    void insertOnRequest() {
        // Every disk-change question is answered with 1. The observer puts in the disk whose
        // number the question carries.
        ui.setDefault(UiOp::confirmDiskChange, 1);
        ui.observer = [this](const UiCall& call) {
            if (call.op == UiOp::confirmDiskChange) insert((int)call.value);
        };
    }

    std::string in, span;
    // disk is the base disk size, which each row varies by 0 to 3 bytes.
    uint32_t exe_size = 0, disk = 0;
};

// Reads every disk of the set in span: checks the sizes, labels and names
// and returns the pieces.
SpanSet readSet(const std::string& span, uint64_t size, bool exe_names) {
    // Disks are counted by consecutive disk1, disk2 and so on, stopping at the first missing
    // folder.
    SpanSet set;
    int disks = 0;
    while (fs::exists(span + "/disk" + std::to_string(disks + 1))) disks++;
    for (int n = 1; n <= disks; n++) {
        SCOPED_TRACE("disk " + std::to_string(n));
        std::string folder = span + "/disk" + std::to_string(n);
        char label[16];
        // With %03d, disk 1's label reads "PKBACK# 001".
        snprintf(label, sizeof label, "PKBACK# %03d", n);
        EXPECT_EQ(readFile(folder + "/.windows-label"), label);
        std::vector<std::string> want = {".windows-label"};
        // With .ZIP names disk 1 holds SETUP.EXE and SETUP.ZIP, and the other disks hold
        // SETUP.ZIP. With .EXE names every disk holds a single SETUP.EXE.
        if (n == 1 && !exe_names) want.push_back("SETUP.EXE");
        want.push_back(exe_names ? "SETUP.EXE" : "SETUP.ZIP");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(listTree(folder), want);
        uint64_t used = 0;
        // The label file is left out, and the files that count must fit the disk size.
        for (const auto& name : want)
            if (name[0] != '.') used += fs::file_size(folder + "/" + name);
        EXPECT_LE(used, size);
        std::string piece = readFile(folder + "/" + (exe_names ? "SETUP.EXE" : "SETUP.ZIP"));
        size_t start = 0;
        if (n == 1) {
            std::string exe = readFile(folder + "/SETUP.EXE");
            size_t marker = exe.find(SFX_MARKER_BYTES);
            set.archive_offset = le32(exe, marker + 12);
            set.flags = le32(exe, marker + 28);
            // A spanned set stores 0 where the end record offset would go, so start-up makes no
            // end record test.
            EXPECT_EQ(le32(exe, marker + 20), 0u);  // no end-record test
            // With .EXE names disk 1's file starts with the stub, so its piece begins at the
            // archive offset.
            if (exe_names) start = set.archive_offset;
        }
        set.pieces.push_back(piece.substr(start));
        set.piece_start.push_back(start);
    }
    return set;
}

// Walks the records across the pieces: every record lies whole on one disk,
// what is left of cut entry data keeps the walk's 4-byte step, and the
// central directory's disks and offsets point at the local headers.
void checkRecordsWhole(const SpanSet& set) {
    // The pieces are joined into one buffer, and bounds records where each starts. For example,
    // with bounds {0, 5000, 11000}, offset 5000 lies on disk index 1.
    std::string all;
    std::vector<size_t> bounds;  // where each piece starts in all
    for (const auto& p : set.pieces) {
        bounds.push_back(all.size());
        all += p;
    }
    auto diskOf = [&](size_t at) {
        // upper_bound finds the first start past at, and the disk is the one before it.
        return (size_t)(std::upper_bound(bounds.begin(), bounds.end(), at) - bounds.begin() - 1);
    };
    // A record is whole when its first and last byte fall on the same disk.
    auto whole = [&](size_t at, size_t n, const std::string& what) {
        EXPECT_EQ(diskOf(at), diskOf(at + n - 1)) << what << " at " << at << " is split";
    };
    // The set opens with the spanning signature, so the first local header sits at 4.
    ASSERT_EQ(all.substr(0, 4), "PK\x07\x08");
    size_t at = 4;
    std::vector<std::pair<size_t, size_t>> locals;  // disk, offset in that disk's file
    int centrals = 0;
    for (;;) {
        ASSERT_LE(at + 4, all.size());
        uint32_t sig = le32(all, at);
        if (sig == 0x04034B50) {
            uint16_t flags = le16(all, at + 6);
            // The header span includes 12 more bytes when bit 0 is set, so the encryption header
            // must not be cut from its local header either.
            size_t head = 30 + le16(all, at + 26) + le16(all, at + 28) + ((flags & 1) ? 12 : 0);
            whole(at, head, "local header");
            size_t d = diskOf(at);
            // locals keeps the disk and the offset in that disk's own file, adding piece_start for
            // disk 1 with .EXE names, as the central directory must state it.
            locals.push_back({d, at - bounds[d] + set.piece_start[d]});
            // The data's end comes from the compressed size at +18, which already counts any
            // encryption header.
            size_t data = at + head,
                   end = at + 30 + le16(all, at + 26) + le16(all, at + 28) + le32(all, at + 18);
            for (size_t b : bounds)
                if (b > data && b < end) EXPECT_EQ((end - b) % 4, 0u) << "data cut at " << b;
            at = end;
            if (flags & 8) {
                whole(at, 16, "data descriptor");
                at += 16;
            }
        } else if (sig == 0x02014B50) {
            size_t n = 46 + le16(all, at + 28) + le16(all, at + 30) + le16(all, at + 32);
            whole(at, n, "central header");
            ASSERT_LT((size_t)centrals, locals.size());
            // The central header's disk number at +34 and local offset at +42 must name the
            // matching local header.
            EXPECT_EQ(le16(all, at + 34), locals[centrals].first);
            EXPECT_EQ(le32(all, at + 42), locals[centrals].second);
            centrals++;
            at += n;
        } else {
            ASSERT_EQ(sig, 0x06054B50u) << "at " << at;
            whole(at, 22, "end record");
            // The end record names its own disk, and its comment reaches the end of the last
            // piece.
            EXPECT_EQ(le16(all, at + 4), diskOf(at));
            EXPECT_EQ(at + 22 + le16(all, at + 20), all.size());
            break;
        }
    }
    // Every local header must have exactly one central header.
    EXPECT_EQ((size_t)centrals, locals.size());
}

TEST_F(CreatorSpan, SetsAreCutAsTheWalkReadsThem) {
    struct Row {
        const char* name;
        std::string options;
        bool exe_names;
        bool aes;
    } rows[] = {
        {".ZIP names, deflate", "", false, false},
        {".ZIP names, password, descriptors, stored", "--level 0 --password pw --descriptors --encryption zipcrypto",
         false, false},
        {".ZIP names, AES-128, descriptors, stored", "--level 0 --password pw --descriptors --encryption aes128", false,
         true},
        {".EXE names, stored", "--level 0 --span-exe-names", true, false},
        {".EXE names, password (AES-256)", "--password pw --span-exe-names", true, true},
    };
    for (const auto& row : rows) {
        // Disk sizes one byte apart cut the data at every remainder modulo 4.
        for (uint32_t delta = 0; delta < 4; delta++) {
            uint64_t size = disk + delta;
            SCOPED_TRACE(std::string(row.name) + ", disks of " + std::to_string(size));
            span = dir + "/span";
            fs::remove_all(span);
            Outcome c =
                runShell(q(vsfx_path) + " create -o " + q(dir + "/SETUP.EXE") + " --span-size " +
                         std::to_string(size) + " --span-dir " + q(span) + " " + row.options + " " + q(in));
            ASSERT_EQ(c.status, 0) << c.output;
            // A spanned build writes nothing at the -o path. Its executable goes to disk 1
            // instead.
            EXPECT_FALSE(fileExists(dir + "/SETUP.EXE"));
            SpanSet set = readSet(span, size, row.exe_names);
            // At least four disks are needed for entries to be cut at several disk changes.
            ASSERT_GE(set.pieces.size(), 4u);
            EXPECT_EQ(set.flags & (SFX_SPANNED | SFX_SPAN_EXE_NAMES),
                      SFX_SPANNED | (row.exe_names ? SFX_SPAN_EXE_NAMES : 0));
            checkRecordsWhole(set);
            // Start-up's tests pass on the executable of disk 1.
            Outcome i = runShell(q(vsfx_path) + " inspect " + q(span + "/disk1/SETUP.EXE"));
            EXPECT_EQ(i.status, 0) << i.output;
            EXPECT_NE(i.output.find("stub CRC     pass"), std::string::npos) << i.output;

            // Info-ZIP joins the pieces as a split archive.
            if (haveTool("zip") && haveTool("unzip")) {
                std::string join = dir + "/join";
                fs::remove_all(join);
                fs::create_directories(join);
                size_t n = set.pieces.size();
                // Info-ZIP names the parts x.z01, x.z02 and so on, with the last as x.zip. zip -s
                // 0 then joins them into one archive.
                for (size_t i = 0; i + 1 < n; i++) {
                    char name[16];
                    snprintf(name, sizeof name, "/x.z%02zu", i + 1);
                    writeBytes(join + name, readFile(span + "/disk" + std::to_string(i + 1) +
                                                     (row.exe_names ? "/SETUP.EXE" : "/SETUP.ZIP")));
                }
                writeBytes(join + "/x.zip", set.pieces[n - 1]);
                // Info-ZIP's unzip reads no AES entries; 7-Zip tests those.
                Outcome j = runShell("cd " + q(join) + " && zip -q -s 0 x.zip --out joined.zip && " +
                                     (row.aes ? "7z t -ppw joined.zip >/dev/null" : "unzip -tq -P pw joined.zip"));
                EXPECT_EQ(j.status, 0) << j.output;
            }

            // The engine reads the set from drive A:, disk after disk.
            ui.calls.clear();
            fs::remove_all(out);
            // The engine is told it runs as A:\SETUP.EXE from a spanned set, with the record's
            // archive offset. Any archive file left open by the previous run is closed so it opens
            // disk 1 afresh.
            textCopy(own_path, sizeof own_path, "A:\\SETUP.EXE");
            session.spanned = true;
            session.span_exe_names = row.exe_names;
            sfx_config.archive_offset = set.archive_offset;
            if (session.archive_file) platform.close(session.archive_file);
            session.archive_file = 0;
            // A writable array, since session.password is assigned a char pointer.
            char password[] = "pw";
            session.password = password;
            // The run starts with disk 1 in the drive, and each change request then puts in the
            // disk asked for.
            insert(1);
            insertOnRequest();
            ASSERT_EQ(run(), 0) << ui.transcript();
            expectSameTree(in, out);

            // Again, answering No at every overwrite question: the walk
            // passes over data that runs onto the next disk by reading that
            // disk in steps of 4 bytes, and must meet the next header.
            for (const auto& name : listTree(in))
                if (name.back() != '/') writeBytes(out + "/" + name, "kept");
            ui.calls.clear();
            ui.setDefault(UiOp::confirmOverwrite, UI_NO);
            insert(1);
            EXPECT_EQ(run(), 0) << ui.transcript();
            EXPECT_EQ(ui.count(UiOp::reportFatal), 0u) << ui.transcript();
            size_t files = 0;
            for (const auto& name : listTree(in)) files += name.back() != '/';
            // One overwrite question per file means no entry was lost while skipping.
            EXPECT_EQ(ui.count(UiOp::confirmOverwrite), files) << ui.transcript();
            EXPECT_EQ(readFile(out + "/sub/c.bin"), "kept");
            // The default is set back to yes so the next size starts with extraction.
            ui.setDefault(UiOp::confirmOverwrite, UI_YES);
        }
    }
}

// A record larger than a whole disk cannot be placed: the run fails and
// removes the folders it made.
TEST_F(CreatorSpan, RecordLargerThanADiskIsRefused) {
    if (!haveTool("python3")) GTEST_SKIP() << "needs python3";
    std::string zip = dir + "/commented.zip";
    Outcome m =
        runShell("python3 -c \"import zipfile\nwith zipfile.ZipFile('" + zip +
                 "','w') as z:\n  i=zipfile.ZipInfo('a.txt'); i.comment=b'c'*60000; z.writestr(i,'a')\"");
    ASSERT_EQ(m.status, 0) << m.output;
    span = dir + "/span";
    uint32_t size = alignTo((uint32_t)fs::file_size(stubFor("x86")) + 5, 512) + 1000;
    Outcome c = runShell(q(vsfx_path) + " create -o " + q(dir + "/SETUP.EXE") + " --span-size " +
                         std::to_string(size) + " --span-dir " + q(span) + " --from-zip " + q(zip));
    EXPECT_EQ(c.status, 1);
    // The refusal names the record that does not fit.
    EXPECT_NE(c.output.find("does not fit on a disk"), std::string::npos) << c.output;
    // The run must remove the span folder it made.
    EXPECT_FALSE(fileExists(span));
}

}  // namespace
