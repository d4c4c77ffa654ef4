// Archives past the classic limits (ZIP64), judged from outside: what vsfx
// create writes is read back by Info-ZIP unzip, 7-Zip and bsdtar and its
// records are decoded here from the bytes; ZIP64 archives from those writers
// and Python are wrapped; vsfx inspect shows the values; vsfx test and an
// unattended vsfx run take every self-extractor made here, and the files
// come out whole. Files of gigabytes are sparse, so that only what is
// written costs time, and are judged by size and CRC-32, read in pieces.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "container/sfx_config.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

const std::string bin_dir = VSFX_BIN_DIR;
const std::string vsfx_path = bin_dir + "/vsfx";
const uint64_t all_ones = 0xFFFFFFFF;

uint64_t le(const std::string& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | (uint8_t)b[at + i];
    return v;
}

// count bytes of path from offset on; the files may be larger than memory.
std::string readAt(const std::string& path, uint64_t offset, size_t count) {
    std::string out(count, '\0');
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t n = fd < 0 ? -1 : pread(fd, &out[0], count, (off_t)offset);
    if (fd >= 0) close(fd);
    out.resize(n < 0 ? 0 : (size_t)n);
    return out;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The regular files under root: relative name to contents.
std::map<std::string, std::string> filesUnder(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& f : fs::recursive_directory_iterator(root))
        if (f.is_regular_file())
            files[fs::relative(f.path(), root).string()] = readAt(f.path().string(), 0, (size_t)f.file_size());
    return files;
}

// A file's size and CRC-32, read a piece at a time.
struct Sum {
    uint64_t size;
    uint32_t crc;
    bool operator==(const Sum& o) const { return size == o.size && crc == o.crc; }
};

std::ostream& operator<<(std::ostream& os, const Sum& s) { return os << s.size << " bytes, CRC " << s.crc; }

Sum sumOf(const std::string& path) {
    Sum s{0, (uint32_t)crc32(0, nullptr, 0)};
    std::vector<char> piece(1 << 20);
    std::ifstream in(path, std::ios::binary);
    while (in.read(piece.data(), (std::streamsize)piece.size()) || in.gcount() > 0) {
        s.crc = (uint32_t)crc32(s.crc, (const Bytef*)piece.data(), (uInt)in.gcount());
        s.size += (uint64_t)in.gcount();
    }
    return s;
}

Sum zerosSum(uint64_t size) {
    Sum s{size, (uint32_t)crc32(0, nullptr, 0)};
    std::vector<char> piece(1 << 20);
    for (uint64_t left = size; left > 0; left -= std::min<uint64_t>(left, piece.size()))
        s.crc = (uint32_t)crc32(s.crc, (const Bytef*)piece.data(), (uInt)std::min<uint64_t>(left, piece.size()));
    return s;
}

// The ZIP64 field of extra fields: its data, or none.
bool zip64Field(const std::string& extra, std::string* data) {
    for (size_t at = 0; at + 4 <= extra.size();) {
        size_t size = le(extra, at + 2, 2);
        if (le(extra, at, 2) == 1) {
            *data = extra.substr(at + 4, size);
            return true;
        }
        at += 4 + size;
    }
    return false;
}

struct Central {
    std::string name;
    uint16_t version_needed;
    uint64_t compressed, uncompressed, local_offset;  // the classic fields
    bool has_zip64;
    std::string zip64;  // the ZIP64 field's data
};

// An archive's end records and central directory as decoded from its last
// bytes, classic fields as they stand.
struct Tail {
    uint64_t end_at = 0;
    uint64_t end_entries = 0, end_central_size = 0, end_central_offset = 0;
    bool locator = false;
    uint64_t zip64_end_at = 0, locator_points_to = 0, locator_disks = 0;
    std::string zip64_end;  // the record, with its signature
    std::vector<Central> central;
};

Tail readTail(const std::string& path) {
    Tail t;
    uint64_t size = fs::file_size(path);
    size_t back = (size_t)std::min<uint64_t>(size, 70000);
    std::string end = readAt(path, size - back, back);
    size_t e = end.rfind("PK\x05\x06");
    if (e == std::string::npos) return t;
    t.end_at = size - back + e;
    t.end_entries = le(end, e + 10, 2);
    t.end_central_size = le(end, e + 12, 4);
    t.end_central_offset = le(end, e + 16, 4);
    uint64_t central_size = t.end_central_size, directory_end = t.end_at;
    if (e >= 76 && end.compare(e - 20, 4, "PK\x06\x07") == 0) {
        t.locator = true;
        t.locator_points_to = le(end, e - 20 + 8, 8);
        t.locator_disks = le(end, e - 20 + 16, 4);
        t.zip64_end_at = t.end_at - 20 - 56;
        t.zip64_end = end.substr(e - 20 - 56, 56);
        central_size = le(t.zip64_end, 40, 8);
        directory_end = t.zip64_end_at;
    }
    std::string cd = readAt(path, directory_end - central_size, (size_t)central_size);
    for (size_t at = 0; at + 46 <= cd.size() && cd.compare(at, 4, "PK\x01\x02") == 0;) {
        Central c;
        c.version_needed = (uint16_t)le(cd, at + 6, 2);
        c.compressed = le(cd, at + 20, 4);
        c.uncompressed = le(cd, at + 24, 4);
        c.local_offset = le(cd, at + 42, 4);
        size_t name = le(cd, at + 28, 2), extra = le(cd, at + 30, 2), comment = le(cd, at + 32, 2);
        c.name = cd.substr(at + 46, name);
        c.has_zip64 = zip64Field(cd.substr(at + 46 + name, extra), &c.zip64);
        t.central.push_back(c);
        at += 46 + name + extra + comment;
    }
    return t;
}

// The record's fields and the header block's SFX_EXT_ZIP64 data, if any.
struct Record {
    uint64_t eocd_field, total_field;
    uint32_t flags;
    bool has_zip64;
    uint64_t eocd, total;  // from SFX_EXT_ZIP64
};

Record readRecord(const std::string& path) {
    std::string head = readAt(path, 0, 1 << 20);
    size_t m = head.find(SFX_MARKER_BYTES);
    Record r{le(head, m + 20, 4), le(head, m + 24, 4), (uint32_t)le(head, m + 28, 4), false, 0, 0};
    uint64_t header = le(head, m + 16, 4), archive = le(head, m + 12, 4);
    if (!(r.flags & SFX_EXTENDED)) return r;
    size_t at = header;
    for (int strings = 0; strings < 5; strings++) at = head.find('\0', at) + 1;
    while (at + 3 <= archive) {
        size_t length = le(head, at + 1, 2);
        if ((uint8_t)head[at] == SFX_EXT_ZIP64 && length == 16) {
            r.has_zip64 = true;
            r.eocd = le(head, at + 3, 8);
            r.total = le(head, at + 11, 8);
        }
        at += 3 + length;
    }
    return r;
}

class CreatorZip64 : public ::testing::Test {
public:
    void SetUp() override {
        if (access(vsfx_path.c_str(), X_OK) != 0) GTEST_SKIP() << "no vsfx in " << bin_dir;
        for (const char* tool : {"unzip", "7z", "bsdtar", "python3", "zip"})
            if (runShell(std::string("command -v ") + tool).status != 0) GTEST_SKIP() << "needs " << tool;
        char templ[] = "/tmp/vsfx-zip64-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    Outcome run(const std::string& args) { return runShell(q(vsfx_path) + " " + args); }

    // Info-ZIP, 7-Zip and bsdtar take the file whole: unzip and 7z test
    // every entry's data, bsdtar lists the entries (with full, all of their
    // data too).
    void expectReadersPass(const std::string& exe, bool full_bsdtar, const std::string& password = "pw") {
        Outcome u = runShell("unzip -tq -P " + q(password) + " " + q(exe));
        EXPECT_EQ(u.status, 0) << u.output;
        EXPECT_EQ(u.output.find("warning"), std::string::npos) << u.output;
        Outcome z = runShell("7z t -tzip -p" + q(password) + " " + q(exe));
        EXPECT_EQ(z.status, 0) << z.output;
        Outcome b = runShell(full_bsdtar ? "bsdtar -xOf " + q(exe) + " >/dev/null" : "bsdtar -tf " + q(exe));
        EXPECT_EQ(b.status, 0) << b.output;
    }

    // vsfx test passes the file; then vsfx run unzips it unattended into a
    // fresh folder, which is returned.
    std::string expectRunUnzips(const std::string& exe, const std::string& password = "") {
        Outcome t = run("test -q " + (password.empty() ? "" : "--password " + q(password) + " ") + q(exe));
        EXPECT_EQ(t.status, 0) << t.output;
        std::string out = dir + "/run-out";
        fs::remove_all(out);
        Outcome r = run("run --status " + q(exe) + " -silent " +
                        (password.empty() ? "" : "-password " + q(password) + " ") + "-auto " + q(out) + " </dev/null");
        EXPECT_EQ(r.status, 0) << r.output.substr(0, 4000);
        return out;
    }

    std::string dir;
};

// The local header at offset in file (held whole): its size fields and its
// ZIP64 field.
struct Local {
    uint16_t version_needed;
    uint64_t compressed, uncompressed;
    bool has_zip64;
    std::string zip64;
    uint64_t data;  // where the entry's data starts
};

Local localAt(const std::string& path, uint64_t offset) {
    std::string h = readAt(path, offset, 30);
    size_t name = le(h, 26, 2), extra = le(h, 28, 2);
    Local l{(uint16_t)le(h, 4, 2), le(h, 18, 4), le(h, 22, 4), false, "", offset + 30 + name + extra};
    l.has_zip64 = zip64Field(readAt(path, offset + 30 + name, extra), &l.zip64);
    return l;
}

// The values of a ZIP64 field, in order.
std::vector<uint64_t> values64(const std::string& data) {
    std::vector<uint64_t> out;
    for (size_t at = 0; at + 8 <= data.size(); at += 8) out.push_back(le(data, at, 8));
    return out;
}

// --- Only where needed ------------------------------------------------------------------

// Archives within the classic limits carry nothing of ZIP64: no field, no
// ZIP64 end record, no "version needed" 4.5, no SFX_EXT_ZIP64; also 65535
// entries, which the classic count holds.
TEST_F(CreatorZip64, SmallArchivesStayClassic) {
    std::string in = dir + "/in";
    writeBytes(in + "/a.txt", std::string(100000, 'a'));
    writeBytes(in + "/sub/b.bin", "b");
    for (int i = 0; i < 65531; i++) writeBytes(in + "/many/" + std::to_string(i), "");
    struct Row {
        const char* name;
        std::string args;
        uint64_t entries;
    } rows[] = {
        {"65535 entries", q(in), 65535},
        {"descriptors, AES", "--descriptors --password pw " + q(in + "/a.txt") + " " + q(in + "/sub"), 2},
        {"zipcrypto", "--password pw --encryption zipcrypto " + q(in + "/a.txt"), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string exe = dir + "/small.exe";
        Outcome c = run("create -q -o " + q(exe) + " " + row.args);
        ASSERT_EQ(c.status, 0) << c.output;
        Tail t = readTail(exe);
        EXPECT_FALSE(t.locator);
        EXPECT_EQ(t.end_entries, std::min<uint64_t>(row.entries, 0xFFFF));
        ASSERT_EQ(t.central.size(), row.entries);
        for (size_t i = 0; i < t.central.size(); i += 997) {
            const Central& e = t.central[i];
            EXPECT_FALSE(e.has_zip64) << e.name;
            EXPECT_NE(e.version_needed, 45) << e.name;
            Local l = localAt(exe, e.local_offset);
            EXPECT_FALSE(l.has_zip64) << e.name;
            EXPECT_NE(l.version_needed, 45) << e.name;
        }
        EXPECT_FALSE(readRecord(exe).has_zip64);
        Outcome z = runShell("7z t -tzip -ppw " + q(exe));
        EXPECT_EQ(z.status, 0) << z.output;
    }
}

// More than 65535 entries: the count in the ZIP64 end record, found through
// its locator, the classic count all ones; readers and vsfx run take every
// entry, and vsfx inspect shows both records.
TEST_F(CreatorZip64, MoreThan65535Entries) {
    std::string in = dir + "/in";
    for (int i = 0; i < 65536; i++) writeBytes(in + "/" + std::to_string(i / 1000) + "/" + std::to_string(i), "x");
    // 66 folders besides.
    std::string exe = dir + "/many.exe";
    Outcome c = run("create -q -o " + q(exe) + " " + q(in));
    ASSERT_EQ(c.status, 0) << c.output;
    const uint64_t entries = 65536 + 66;

    Tail t = readTail(exe);
    ASSERT_TRUE(t.locator);
    EXPECT_EQ(t.locator_points_to, t.zip64_end_at);
    EXPECT_EQ(t.locator_disks, 1u);
    const std::string& z = t.zip64_end;
    EXPECT_EQ(z.substr(0, 4), "PK\x06\x06");
    EXPECT_EQ(le(z, 4, 8), 44u);                          // the rest of the record
    EXPECT_EQ(le(z, 14, 2), 45u);                         // version needed
    EXPECT_EQ(le(z, 24, 8), entries);                     // on this disk
    EXPECT_EQ(le(z, 32, 8), entries);                     // in all
    EXPECT_EQ(le(z, 48, 8) + le(z, 40, 8), t.zip64_end_at);  // the directory ends where the record starts
    EXPECT_EQ(t.end_entries, 0xFFFFu);
    EXPECT_EQ(t.end_central_offset, le(z, 48, 8));  // it fits: as it is
    EXPECT_EQ(t.central.size(), entries);
    for (const Central& e : t.central) EXPECT_FALSE(e.has_zip64) << e.name;
    EXPECT_EQ(readRecord(exe).eocd_field, t.end_at);
    EXPECT_FALSE(readRecord(exe).has_zip64);

    expectReadersPass(exe, true);
    Outcome list = runShell("bsdtar -tf " + q(exe) + " | wc -l");
    EXPECT_EQ(list.output, std::to_string(entries) + "\n");
    std::string out = expectRunUnzips(exe);
    EXPECT_TRUE(filesUnder(out) == filesUnder(in)) << filesUnder(out).size() << " files unzipped";

    Outcome i = run("inspect " + q(exe));
    EXPECT_EQ(i.status, 0) << i.output.substr(0, 4000);
    char line[200];
    snprintf(line, sizeof line, "ZIP64 end record: made by 45, needs 45, disk 0, central directory disk 0,\n"
             "             entries %llu (%llu on this disk), central directory %llu bytes at 0x%llx\n",
             (unsigned long long)entries, (unsigned long long)entries, (unsigned long long)le(z, 40, 8),
             (unsigned long long)le(z, 48, 8));
    EXPECT_NE(i.output.find(line), std::string::npos) << i.output.substr(i.output.size() - 600);
    snprintf(line, sizeof line, "ZIP64 locator: disk 0, ZIP64 end record at 0x%llx, 1 disk\n",
             (unsigned long long)t.zip64_end_at);
    EXPECT_NE(i.output.find(line), std::string::npos);
    EXPECT_NE(i.output.find("  end record   pass\n"), std::string::npos);
    EXPECT_NE(i.output.find("  65536 files; " + std::to_string(entries) + " central directory headers\n"),
              std::string::npos);
}


// --- Past 4 GiB ------------------------------------------------------------------------

// A sparse file of 4300 MiB between two small ones. Deflated, its sizes are
// in ZIP64 fields (the local one holds both, the central one what overflows);
// the total passes 4 GiB, so SFX_EXT_ZIP64 carries it. Stored and encrypted,
// the archive itself passes 4 GiB: the next entry's local header offset, the
// central directory's offset and the end record's need ZIP64 too, and the
// last section holds the header block alone. vsfx run unzips both.
// Takes about sixteen minutes on a busy machine of two cores.
TEST_F(CreatorZip64, InputPastFourGiBPassesTheReaders) {
    const uint64_t big = 4300ull << 20;
    std::string in = dir + "/in";
    writeBytes(in + "/a.txt", "small\n");
    writeBytes(in + "/sparse.bin", "");
    ASSERT_EQ(truncate((in + "/sparse.bin").c_str(), (off_t)big), 0);
    writeBytes(in + "/z.txt", "z\n");
    struct Row {
        const char* name;
        std::string args;
        bool stored;
    } rows[] = {
        {"deflated", "", false},
        {"stored, encrypted", "--level 0 --password pw --encryption zipcrypto ", true},
    };
    const Sum zeros = zerosSum(big);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string exe = dir + "/big.exe";
        Outcome c = run("create -q -o " + q(exe) + " " + row.args + q(in));
        ASSERT_EQ(c.status, 0) << c.output;
        Tail t = readTail(exe);
        ASSERT_EQ(t.central.size(), 3u);
        const Central &a = t.central[0], &s = t.central[1], &z = t.central[2];
        EXPECT_FALSE(a.has_zip64);
        // The local header: both sizes, uncompressed first.
        Local l = localAt(exe, s.local_offset);
        ASSERT_TRUE(l.has_zip64);
        EXPECT_EQ(l.compressed, all_ones);
        EXPECT_EQ(l.uncompressed, all_ones);
        EXPECT_EQ(l.version_needed, 45);
        std::vector<uint64_t> local_values = values64(l.zip64);
        ASSERT_EQ(local_values.size(), 2u);
        EXPECT_EQ(local_values[0], big);
        uint64_t compressed = local_values[1];
        // The central header: what overflows.
        ASSERT_TRUE(s.has_zip64);
        EXPECT_EQ(s.version_needed, 45);
        EXPECT_EQ(s.uncompressed, all_ones);
        Record r = readRecord(exe);
        ASSERT_TRUE(r.has_zip64);
        EXPECT_EQ(r.total_field, all_ones);
        EXPECT_EQ(r.total, big + 8);
        EXPECT_EQ(r.eocd, t.end_at);
        Outcome i = run("inspect " + q(exe));
        EXPECT_EQ(i.status, 0) << i.output;
        EXPECT_NE(i.output.find("\"sparse.bin\"\n             ZIP64 field: uncompressed 4508876800, compressed " +
                                std::to_string(compressed) + "\n"),
                  std::string::npos)
            << i.output;
        EXPECT_NE(i.output.find("  extension 5     SFX_EXT_ZIP64, 16 bytes\n    eocd_offset   "), std::string::npos);
        EXPECT_NE(i.output.find("    total_size    4508876808\n"), std::string::npos);
        EXPECT_NE(i.output.find("  end record   pass\n"), std::string::npos);
        if (!row.stored) {
            EXPECT_LT(compressed, 20u << 20);
            EXPECT_EQ(values64(s.zip64), std::vector<uint64_t>{big});
            EXPECT_EQ(s.compressed, compressed);
            EXPECT_FALSE(z.has_zip64);
            EXPECT_FALSE(t.locator);
            EXPECT_EQ(r.eocd_field, t.end_at);
            EXPECT_NE(i.output.find("central header of \"sparse.bin\", ZIP64 field: uncompressed 4508876800\n"),
                      std::string::npos);
        } else {
            EXPECT_EQ(compressed, big + 12);  // the cipher's header
            EXPECT_EQ(values64(s.zip64), (std::vector<uint64_t>{big, big + 12}));
            EXPECT_EQ(s.compressed, all_ones);
            // The entry after it starts past 4 GiB.
            uint64_t z_at = l.data + big + 12;
            ASSERT_TRUE(z.has_zip64);
            EXPECT_EQ(z.local_offset, all_ones);
            EXPECT_EQ(values64(z.zip64), std::vector<uint64_t>{z_at});
            EXPECT_EQ(z.version_needed, 45);
            EXPECT_EQ(readAt(exe, z_at, 4), "PK\x03\x04");
            EXPECT_EQ(localAt(exe, z_at).has_zip64, false);
            // The directory's offset in the ZIP64 end record.
            ASSERT_TRUE(t.locator);
            EXPECT_EQ(t.end_central_offset, all_ones);
            EXPECT_EQ(le(t.zip64_end, 48, 8), z_at + 30 + 5 + 12 + 2);
            EXPECT_EQ(r.eocd_field, all_ones);
            // The section over the header block alone.
            size_t at = i.output.find("last section: \"_vornak_\"");
            ASSERT_NE(at, std::string::npos);
            std::string line = i.output.substr(at, i.output.find('\n', at) - at);
            unsigned long long raw = strtoull(line.c_str() + line.find(" + ") + 3, nullptr, 16);
            EXPECT_LE(raw, 0x1000u) << line;
        }
        expectReadersPass(exe, false);
        std::string out = expectRunUnzips(exe, row.stored ? "pw" : "");
        EXPECT_EQ(readAt(out + "/a.txt", 0, 100), "small\n");
        EXPECT_EQ(readAt(out + "/z.txt", 0, 100), "z\n");
        EXPECT_EQ(sumOf(out + "/sparse.bin"), zeros);
        fs::remove_all(out);
        fs::remove(exe);
    }
}

// --- Wrapping ZIP64 archives ----------------------------------------------------------

// Writers that use ZIP64 for small files (forced, or for a stream whose size
// they do not know): the archive is taken, its ZIP64 fields give way to the
// creator's, which are none here, and the files come out as they went in,
// through other readers and through vsfx run. bsdtar streams stored entries
// too, their sizes in descriptors alone. 65536 entries from Python come with
// its ZIP64 end record, and keep one.
TEST_F(CreatorZip64, WrapsSmallZip64Archives) {
    std::string in = dir + "/in";
    writeBytes(in + "/readme.txt", std::string(50000, 'r'));
    writeBytes(in + "/d/leaf.txt", "leaf\n");
    writeBytes(in + "/empty.txt", "");
    const std::string py_forced =
        "python3 -c \"import zipfile,os,sys\n"
        "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
        "  for n in ['readme.txt','d/leaf.txt','empty.txt']:\n"
        "    with open(n,'rb') as i, z.open(n,'w',force_zip64=True) as o: o.write(i.read())\" $OUT";
    const std::string py_many =
        "python3 -c \"import zipfile,sys\n"
        "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
        "  for i in range(65536): z.writestr('m/%05d' % i, '')\n"
        "  [z.write(n) for n in ['readme.txt','d/leaf.txt','empty.txt']]\" $OUT";
    struct Row {
        const char* name;
        std::string command;  // makes $OUT in the input folder
        uint64_t entries, files;
    } rows[] = {
        {"zip -fz", "zip -q -fz -r $OUT .", 4, 3},
        {"python force_zip64", py_forced, 3, 3},
        {"bsdtar zip64 to a pipe", "bsdtar --format zip --options zip:zip64 -cf - . | cat > $OUT", 5, 3},
        {"bsdtar zip64 to a pipe, stored",
         "bsdtar --format zip --options zip:zip64,zip:compression=store -cf - . | cat > $OUT", 5, 3},
        {"python, 65539 entries", py_many, 65539, 65539},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string zip = dir + "/source.zip", exe = dir + "/wrapped.exe", out = dir + "/out";
        std::string command = row.command;
        command.replace(command.find("$OUT"), 4, q(zip));
        Outcome m = runShell("cd " + q(in) + " && " + command);
        ASSERT_EQ(m.status, 0) << m.output;
        ASSERT_TRUE(readAt(zip, 0, (size_t)fs::file_size(zip)).find("\x01\x00\x10\x00", 0, 4) != std::string::npos ||
                    readTail(zip).locator)
            << "the source has no ZIP64 field";

        Outcome c = run("create -q -o " + q(exe) + " --from-zip " + q(zip));
        ASSERT_EQ(c.status, 0) << c.output;
        Tail t = readTail(exe);
        EXPECT_EQ(t.locator, row.entries > 0xFFFF);
        ASSERT_EQ(t.central.size(), row.entries);
        for (const Central& e : t.central) {
            if (e.name.compare(0, 2, "m/") == 0 && e.name != "m/00000") continue;
            EXPECT_FALSE(e.has_zip64) << e.name;
            EXPECT_NE(e.version_needed, 45) << e.name;
            Local l = localAt(exe, e.local_offset);
            EXPECT_FALSE(l.has_zip64) << e.name;
            EXPECT_NE(l.version_needed, 45) << e.name;
        }
        expectReadersPass(exe, true);
        fs::remove_all(out);
        Outcome x = runShell("unzip -q -d " + q(out) + " " + q(exe) + " '*.txt'");
        if (!fs::exists(out + "/readme.txt")) out += "/.";  // bsdtar's names start with "./"
        EXPECT_EQ(readAt(out + "/readme.txt", 0, 60000), std::string(50000, 'r')) << x.output;
        EXPECT_EQ(readAt(out + "/d/leaf.txt", 0, 100), "leaf\n");
        EXPECT_TRUE(fs::exists(out + "/empty.txt"));
        std::map<std::string, std::string> ran = filesUnder(expectRunUnzips(exe));
        EXPECT_EQ(ran.size(), row.files);
        for (const auto& f : filesUnder(in)) EXPECT_TRUE(ran.count(f.first) && ran[f.first] == f.second) << f.first;
        fs::remove(zip);
    }
}

// A file past 4 GiB in the archives of 7-Zip and of bsdtar writing to a
// pipe (sizes in the data descriptor, 8 bytes each), deflated and stored:
// the entry keeps its data, its headers and descriptor gain the creator's
// ZIP64 fields, and vsfx run unzips it. About thirteen minutes on a busy
// machine of two cores.
TEST_F(CreatorZip64, WrapsArchivesPastFourGiBOfOtherWriters) {
    const uint64_t big = 4300ull << 20;
    std::string in = dir + "/in";
    writeBytes(in + "/sparse.bin", "");
    ASSERT_EQ(truncate((in + "/sparse.bin").c_str(), (off_t)big), 0);
    struct Row {
        const char* name;
        std::string command;
        bool descriptor, stored;
    } rows[] = {
        {"7z", "7z a -bd -mx1 -tzip $OUT sparse.bin >/dev/null", false, false},
        {"bsdtar to a pipe", "bsdtar --format zip -cf - sparse.bin | cat > $OUT", true, false},
        {"bsdtar to a pipe, stored", "bsdtar --format zip --options zip:compression=store -cf - sparse.bin | cat > $OUT",
         true, true},
    };
    const Sum zeros = zerosSum(big);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string zip = dir + "/source.zip", exe = dir + "/wrapped.exe";
        std::string command = row.command;
        command.replace(command.find("$OUT"), 4, q(zip));
        Outcome m = runShell("cd " + q(in) + " && " + command);
        ASSERT_EQ(m.status, 0) << m.output;

        Outcome c = run("create -q -o " + q(exe) + " --from-zip " + q(zip));
        ASSERT_EQ(c.status, 0) << c.output;
        Tail t = readTail(exe);
        ASSERT_EQ(t.central.size(), 1u);
        const Central& s = t.central[0];
        const uint64_t compressed = row.stored ? big : s.compressed;
        const std::vector<uint64_t> overflowing = row.stored ? std::vector<uint64_t>{big, big} : std::vector<uint64_t>{big};
        EXPECT_EQ(values64(s.zip64), overflowing);
        Local l = localAt(exe, s.local_offset);
        std::vector<uint64_t> sizes = values64(l.zip64);
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_EQ(sizes[0], big);
        EXPECT_EQ(sizes[1], compressed);
        if (row.descriptor) {
            std::string d = readAt(exe, l.data + compressed, 24);
            ASSERT_EQ(d.size(), 24u);
            EXPECT_EQ(d.substr(0, 4), "PK\x07\x08");
            EXPECT_EQ(le(d, 8, 8), compressed);
            EXPECT_EQ(le(d, 16, 8), big);
        }
        EXPECT_EQ(readRecord(exe).total, big);
        expectReadersPass(exe, false);
        std::string out = expectRunUnzips(exe);
        EXPECT_EQ(sumOf(out + "/sparse.bin"), zeros);
        fs::remove_all(out);
        fs::remove(zip);
        fs::remove(exe);
    }
}

}  // namespace
