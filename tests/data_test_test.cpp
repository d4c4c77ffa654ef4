// vsfx test as a publisher runs it before shipping a self-extractor: good
// files of every kind pass with a line per entry, damaged ones fail at the
// first fault with the stub's own message, and not a byte is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/crc32.h"
#include "codecs/crypt.h"
#include "container/sfx_config.h"
#include "support/terminal_run.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

const std::string VSFX = std::string(VSFX_BIN_DIR) + "/vsfx";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string findStub() {
    std::vector<std::string> candidates;
    if (const char* given = getenv("VSFX_TEST_STUB")) candidates.push_back(given);
    candidates.push_back(std::string(VSFX_BIN_DIR) + "/vsfx-stub-x86.exe");
    candidates.push_back(std::string(VSFX_SOURCE_DIR) + "/build/bin/vsfx-stub-x86.exe");
    for (const std::string& stub : candidates)
        if (fs::exists(stub) && slurp(stub).find(SFX_MARKER_BYTES) != std::string::npos) return stub;
    return "";
}

// A password that the check byte of the first encrypted entry refuses (one
// in 256 wrong passwords passes it, and the creator's encryption headers are
// random).
std::string refusedPassword(const std::string& exe) {
    std::string bytes = slurp(exe);
    auto le16 = [&](size_t at) { return (unsigned)(uint8_t)bytes[at] | (unsigned)(uint8_t)bytes[at + 1] << 8; };
    size_t at = bytes.find(std::string("PK\x03\x04", 4));
    while (at != std::string::npos && !(le16(at + 6) & 1)) at = bytes.find(std::string("PK\x03\x04", 4), at + 4);
    if (at == std::string::npos) return "wrong";
    uint8_t check = (uint8_t)bytes[at + 17];  // the CRC's high byte
    size_t header = at + 30 + le16(at + 26) + le16(at + 28);
    buildCrc32Table();
    for (int i = 0;; i++) {
        std::string password = "wrong" + std::to_string(i);
        uint8_t h[12];
        for (int k = 0; k < 12; k++) h[k] = (uint8_t)bytes[header + k];
        initKeys(password.c_str());
        decryptBuffer(h, 12);
        if (h[11] != check) return password;
    }
}

struct Result {
    int status;
    std::string out, err;
};

// Every file and folder below root with its size and modification time.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> items;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        lstat(e.path().c_str(), &st);
        items[e.path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                   std::to_string(st.st_mtim.tv_nsec);
    }
    return items;
}

// "    testing: NAME   RESULT", as vsfx test lists an entry.
std::string entryLine(const std::string& name, const std::string& result) {
    char line[512];
    snprintf(line, sizeof line, "    testing: %-30s %s\n", name.c_str(), result.c_str());
    return line;
}

// Makes every entry with a data descriptor streamed, as a writer that
// streams leaves it: zeros for the CRC and sizes in its local header. (The
// creator fills them in when it wraps an archive.)
void streamEntries(const std::string& exe) {
    std::string bytes = slurp(exe);
    const std::string local("PK\x03\x04", 4);
    for (size_t at = bytes.find(local); at != std::string::npos; at = bytes.find(local, at + 4))
        if (bytes[at + 6] & 8) bytes.replace(at + 14, 12, std::string(12, '\0'));
    spit(exe, bytes);
}

class DataTest : public ::testing::Test {
protected:
    void SetUp() override {
        stub = findStub();
        if (stub.empty()) GTEST_SKIP() << "no stub built (vsfx-stub-x86.exe)";
        char work[] = "/tmp/vsfx-test-XXXXXX";
        char logs[] = "/tmp/vsfx-test-logs-XXXXXX";
        ASSERT_NE(mkdtemp(work), nullptr);
        ASSERT_NE(mkdtemp(logs), nullptr);
        dir = work;
        log_dir = logs;
        fs::create_directories(dir + "/cwd");
        env = {"TMP=" + dir + "/tmp", "TEMP=" + dir + "/temp", "HOME=" + dir + "/home"};
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
        if (!log_dir.empty()) fs::remove_all(log_dir);
    }

    // Runs vsfx in dir/cwd with input on standard input; standard output
    // and error go to files outside dir.
    Result vsfx(const std::vector<std::string>& args, const std::string& input = "") {
        std::string in = log_dir + "/in", out = log_dir + "/out", err = log_dir + "/err";
        spit(in, input);
        pid_t pid = fork();
        if (pid == 0) {
            int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                          open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
            for (int i = 0; i < 3; i++) dup2(fds[i], i);
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            std::vector<char*> argv = {const_cast<char*>(VSFX.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            if (chdir((dir + "/cwd").c_str()) == 0) execv(VSFX.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }

    // vsfx test on exe, which must leave every file and folder under dir as
    // it was.
    Result test(const std::string& exe, std::vector<std::string> options = {}, const std::string& input = "") {
        auto before = snapshot(dir);
        options.insert(options.begin(), "test");
        options.push_back(exe);
        Result r = vsfx(options, input);
        EXPECT_EQ(snapshot(dir), before) << "vsfx test wrote something";
        return r;
    }

    // vsfx create, which must succeed; returns the self-extractor's path.
    std::string create(const std::vector<std::string>& options, const std::string& name) {
        std::string exe = dir + "/" + name;
        std::vector<std::string> args = {"create", "-q", "-o", exe, "--stub", stub};
        args.insert(args.end(), options.begin(), options.end());
        Result r = vsfx(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return exe;
    }

    // A tree of every kind of entry: an empty file, text, noise, nested folders.
    std::string sample() {
        std::string root = dir + "/sample";
        std::mt19937 rng(11);
        std::string noise(200000, '\0');
        for (char& c : noise) c = (char)rng();
        spit(root + "/empty.txt", "");
        spit(root + "/hello.txt", "Hello, world.\r\n");
        spit(root + "/noise.bin", noise);
        spit(root + "/docs/long.txt", std::string(300000, 'a') + "end");
        spit(root + "/docs/deeper/note.md", "# Note\n");
        return root;
    }

    const std::vector<std::string> sample_names = {"docs/",     "docs/deeper/", "docs/deeper/note.md", "docs/long.txt",
                                                   "empty.txt", "hello.txt",    "noise.bin"};

    std::string stub, dir, log_dir;
    std::vector<std::string> env;
};

// Every entry tested, each with its line, and the last line.
std::string passingOutput(const std::string& exe, const std::vector<std::string>& names) {
    std::string out = "start-up tests: OK\n";
    for (const std::string& name : names) out += entryLine(name, "OK");
    return out + "No errors detected in " + exe + " (" + std::to_string(names.size()) + " entries).\n";
}

}  // namespace

TEST_F(DataTest, GoodSelfExtractorsPassEntryByEntry) {
    std::string root = sample();
    ZipEntry streamed_deflate{"streamed.txt", std::string(5000, 's'), 8};
    streamed_deflate.streamed = true;
    ZipEntry streamed_stored{"stored.txt", "sizes from the central directory"};
    streamed_stored.streamed = true;
    ZipEntry streamed_empty{"empty.txt", ""};
    streamed_empty.streamed = true;
    ZipEntry unsigned_descriptor{"plain.txt", std::string(3000, 'p'), 8, 8};
    unsigned_descriptor.descriptor_signature = false;
    spit(dir + "/streamed.zip",
         makeZip({ZipEntry{"folder/", ""}, streamed_deflate, streamed_stored, streamed_empty, unsigned_descriptor}));
    std::vector<std::string> streamed_names = {"folder/", "streamed.txt", "stored.txt", "empty.txt", "plain.txt"};

    struct Case {
        const char* name;
        std::vector<std::string> create, test;
        std::vector<std::string> names;
    } cases[] = {
        {"deflate", {root}, {}, sample_names},
        {"stored", {"--level", "0", root}, {}, sample_names},
        {"descriptors", {"--descriptors", root}, {}, sample_names},
        {"encrypted", {"--password", "s3cret", root}, {"--password", "s3cret"}, sample_names},
        {"streamed entries", {"--from-zip", dir + "/streamed.zip"}, {}, streamed_names},
        // An installer's program is not started by a test, which unzipped nothing.
        {"installer", {"--run", "hello.txt {folder}", root}, {}, sample_names},
        {"installer in a temporary folder", {"--run", "hello.txt", "--temp", root}, {}, sample_names},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string exe = create(c.create, std::string(c.name) + ".exe");
        if (c.names == streamed_names) streamEntries(exe);
        Result r = test(exe, c.test);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, passingOutput(exe, c.names));
        EXPECT_EQ(r.err, "");
    }

    // -q: the last line alone.
    Result quiet = test(dir + "/deflate.exe", {"-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "No errors detected in " + dir + "/deflate.exe (7 entries).\n");
}

// The password as the dialog takes it: given, read from a file as vsfx
// create reads one, or typed at a prompt on a terminal (not echoed). A
// wrong or missing one fails with the stub's message at the first
// encrypted entry.
TEST_F(DataTest, Passwords) {
    std::string exe = create({"--password", "pa ss", sample()}, "secret.exe");
    std::u16string utf16 = u"\ufeffpa ss\r\nsecond line\r\n";
    spit(dir + "/pw.txt", std::string((const char*)utf16.data(), utf16.size() * 2));
    std::string wrong = refusedPassword(exe);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int status;
        std::string first_line;  // of the first entry
    } cases[] = {
        {"given", {"--password", "pa ss"}, 0, entryLine("docs/", "OK")},
        {"from a UTF-16 file", {"--password-file", dir + "/pw.txt"}, 0, entryLine("docs/", "OK")},
        {"wrong", {"--password", wrong}, 1, entryLine("docs/", "OK") + entryLine("docs/deeper/", "OK") +
                                               entryLine("docs/deeper/note.md", "Incorrect password specified")},
        {"none, and no terminal to ask on", {}, 1,
         entryLine("docs/", "OK") + entryLine("docs/deeper/", "OK") +
             entryLine("docs/deeper/note.md", "No password specified")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = test(exe, c.options, "pa ss\n");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find("start-up tests: OK\n" + c.first_line), std::string::npos) << r.out;
    }

    // On a terminal: asked for, typed without echo.
    TerminalRun run = runOnTerminal(VSFX, {"test", exe}, {}, "Password: ", "pa ss\n");
    const std::string& seen = run.seen;
    EXPECT_FALSE(run.stuck) << seen;
    EXPECT_TRUE(run.answered) << seen;
    EXPECT_EQ(run.status, 0) << seen;
    EXPECT_EQ(seen.find("pa ss"), std::string::npos) << "the password was echoed";
    EXPECT_NE(seen.find("No errors detected in " + exe + " (7 entries)."), std::string::npos) << seen;
}

// A damaged file fails with the message the stub shows at its first fault,
// on the entry where it finds it; the entries after it are not tested.
TEST_F(DataTest, DamagedFilesFailAtTheFirstFault) {
    std::string root = sample();
    std::string stored = create({"--level", "0", root}, "stored.exe");
    std::string deflated = create({root}, "deflated.exe");
    std::string original = slurp(stored);

    // A flipped byte in the stored data of docs/long.txt: its CRC is that of
    // the damaged content.
    std::string bytes = original;
    size_t data = bytes.find(std::string(1000, 'a'));
    ASSERT_NE(data, std::string::npos);
    bytes[data + 500] = 'b';
    spit(dir + "/flipped.exe", bytes);
    std::string content = std::string(300000, 'a') + "end";
    std::string damaged = content;
    damaged[500] = 'b';
    char crc_text[200];
    snprintf(crc_text, sizeof crc_text, "ZIP damaged: file docs\\long.txt: Bad CRC %08x (should be %08x).  "
             "Possible cause: file transfer error.", crcOf(damaged), crcOf(content));

    // The first byte of a Deflate stream made a reserved block type: no
    // output, whose CRC the stub compares first; of a streamed entry, whose
    // CRC is known only from its descriptor after the stream, the stream
    // itself is damaged.
    auto breakStream = [&](const std::string& exe, const std::string& entry, const std::string& to) {
        std::string bytes = slurp(exe);
        size_t name = bytes.find(entry);
        ASSERT_NE(name, std::string::npos);
        size_t extra_length = (uint8_t)bytes[name - 2] | (uint8_t)bytes[name - 1] << 8;
        bytes[name + entry.size() + extra_length] = (char)0xFF;
        spit(to, bytes);
    };
    breakStream(deflated, "docs/long.txt", dir + "/bad-block.exe");
    char no_output_crc[200];
    snprintf(no_output_crc, sizeof no_output_crc, "ZIP damaged: file docs\\long.txt: Bad CRC 00000000 (should be "
             "%08x).  Possible cause: file transfer error.", crcOf(content));
    ZipEntry streamed{"streamed.txt", std::string(5000, 's'), 8};
    streamed.streamed = true;
    spit(dir + "/streamed.zip", makeZip({ZipEntry{"first.txt", "first"}, streamed}));
    std::string streamed_exe = create({"--from-zip", dir + "/streamed.zip"}, "streamed.exe");
    streamEntries(streamed_exe);
    breakStream(streamed_exe, "streamed.txt", dir + "/bad-stream.exe");

    // A byte of the stub's code, which the stub CRC covers.
    bytes = original;
    bytes[0x400] ^= 1;
    spit(dir + "/stub.exe", bytes);

    // The file cut short before its end record.
    spit(dir + "/cut.exe", original.substr(0, original.rfind(std::string("PK\x05\x06", 4))));

    // A name the stub refuses, which the creator will not store.
    bytes = original;
    for (size_t at; (at = bytes.find("docs/long.txt")) != std::string::npos;) bytes.replace(at, 13, "../../evil.tx");
    spit(dir + "/unsafe.exe", bytes);

    std::string incomplete = create({"--incomplete", root}, "incomplete.exe");

    const std::string before_long = entryLine("docs/", "OK") + entryLine("docs/deeper/", "OK") +
                                    entryLine("docs/deeper/note.md", "OK");
    struct Case {
        std::string file;
        std::string lines;  // all the output but the last line
        const char* last;
    } cases[] = {
        {dir + "/flipped.exe", "start-up tests: OK\n" + before_long + entryLine("docs/long.txt", crc_text),
         "the program stops at the first, and so did the test"},
        {dir + "/bad-block.exe", "start-up tests: OK\n" + before_long + entryLine("docs/long.txt", no_output_crc),
         "the program stops at the first, and so did the test"},
        {dir + "/bad-stream.exe",
         "start-up tests: OK\n" + entryLine("first.txt", "OK") +
             entryLine("streamed.txt",
                       "ZIP damaged: file streamed.txt: invalid compressed data or sizes.  Possible cause: file "
                       "transfer error."),
         "the program stops at the first, and so did the test"},
        {dir + "/unsafe.exe",
         "start-up tests: OK\n" + before_long +
             entryLine("../../evil.tx", "Refused the unsafe name ../../evil.tx - unzip operation cancelled."),
         "the program stops at the first, and so did the test"},
        {dir + "/stub.exe",
         "start-up tests: Vornak Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error\n",
         "the program would not start"},
        {dir + "/cut.exe",
         "start-up tests: Zip file is damaged, truncated, or has been changed since it was created.   If you "
         "downloaded this file, try downloading again.\n",
         "the program would not start"},
        {incomplete,
         "start-up tests: This is an incomplete self-extractor; please re-create the file and try again.\n",
         "the program would not start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result r = test(c.file);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.lines + "Errors detected in " + c.file + "; " + c.last + ".\n");
        // -q leaves out what passed, never a failure.
        Result quiet = test(c.file, {"-q"});
        EXPECT_EQ(quiet.status, 1);
        EXPECT_EQ(quiet.out.find(" OK\n"), std::string::npos) << quiet.out;
        EXPECT_NE(quiet.out.find(c.lines.substr(c.lines.rfind('\n', c.lines.size() - 2) + 1)), std::string::npos)
            << quiet.out;
    }
}

TEST_F(DataTest, UsageAndFilesItCannotTest) {
    std::string exe = create({sample()}, "x.exe");
    EXPECT_EQ(vsfx({"test"}).status, 2);
    EXPECT_EQ(vsfx({"test", "--bogus", exe}).status, 2);
    EXPECT_EQ(vsfx({"test", exe, exe}).status, 2);
    EXPECT_EQ(vsfx({"test", "--password", "a", "--password", "b", exe}).status, 2);
    Result missing = vsfx({"test", dir + "/missing.exe"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read " + dir + "/missing.exe"), std::string::npos) << missing.err;

    spit(dir + "/plain.exe", std::string(4096, 'x'));
    Result plain = vsfx({"test", dir + "/plain.exe"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("not a self-extractor"), std::string::npos) << plain.err;

    // A spanned set: the disks are separate files, which one file cannot stand for.
    std::vector<std::string> span = {"--span-size", "100000", "--span-dir", dir + "/set", sample()};
    create(span, "SETUP.EXE");
    Result set = test(dir + "/set/disk1/SETUP.EXE");
    EXPECT_EQ(set.status, 1);
    EXPECT_NE(set.err.find("disk 1 of a spanned set"), std::string::npos) << set.err;
}
