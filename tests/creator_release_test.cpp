// vsfx create as build pipelines run it: the same bytes for every --jobs,
// reproducible output under SOURCE_DATE_EPOCH, limits refused before any
// work, and a progress line on a terminal only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string bin_dir = VSFX_BIN_DIR;
const std::string vsfx_path = bin_dir + "/vsfx";
const size_t chunk = 2 << 20;  // the creator's chunk size

struct Outcome {
    int status;
    std::string out, err;
};

std::string q(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command with standard output and error to files (not a terminal).
Outcome runShell(const std::string& command, const std::string& scratch) {
    std::string o = scratch + "/stdout", e = scratch + "/stderr";
    int rc = system((command + " >" + q(o) + " 2>" + q(e) + " </dev/null").c_str());
    Outcome r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(o), readFile(e)};
    fs::remove(o);
    fs::remove(e);
    return r;
}

// Runs a shell command on a new pseudo-terminal of the given width; returns
// everything the terminal received.
Outcome runOnTerminal(const std::string& command, int columns) {
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = (unsigned short)columns;
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return {-1, "", "forkpty failed"};
    if (pid == 0) {
        // Only standard error stays on the terminal unless the command says otherwise.
        execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
        _exit(127);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child's side is closed
        text.append(buffer, (size_t)n);
    }
    int rc;
    waitpid(pid, &rc, 0);
    close(master);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text, ""};
}

void writeBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) c = (char)((seed = seed * 1103515245u + 12345u) >> 23);
    return s;
}

std::string text(size_t n, int salt) {
    std::string s;
    for (int i = 0; s.size() < n; i++) s += "line " + std::to_string(i * salt % 1000) + " of a build log\n";
    s.resize(n);
    return s;
}

void setTime(const std::string& path, time_t when) {
    struct timeval t[2] = {{when, 0}, {when, 0}};
    utimes(path.c_str(), t);
}

uint16_t le16(const std::string& b, size_t at) { return (uint16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8); }
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | (uint32_t)le16(b, at + 2) << 16; }

struct Entry {
    std::string name;
    uint16_t method, time, date;
    uint32_t external;
};

// The central directory's entries, in order.
std::vector<Entry> centralEntries(const std::string& file) {
    std::vector<Entry> out;
    size_t end = file.rfind("PK\x05\x06");
    if (end == std::string::npos) return out;
    size_t at = le32(file, end + 16);
    for (int i = 0; i < le16(file, end + 10); i++) {
        Entry e{file.substr(at + 46, le16(file, at + 28)), le16(file, at + 10), le16(file, at + 12),
                le16(file, at + 14), le32(file, at + 38)};
        out.push_back(e);
        at += 46 + le16(file, at + 28) + le16(file, at + 30) + le16(file, at + 32);
    }
    return out;
}

class CreatorRelease : public ::testing::Test {
public:
    void SetUp() override {
        if (access(vsfx_path.c_str(), X_OK) != 0) GTEST_SKIP() << "no vsfx in " << bin_dir;
        if (access((bin_dir + "/vsfx-stub-x86.exe").c_str(), R_OK) != 0) GTEST_SKIP() << "no stub in " << bin_dir;
        char templ[] = "/tmp/vsfx-release-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    Outcome create(const std::string& args, const std::string& env = "") {
        return runShell(env + " " + q(vsfx_path) + " create " + args, dir);
    }

    // Files one chunk long and either side of it, larger ones that deflate
    // and that do not (those are stored, read again from the file), many
    // small ones, an empty one and an empty folder.
    void makeTree(const std::string& root) {
        writeBytes(root + "/logs/build.log", text(5 * chunk + 12345, 7));
        writeBytes(root + "/bin/tool.bin", noise(3 * chunk + 1, 3));
        writeBytes(root + "/exact/one-chunk.txt", text(chunk, 3));
        writeBytes(root + "/exact/one-chunk-and-a-byte.txt", text(chunk + 1, 5));
        writeBytes(root + "/exact/mixed.bin", noise(chunk, 9) + text(chunk + 3, 11));
        for (int i = 0; i < 40; i++)
            writeBytes(root + "/docs/page" + std::to_string(i) + ".html", text(1000 + 997 * i, i + 1));
        writeBytes(root + "/docs/empty.txt", "");
        fs::create_directories(root + "/empty-folder");
    }

    std::string dir;
};

// --- Every core, the same bytes ----------------------------------------------------

TEST_F(CreatorRelease, SameBytesForEveryJobCount) {
    std::string in = dir + "/in";
    makeTree(in);
    bool have_unzip = system("command -v unzip >/dev/null") == 0;
    struct Row {
        const char* name;
        std::string options;
    } rows[] = {
        {"level 6", ""},
        {"level 1, descriptors", "--level 1 --descriptors"},
        {"stored", "--level 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string first;
        for (const char* jobs : {"--jobs 1", "--jobs 4", "--jobs 3", ""}) {
            SCOPED_TRACE(jobs);
            std::string exe = dir + "/out.exe";
            Outcome c = create("-o " + q(exe) + " " + jobs + " " + row.options + " " + q(in));
            ASSERT_EQ(c.status, 0) << c.err;
            std::string bytes = readFile(exe);
            if (first.empty()) {
                first = bytes;
                // What the archive holds is the tree, for Info-ZIP and for
                // the stub's own engine.
                if (have_unzip) {
                    Outcome t = runShell("unzip -tq " + q(exe), dir);
                    EXPECT_EQ(t.status, 0) << t.out;
                }
                std::string x = dir + "/x";
                fs::remove_all(x);
                Outcome r = runShell(q(vsfx_path) + " run --status " + q(exe) + " -auto " + q(x), dir);
                ASSERT_EQ(r.status, 0) << r.out << r.err;
                ASSERT_EQ(listTree(in), listTree(x));
                for (const auto& name : listTree(in))
                    if (name.back() != '/') EXPECT_TRUE(readFile(in + "/" + name) == readFile(x + "/" + name)) << name;
            } else {
                EXPECT_TRUE(bytes == first) << "another file than with --jobs 1";
            }
        }
    }
    // A password: the encryption headers are random, the rest decrypts alike.
    std::string exe = dir + "/secret.exe";
    ASSERT_EQ(create("-o " + q(exe) + " --jobs 4 --password pw " + q(in)).status, 0);
    if (system("command -v 7z >/dev/null") == 0) {
        Outcome t = runShell("7z t -ppw " + q(exe), dir);
        EXPECT_EQ(t.status, 0) << t.out;
    }
}

// A large file is never held whole: memory stays far below its size. (A
// sparse file of zeros: cheap to make and to read. The peak is taken by a
// small Python parent, since a child forked from this test process would
// count this process's memory too; ASan's quarantine of freed blocks would
// count as memory in use, so it is turned off.)
TEST_F(CreatorRelease, LargeFileInBoundedMemory) {
    if (system("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "needs python3";
    const long size_kib = 400 << 10;
    std::string big = dir + "/big.bin";
    writeBytes(big, "");
    ASSERT_EQ(truncate(big.c_str(), size_kib * 1024), 0);
    const char* asan = getenv("ASAN_OPTIONS");
    std::string options = (asan && *asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=0";
    Outcome r = runShell("ASAN_OPTIONS=" + q(options) +
                             " python3 -c 'import resource, subprocess, sys\n"
                             "status = subprocess.run(sys.argv[1:]).returncode\n"
                             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
                             "sys.exit(status)' " +
                             q(vsfx_path) + " create -q -o " + q(dir + "/big.exe") + " --jobs 4 " + q(big),
                         dir);
    ASSERT_EQ(r.status, 0) << r.err;
    long peak_kib = atol(r.out.c_str());
    EXPECT_GT(peak_kib, 0) << r.out;
    EXPECT_LT(peak_kib, size_kib / 4) << "KiB at most, for a file of " << size_kib << " KiB";
}

// A spanned set is cut the same way whatever the thread count.
TEST_F(CreatorRelease, SpannedSetsAlikeForEveryJobCount) {
    std::string in = dir + "/in";
    writeBytes(in + "/a.log", text(3 * chunk, 2));
    writeBytes(in + "/b.bin", noise(chunk / 2, 4));
    std::vector<std::string> disks;
    for (const char* jobs : {"1", "4"}) {
        std::string span = dir + "/span" + jobs;
        Outcome c = create("-o " + q(dir + "/SETUP.EXE") + " --jobs " + jobs + " --span-size 300000 --span-dir " +
                           q(span) + " " + q(in));
        ASSERT_EQ(c.status, 0) << c.err;
        EXPECT_NE(c.out.find("SETUP.EXE: "), std::string::npos) << c.out;
        std::string all;
        for (const auto& name : listTree(span)) all += name + "\n" + (name.back() == '/' ? "" : readFile(span + "/" + name));
        disks.push_back(all);
    }
    EXPECT_TRUE(disks[0] == disks[1]);
}

// --- Reproducible output -----------------------------------------------------------

// Two copies of one tree that differ in everything but content (file times,
// permission bits a umask decides, the order files were made in), built in
// other folders, time zones and input orders, give the same bytes.
TEST_F(CreatorRelease, SourceDateEpochMakesBuildsReproducible) {
    const time_t epoch = 1700000000;  // 2023-11-14 22:13:20 UTC
    std::vector<std::pair<std::string, std::string>> files = {{"b/zeta.txt", text(5000, 3)},
                                                              {"b/alpha.txt", text(3000, 5)},
                                                              {"b/sub/deep.txt", "deep"},
                                                              {"a.txt", "a"},
                                                              {"old.txt", "old"}};
    for (int copy = 0; copy < 2; copy++) {
        std::string root = dir + "/copy" + std::to_string(copy);
        for (size_t i = 0; i < files.size(); i++) {
            const auto& f = files[copy ? files.size() - 1 - i : i];
            writeBytes(root + "/" + f.first, f.second);
            chmod((root + "/" + f.first).c_str(), copy ? 0664 : 0644);
            setTime(root + "/" + f.first, copy ? epoch + 86400 * 30 : epoch + 5);
        }
        writeBytes(root + "/run.sh", "#!/bin/sh\n");
        chmod((root + "/run.sh").c_str(), copy ? 0775 : 0755);
        setTime(root + "/old.txt", 1600000000);  // before the epoch: kept
        chmod((root + "/b/sub").c_str(), copy ? 0775 : 0755);
        setTime(root + "/b/sub", copy ? epoch + 99 : epoch + 1);
    }
    const std::string env = "SOURCE_DATE_EPOCH=" + std::to_string(epoch);
    std::string one = dir + "/one.exe", two = dir + "/two.exe";
    Outcome a = create("-o " + q(one) + " " + q(dir + "/copy0/b") + " " + q(dir + "/copy0/a.txt") + " " +
                           q(dir + "/copy0/old.txt") + " " + q(dir + "/copy0/run.sh"),
                       env + " TZ=UTC0");
    ASSERT_EQ(a.status, 0) << a.err;
    Outcome b = runShell("cd " + q(dir + "/copy1") + " && " + env + " TZ=JST-9 " + q(vsfx_path) + " create -o " +
                             q(two) + " --jobs 3 run.sh old.txt a.txt b",
                         dir);
    ASSERT_EQ(b.status, 0) << b.err;
    std::string bytes = readFile(one);
    EXPECT_TRUE(bytes == readFile(two)) << "two builds of the same content differ";

    // Encrypted: the same with a salt seed; without one the salts are
    // random, and every build differs.
    for (const char* seed : {"--salt-seed 'release 7'", ""}) {
        SCOPED_TRACE(seed);
        std::string options = std::string(" --password pw ") + seed + " ";
        ASSERT_EQ(create("-o " + q(one) + options + q(dir + "/copy0/b"), env + " TZ=UTC0").status, 0);
        Outcome again = runShell("cd " + q(dir + "/copy1") + " && " + env + " TZ=JST-9 " + q(vsfx_path) +
                                     " create -o " + q(two) + options + "b",
                                 dir);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(readFile(one) == readFile(two), *seed != 0);
    }

    // Names in byte order; later times are the epoch, earlier ones their
    // own, both in UTC; modes by what the owner may do.
    auto entries = centralEntries(bytes);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "alpha.txt", "old.txt", "run.sh", "sub/", "sub/deep.txt",
                                                "zeta.txt"}));
    const uint16_t epoch_date = (43 << 9) | (11 << 5) | 14, epoch_time = (22 << 11) | (13 << 5) | 10;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        if (e.name == "old.txt") {  // 2020-09-13 12:26:40 UTC
            EXPECT_EQ(e.date, (40 << 9) | (9 << 5) | 13);
            EXPECT_EQ(e.time, (12 << 11) | (26 << 5) | 20);
        } else {
            EXPECT_EQ(e.date, epoch_date);
            EXPECT_EQ(e.time, epoch_time);
        }
        EXPECT_EQ(e.external >> 16, e.name == "run.sh" ? 0100755u : e.name == "sub/" ? 040755u : 0100644u);
    }

    // Without it the files' own times count, in local time.
    Outcome c = create("-o " + q(two) + " " + q(dir + "/copy1/b"), "TZ=UTC0");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(centralEntries(readFile(two))[0].date, (43 << 9) | (12 << 5) | 14);
}

TEST_F(CreatorRelease, MalformedSourceDateEpochIsRefused) {
    writeBytes(dir + "/f.txt", "x");
    for (const char* value : {"yesterday", "1700000000.5", "17e8", " 5"}) {
        SCOPED_TRACE(value);
        Outcome c = create("-o " + q(dir + "/f.exe") + " " + q(dir + "/f.txt"),
                           std::string("SOURCE_DATE_EPOCH=") + q(value));
        EXPECT_EQ(c.status, 1);
        EXPECT_NE(c.err.find("SOURCE_DATE_EPOCH is '" + std::string(value) + "', not a whole number"),
                  std::string::npos)
            << c.err;
        EXPECT_FALSE(fileExists(dir + "/f.exe"));
    }
    EXPECT_EQ(create("-o " + q(dir + "/f.exe") + " " + q(dir + "/f.txt"), "SOURCE_DATE_EPOCH=").status, 0);
}

// --- Limits, before any work ------------------------------------------------------------

// Each limit the inputs decide is refused by name before anything is
// compressed or written: with --verbose no entry was stored, and the output
// folder holds nothing new. The large inputs are sparse files: their gigabytes
// are never read.
TEST_F(CreatorRelease, LimitsRefusedBeforeAnyWork) {
    auto sparse = [&](const std::string& path, off_t size) {
        writeBytes(path, "");
        ASSERT_EQ(truncate(path.c_str(), size), 0);
    };
    sparse(dir + "/big/huge.bin", 0x100000000ll);
    sparse(dir + "/pair/a.bin", 2200000000ll);
    sparse(dir + "/pair/b.bin", 2200000000ll);
    writeBytes(dir + "/pair/small.txt", "small");
    writeBytes(dir + "/links/ok.txt", "ok");
    ASSERT_EQ(symlink("gone.txt", (dir + "/links/dangling.txt").c_str()), 0);
    ASSERT_EQ(symlink("loop2", (dir + "/links/loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (dir + "/links/loop2").c_str()), 0);
    fs::create_directories(dir + "/many/sub");
    for (int i = 0; i < 65535; i++) {
        char name[32];
        snprintf(name, sizeof name, "/many/sub/%05d", i);
        int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    // One file takes them with ZIP64; a spanned set cannot.
    std::string out_dir = dir + "/o";
    const std::string span = "--span-size 100000000 --span-dir " + q(out_dir + "/span") + " ";
    const std::string no_zip64 = "; a spanned set cannot hold that (it would need ZIP64)";
    struct Row {
        const char* name;
        std::string inputs;
        std::string message;
    } rows[] = {
        {"a file of 4 GiB", span + q(dir + "/pair/small.txt") + " " + q(dir + "/big"),
         dir + "/big/huge.bin is 4 GiB or larger (stored, with its encryption)" + no_zip64},
        {"files adding up to 4 GiB", span + q(dir + "/pair"),
         "the files add up to 4 GiB or more (4400000005 bytes)" + no_zip64},
        {"65536 entries", span + q(dir + "/many"), dir + "/many/sub/65534 would be entry 65536 of 65536" + no_zip64},
        {"a link whose target is missing", q(dir + "/links"),
         "cannot read " + dir + "/links/dangling.txt: a symbolic link to gone.txt, which does not exist"},
        {"a link to itself", q(dir + "/links/loop1"),
         "cannot read " + dir + "/links/loop1: a symbolic link that leads round in a circle"},
    };
    fs::create_directories(out_dir);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome c = create("-o " + q(out_dir + "/x.exe") + " --verbose --jobs 1 " + row.inputs);
        EXPECT_EQ(c.status, 1);
        EXPECT_NE(c.err.find(row.message), std::string::npos) << c.err;
        EXPECT_EQ(c.out, "");
        EXPECT_TRUE(listTree(out_dir).empty());
    }
}

// --- What the user sees ------------------------------------------------------------------

TEST_F(CreatorRelease, ProgressOnATerminalOnly) {
    std::string in = dir + "/in";
    makeTree(in);
    std::string exe = dir + "/p.exe", base = q(vsfx_path) + " create -o " + q(exe) + " ";

    // On a terminal: the line is drawn in place with counts, bytes,
    // percentage and name, and is blanked out at the end; the summary line
    // follows it.
    Outcome t = runOnTerminal(base + q(in), 60);
    ASSERT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("\r0/46 files, 0.0 MB of 26.0 MB (0%)"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("/46 files, "), std::string::npos);
    size_t summary_at = t.out.rfind("vsfx create: ");
    ASSERT_NE(summary_at, std::string::npos) << t.out;
    std::string summary = t.out.substr(summary_at);
    size_t last = t.out.rfind('\r', summary_at - 2);
    ASSERT_NE(last, std::string::npos);
    std::string tail = t.out.substr(last, summary_at - last);
    EXPECT_EQ(tail, "\r" + std::string(tail.size() - 2, ' ') + "\r") << "the line is not cleared at the end";
    // No progress line reaches the last column, where a terminal would wrap it.
    std::string progress = t.out.substr(0, summary_at);
    size_t from = 0;
    while ((from = progress.find('\r', from)) != std::string::npos) {
        size_t next = progress.find('\r', from + 1);
        std::string line = progress.substr(from + 1, next == std::string::npos ? std::string::npos : next - from - 1);
        EXPECT_LT(line.size(), 60u) << line;
        from++;
    }

    // A failure clears the line before its message.
    Outcome f = runOnTerminal(base + q(in) + " " + q(dir + "/missing"), 60);
    EXPECT_EQ(f.status, 1);
    size_t message = f.out.find("vsfx create: cannot read");
    ASSERT_NE(message, std::string::npos) << f.out;
    EXPECT_TRUE(message == 0 || f.out[message - 1] == '\r') << f.out;

    // On a pipe (a CI log): no progress, and the summary line alone on
    // standard error: the files (not the folders), the bytes in and out, the
    // time. The terminal got the same line.
    Outcome p = runShell(base + q(in), dir);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "");
    double bytes_in = 0, bytes_out = (double)fs::file_size(exe);
    for (const auto& e : fs::recursive_directory_iterator(in))
        if (e.is_regular_file()) bytes_in += (double)e.file_size();
    char made[128];
    snprintf(made, sizeof made, "vsfx create: 46 files, %.1f MB in, %.1f MB out (%.1f %%), ", bytes_in / 1e6,
             bytes_out / 1e6, 100 * bytes_out / bytes_in);
    std::string line = std::regex_replace(std::string(made), std::regex("[().]"), "\\$&") + "[0-9]+\\.[0-9]+ s";
    EXPECT_TRUE(std::regex_match(p.err, std::regex(line + "\n"))) << p.err << made;
    EXPECT_TRUE(std::regex_match(summary, std::regex(line + "\r\n"))) << summary;
    // --quiet: nothing at all, on a terminal as in a pipe.
    Outcome qt = runOnTerminal(base + "--quiet " + q(in), 60);
    EXPECT_EQ(qt.status, 0);
    EXPECT_EQ(qt.out, "");
    Outcome qp = runShell(base + "--quiet " + q(in), dir);
    EXPECT_EQ(qp.status, 0);
    EXPECT_EQ(qp.out + qp.err, "");

    // --verbose lists each entry on standard output as it is stored; the
    // summary stays on standard error.
    Outcome v = runShell(base + "--verbose " + q(in), dir);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.err.rfind(made, 0), 0u) << v.err;
    EXPECT_EQ(std::count(v.err.begin(), v.err.end(), '\n'), 1) << v.err;
    EXPECT_NE(v.out.find("deflated     10498105 ->"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("stored        6291457 ->      6291457  bin/tool.bin\n"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("folder              0 ->            0  empty-folder/\n"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("stored              0 ->            0  docs/empty.txt\n"), std::string::npos) << v.out;
    size_t lines = 0;
    for (char c : v.out) lines += c == '\n';
    EXPECT_EQ(lines, listTree(in).size());

    Outcome both = runShell(base + "--quiet --verbose " + q(in), dir);
    EXPECT_EQ(both.status, 1);
    EXPECT_NE(both.err.find("--quiet and --verbose contradict each other"), std::string::npos);
}

}  // namespace
