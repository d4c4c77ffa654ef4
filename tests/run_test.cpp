// `vsfx run` as a user runs it: self-extractors made with `vsfx create` (or
// from a ZIP made elsewhere), answered through standard input, checked on
// disk afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// A wrong password that the check byte of the first encrypted entry refuses.
// One wrong password in 256 passes that check by chance (the run then ends at
// the CRC instead), and the creator's encryption headers are random, so the
// test picks one that cannot pass.
std::string refusedPassword(const std::string& exe) {
    std::string bytes = slurp(exe);
    auto le16 = [&](size_t at) { return (unsigned)(uint8_t)bytes[at] | (unsigned)(uint8_t)bytes[at + 1] << 8; };
    size_t at = 0;
    for (;; at += 4) {
        at = bytes.find(std::string("PK\x03\x04", 4), at);
        if (at == std::string::npos) return "wrong";
        if (le16(at + 6) & 1) break;
    }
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

void spit(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The stub the self-extractors are made from: VSFX_TEST_STUB when set, else
// this build's, else the main build's when this one makes none (the
// sanitizer build); one that carries the record's marker.
std::string findStub() {
    std::vector<std::string> candidates;
    if (const char* given = getenv("VSFX_TEST_STUB")) candidates.push_back(given);
    candidates.push_back(std::string(VSFX_BIN_DIR) + "/vsfx-stub-x86.exe");
    candidates.push_back(std::string(VSFX_SOURCE_DIR) + "/build/bin/vsfx-stub-x86.exe");
    for (const std::string& stub : candidates)
        if (fs::exists(stub) && slurp(stub).find(SFX_MARKER_BYTES) != std::string::npos) return stub;
    return "";
}

// A running `vsfx` with its standard input and output on pipes, so that a
// test can answer what it is asked as it is asked.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(VSFX.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VSFX.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Process() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Reads until text has appeared after what earlier calls consumed.
    // False when the program ended or 20 seconds passed first.
    bool expect(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            size_t at = output_.find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome((int)left.count())) return false;
        }
    }
    void send(const std::string& line) {
        std::string l = line + "\n";
        if (write(to_, l.data(), l.size()) != (ssize_t)l.size()) ADD_FAILURE() << "write to vsfx failed";
    }
    // Ends the input, reads the rest, returns the exit status.
    int finish() {
        if (to_ >= 0) close(to_);
        to_ = -1;
        while (readSome(20000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& output() const { return output_; }

private:
    bool readSome(int timeout_ms) {
        struct pollfd p = {from_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(from_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, (size_t)n);
        return true;
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool reaped_ = false;
    std::string output_;
    size_t seen_ = 0;
};

struct Result {
    int status;
    std::string output;
};

// Runs a program in folder and returns its exit status. A plain fork and
// exec (no shell, no posix_spawn), which Valgrind follows cleanly.
int runIn(const std::string& folder, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (chdir(folder.c_str()) == 0) execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        stub = findStub();
        if (stub.empty()) GTEST_SKIP() << "no stub built (vsfx-stub-x86.exe)";
        char templ[] = "/tmp/vsfx-run-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        env = {"TMP=" + dir + "/tmp", "HOME=" + dir + "/home"};
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs vsfx with args and the whole input at once.
    Result vsfx(const std::vector<std::string>& args, const std::string& input = "") {
        Process p(args, env);
        if (!input.empty()) p.send(input.substr(0, input.size() - (input.back() == '\n')));
        int status = p.finish();
        return Result{status, p.output()};
    }
    // Runs vsfx with args on a pseudo-terminal of its own (input, output and
    // errors), typing nothing; returns what the terminal received.
    Result onTerminal(const std::vector<std::string>& args) {
        TerminalRun run = runOnTerminal(VSFX, args, env);
        return Result{run.stuck ? -1 : run.status, run.seen};
    }
    // vsfx create, which must succeed; returns the self-extractor's path.
    std::string create(const std::vector<std::string>& options, const std::string& name = "x.exe") {
        std::string out = dir + "/" + name;
        std::vector<std::string> args = {"create", "-o", out, "--stub", stub};
        args.insert(args.end(), options.begin(), options.end());
        Result r = vsfx(args);
        EXPECT_EQ(r.status, 0) << r.output;
        return out;
    }

    std::string stub;
    std::string dir;
    std::vector<std::string> env;
};

// Every file under root with its size and CRC, relative and sorted; folders
// end in "/".
std::vector<std::pair<std::string, std::string>> tree(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> items;
    if (!fs::exists(root)) return items;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory())
            items.push_back({rel + "/", ""});
        else
        {
            std::string content = slurp(e.path().string());
            char digest[32];
            snprintf(digest, sizeof digest, "%zu bytes, crc %08x", content.size(), crcOf(content));
            items.push_back({rel, digest});
        }
    }
    std::sort(items.begin(), items.end());
    return items;
}

time_t mtime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

void setMtime(const std::string& path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A sample tree: an empty file, text, incompressible bytes, a long
// compressible run, a nested folder; modification times on even seconds
// (the ZIP format keeps two-second steps).
std::string makeSample(const std::string& root) {
    std::mt19937 rng(7);
    std::string random(300000, '\0');
    for (char& c : random) c = (char)rng();
    spit(root + "/empty.txt", "");
    spit(root + "/hello.txt", "Hello, world.\r\nSecond line.\n");
    spit(root + "/random.bin", random);
    spit(root + "/docs/long.txt", std::string(500000, 'a') + "end");
    spit(root + "/docs/deeper/note.md", "# Note\n");
    time_t base = 1700000000;  // an even second
    int i = 0;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) setMtime(e.path().string(), base + 2 * 3600 * ++i);
    return root;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

const char PASSWORD_PROMPT[] =
    "[Vornak Self-Extractor - Password]\nThis self-extracting Zip file is password protected.\n\n"
    "Please type the password:\n";

}  // namespace

TEST_F(RunTest, CreatedFilesComeBackByteForByteWithTheirTimes) {
    std::string sample = makeSample(dir + "/sample");
    struct Case {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"deflate", {}},
        {"stored", {"--level", "0"}},
        {"descriptors", {"--descriptors", "--level", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.push_back(sample);
        std::string exe = create(options, std::string(c.name) + ".exe");
        std::string out = dir + "/out-" + c.name;
        Result r = vsfx({"run", "--status", exe, "-auto", out});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("5 file(s) unzipped successfully"), std::string::npos) << r.output;
        EXPECT_EQ(tree(out), tree(sample));
        for (auto& e : fs::recursive_directory_iterator(sample)) {
            if (!e.is_regular_file()) continue;
            std::string rel = fs::relative(e.path(), sample).string();
            EXPECT_EQ(mtime(out + "/" + rel), mtime(e.path().string())) << rel;
        }
    }
}

TEST_F(RunTest, ArchiveFromInfoZipWrappedAsItIs) {
    std::string sample = makeSample(dir + "/sample");
    std::string zip = dir + "/sample.zip";
    ASSERT_EQ(runIn(sample, {"zip", "-q", "-9", "-r", zip, "."}), 0);
    std::string exe = create({"--from-zip", zip});
    std::string out = dir + "/out";
    Result r = vsfx({"run", "--status", exe, "-auto", out});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(tree(out), tree(sample));
}

TEST_F(RunTest, Passwords) {
    std::string sample = makeSample(dir + "/sample");
    std::string exe = create({"--password", "s3cret", sample});
    std::string wrong = refusedPassword(exe) + "\n";
    struct Case {
        const char* name;
        std::string input;
        int status;
        const char* shown;  // a text the user must have seen
        bool extracted;
    } cases[] = {
        {"right", "s3cret\n", 0, "5 file(s) unzipped successfully", true},
        {"empty lines do nothing", "\n\ns3cret\n", 0, "5 file(s) unzipped successfully", true},
        {"wrong", wrong, 2, "Incorrect password specified", false},
        {"cancelled", "", 1, PASSWORD_PROMPT, false},
        {"escape cancels", "\x1b\n", 1, PASSWORD_PROMPT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir + "/out-" + c.name;
        Result r = vsfx({"run", "--status", exe, "-auto", out}, c.input);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("s3cret"), std::string::npos) << "the password was shown";
        if (c.extracted) {
            EXPECT_EQ(tree(out), tree(sample));
        } else {
            for (auto& [name, content] : tree(out)) EXPECT_EQ(name.back(), '/') << name << " was written";
        }
    }

    // The record says nothing is encrypted: no prompt, and the engine finds
    // the password missing at the first encrypted entry.
    std::string unflagged = create({"--password", "s3cret", "--raw-flags", "0", sample}, "unflagged.exe");
    Result r = vsfx({"run", "--status", unflagged, "-auto", dir + "/out-missing"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("No password specified"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Please type the password"), std::string::npos);
}

// A password beyond ASCII typed on the terminal is UTF-8: it opens what the
// creator made with it, and what bsdtar made with it (UTF-8 bytes for both
// ciphers), wrapped as it is.
TEST_F(RunTest, PasswordsBeyondAsciiTypedAsUtf8) {
    std::string sample = makeSample(dir + "/sample");
    const std::string password = "pässwörd€";
    std::vector<std::pair<std::string, std::string>> made;  // name, self-extractor
    for (const char* cipher : {"aes256", "zipcrypto"})
        made.push_back({std::string("vsfx ") + cipher,
                        create({"--password", password, "--encryption", cipher, sample}, std::string(cipher) + ".exe")});
    for (const char* cipher : {"aes256", "traditional"}) {
        std::string zip = dir + "/bsdtar-" + cipher + ".zip";
        int status = runIn(sample, {"bsdtar", "-c", "--format", "zip", "--options", std::string("zip:encryption=") + cipher,
                                    "--passphrase", password, "-f", zip, "empty.txt", "hello.txt", "random.bin", "docs"});
        if (status == 127) GTEST_SKIP() << "needs bsdtar";
        ASSERT_EQ(status, 0);
        made.push_back({std::string("bsdtar ") + cipher, create({"--from-zip", zip}, std::string(cipher) + "-b.exe")});
    }
    for (const auto& [name, exe] : made) {
        SCOPED_TRACE(name);
        std::string out = dir + "/out-" + name;
        Result r = vsfx({"run", "--status", exe, "-auto", out}, password + "\n");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(tree(out), tree(sample));
    }
}

// Texts beyond ASCII come with the record that says they are UTF-8, and the
// screen shows them as they are; --no-archiver-button takes the archiver's
// command off the screen.
TEST_F(RunTest, PublisherTextsAndTheArchiverButton) {
    std::string sample = makeSample(dir + "/sample");
    std::string plain = create({sample}, "plain.exe");
    std::string exe = create({"--caption", "Über Demo", "--message", "Größe: 3 MB", "--custom-title",
                              "--no-archiver-button", sample});
    Result r = vsfx({"run", plain}, "v\n");
    EXPECT_NE(r.output.find("Commands: u Unzip, v Run Vornak, c Close"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Unknown command"), std::string::npos) << r.output;

    r = vsfx({"run", exe}, "v\n");
    EXPECT_NE(r.output.find("[Über Demo]\nGröße: 3 MB\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("== Über Demo =="), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Commands: u Unzip, c Close"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Run Vornak"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Unknown command; one of: u, c, a, h, f FOLDER, o"), std::string::npos) << r.output;

    // A file made before UTF-8 texts holds them in the ANSI code page:
    // shown as a Windows machine of the runner's code page shows them.
    std::string old = create({"--no-crc", "--caption", "Xber Demo", "--message", "Gr!!e", "--custom-title", sample},
                             "old.exe");
    std::string bytes = slurp(old);
    bytes.replace(bytes.find("Xber Demo"), 1, "\xdc");
    bytes.replace(bytes.find("Gr!!e"), 5, "Gr\xf6\xdf" "e");
    spit(old, bytes);
    r = vsfx({"run", old}, "c\n");
    EXPECT_NE(r.output.find("[Über Demo]\nGröße\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("== Über Demo =="), std::string::npos) << r.output;
    r = vsfx({"run", "--codepage", "1251", old}, "c\n");
    EXPECT_NE(r.output.find("[Ьber Demo]"), std::string::npos) << r.output;
}

TEST_F(RunTest, OverwriteAnswers) {
    std::string src = dir + "/src";
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) spit(src + "/" + n, std::string("new ") + n);
    std::string exe = create({src});
    std::string out = dir + "/out";
    ASSERT_EQ(vsfx({"run", exe, "-auto", out}).status, 0);
    auto age = [&] {
        for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) spit(out + "/" + n, "old");
    };

    // Yes, No, Cancel: a is replaced, b kept, the run ends at c.
    age();
    Result r = vsfx({"run", "--status", exe, "-auto", out}, "y\nno\nC\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("File " + out + "/a.txt already exists.  Overwrite file?"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Unzip Aborted"), std::string::npos);
    EXPECT_EQ(slurp(out + "/a.txt"), "new a.txt");
    EXPECT_EQ(slurp(out + "/b.txt"), "old");
    EXPECT_EQ(slurp(out + "/c.txt"), "old");
    EXPECT_EQ(slurp(out + "/d.txt"), "old");

    // An answer that is none of the buttons is asked again; the end of the
    // input takes the default button, Yes.
    age();
    r = vsfx({"run", "--status", exe, "-auto", out}, "maybe\nn\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(slurp(out + "/a.txt"), "old");
    for (const char* n : {"b.txt", "c.txt", "d.txt"}) EXPECT_EQ(slurp(out + "/" + n), std::string("new ") + n);

    // The check box asks nothing.
    age();
    r = vsfx({"run", "--status", exe}, "f " + out + "\no\nu\nc\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("already exists"), std::string::npos);
    EXPECT_NE(r.output.find("[x] Overwrite files without prompting"), std::string::npos);
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) EXPECT_EQ(slurp(out + "/" + n), std::string("new ") + n);

    // So does a self-extractor made to overwrite by default.
    std::string quiet = create({"--overwrite", src}, "quiet.exe");
    age();
    r = vsfx({"run", "--status", quiet, "-auto", out});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("already exists"), std::string::npos);
    EXPECT_EQ(slurp(out + "/d.txt"), "new d.txt");
}

// Unattended runs: -silent shows no screen and reads no answer (the input
// below would answer every question); a question without a preset answer
// ends the run with 4, a failure with its own code. The leading switches
// come in any order and case.
TEST_F(RunTest, SilentRunsWaitForNothing) {
    std::string src = dir + "/src";
    spit(src + "/a.txt", "new a");
    spit(src + "/b.txt", "new b");
    std::string plain = create({src}, "plain.exe");
    std::string preset = create({"--overwrite", src}, "preset.exe");
    std::string asking = create({"--message", "Install now?", "--buttons", "yesno", src}, "asking.exe");
    std::string locked = create({"--password", "two words", src}, "locked.exe");
    std::string wrong = refusedPassword(locked);
    std::string damaged = dir + "/damaged.exe";
    std::string bytes = slurp(plain);
    bytes[600] ^= 0x40;
    spit(damaged, bytes);
    std::string out = dir + "/out";

    struct Case {
        const char* name;
        std::string exe;
        std::string tail;
        bool existing;  // the unzip folder holds old copies first
        int status;
        const char* a_after;  // a.txt's content afterwards, or null for none
    } cases[] = {
        {"a fresh folder", plain, " -silent -auto " + out, false, 0, "new a"},
        {"existing files, no preset answer", plain, " -silent -auto " + out, true, 4, "old"},
        {"existing files, -overwrite", plain, " -silent -overwrite -auto " + out, true, 0, "new a"},
        {"any order and case", plain, "/OVERWRITE -Silent -auto " + out, true, 0, "new a"},
        {"existing files, the file's preset", preset, " -silent -auto " + out, true, 0, "new a"},
        {"the start-up message goes on", asking, " -silent -auto " + out, false, 0, "new a"},
        {"a password needed, none given", locked, " -silent -auto " + out, false, 4, nullptr},
        {"the password given", locked, " -silent -password \"two words\" -auto " + out, false, 0, "new a"},
        {"a wrong password", locked, " -silent -password " + wrong + " -auto " + out, false, 2, nullptr},
        {"a damaged file", damaged, " -silent -auto " + out, false, 3, nullptr},
        {"a word that is no switch ends them", plain, " -silent -auto -overwrite", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        if (c.existing) {
            spit(out + "/a.txt", "old");
            spit(out + "/b.txt", "old");
        }
        Result r = vsfx({"run", "--status", "--tail", c.tail, c.exe}, "y\ny\nu\ntwo words\ny\n");
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_EQ(c.a_after ? slurp(out + "/a.txt") : "<none>", c.a_after ? c.a_after : "<none>") << r.output;
        if (!c.a_after) EXPECT_FALSE(fs::exists(out + "/a.txt"));
        EXPECT_EQ(r.output.find("(Enter"), std::string::npos) << r.output;  // no question waited
        EXPECT_EQ(r.output.find("== "), std::string::npos) << r.output;     // no dialog
        EXPECT_EQ(r.output.find("two words"), std::string::npos) << "the password was shown";
    }
    // "-auto -overwrite": the folder is "-overwrite", under the file's own folder.
    EXPECT_EQ(slurp(dir + "/-overwrite/a.txt"), "new a");

    // Nowhere to unzip to: the refused folder fails the run.
    Process p({"run", "--status", plain, "-silent"}, {"HOME=", "TMP=", "TEMP="});
    EXPECT_EQ(p.finish(), 2) << p.output();
    EXPECT_NE(p.output().find("No folder specified."), std::string::npos) << p.output();

    // The password from the command line spares the prompt in the dialog too.
    Result r = vsfx({"run", "--status", "--tail", " -password \"two words\" -auto " + out, locked});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find(PASSWORD_PROMPT), std::string::npos) << r.output;
}

// One session, two Unzips: the second extracts again, asks about the files
// the first wrote (the check box is clear), and counts afresh.
TEST_F(RunTest, SecondUnzipInOneSessionCountsAfresh) {
    std::string src = dir + "/src";
    spit(src + "/a.txt", "new a");
    spit(src + "/b.txt", "new b");
    std::string exe = create({src});
    std::string out = dir + "/out";
    const std::string success = "[Vornak Self-Extractor]\n2 file(s) unzipped successfully\n[OK]";
    Process p({"run", "--status", exe}, env);
    ASSERT_TRUE(p.expect("> "));
    p.send("f " + out);
    p.send("u");
    ASSERT_TRUE(p.expect(success)) << p.output();
    ASSERT_TRUE(p.expect("> "));
    spit(out + "/a.txt", "old");
    spit(out + "/b.txt", "old");
    p.send("u");
    for (const char* name : {"a.txt", "b.txt"}) {
        ASSERT_TRUE(p.expect("File " + out + "/" + name + " already exists.  Overwrite file?")) << p.output();
        ASSERT_TRUE(p.expect("(Enter = Yes): "));
        p.send("y");
    }
    ASSERT_TRUE(p.expect(success)) << p.output();
    ASSERT_TRUE(p.expect("Status: 2 file(s) unzipped successfully\n")) << p.output();
    ASSERT_TRUE(p.expect("Enter: Close"));
    p.send("");
    EXPECT_EQ(p.finish(), 0) << p.output();
    EXPECT_EQ(slurp(out + "/a.txt"), "new a");
    EXPECT_EQ(slurp(out + "/b.txt"), "new b");
}

// The password prompt shows the product's own texts, and comes again before
// every Unzip while the last entry read was encrypted. Cancel there starts
// no run and leaves the status line empty. When the last entry was not
// encrypted, the next Unzip asks nothing and the password typed before
// serves again.
TEST_F(RunTest, PasswordPromptAcrossUnzipsInOneSession) {
    std::string src = dir + "/src";
    spit(src + "/a.txt", "secret a");
    spit(src + "/b.txt", "secret b");
    std::string all = create({"--password", "pw", src}, "all.exe");
    ZipEntry secret{"secret.txt", "the secret"}, plain{"plain.txt", "in the clear"};
    secret.password = "pw";
    spit(dir + "/mixed.zip", makeZip({secret, plain}));
    std::string mixed = create({"--from-zip", dir + "/mixed.zip"}, "mixed.exe");

    auto unzip = [](Process& p, const std::string& password, int questions) {
        p.send("u");
        if (!password.empty()) {
            EXPECT_TRUE(p.expect(PASSWORD_PROMPT)) << p.output();
            p.send(password);
        }
        for (int i = 0; i < questions; i++) {
            EXPECT_TRUE(p.expect("Overwrite file?")) << p.output();
            p.send("y");
        }
        EXPECT_TRUE(p.expect("2 file(s) unzipped successfully")) << p.output();
        EXPECT_TRUE(p.expect("> "));
    };

    {
        SCOPED_TRACE("every entry encrypted");
        std::string out = dir + "/out-all";
        Process p({"run", "--status", all}, env);
        ASSERT_TRUE(p.expect("> "));
        p.send("f " + out);
        ASSERT_TRUE(p.expect("> "));
        unzip(p, "pw", 0);
        p.send("u");
        ASSERT_TRUE(p.expect(PASSWORD_PROMPT)) << p.output();
        p.send("\x1b");  // Cancel
        ASSERT_TRUE(p.expect("> ")) << p.output();
        size_t cancelled_at = p.output().size();
        unzip(p, "pw", 2);
        p.send("c");
        EXPECT_EQ(p.finish(), 0) << p.output();
        EXPECT_EQ(occurrences(p.output(), PASSWORD_PROMPT), 3u) << p.output();
        // The screen after the cancelled prompt has no status line.
        std::string after_cancel = p.output().substr(0, cancelled_at);
        after_cancel = after_cancel.substr(after_cancel.rfind("== "));
        EXPECT_EQ(after_cancel.find("Status:"), std::string::npos) << after_cancel;
        EXPECT_EQ(slurp(out + "/b.txt"), "secret b");
    }
    {
        SCOPED_TRACE("the last entry in the clear");
        std::string out = dir + "/out-mixed";
        Process p({"run", "--status", mixed}, env);
        ASSERT_TRUE(p.expect("> "));
        p.send("f " + out);
        ASSERT_TRUE(p.expect("> "));
        unzip(p, "pw", 0);
        unzip(p, "", 2);
        p.send("c");
        EXPECT_EQ(p.finish(), 0) << p.output();
        EXPECT_EQ(occurrences(p.output(), PASSWORD_PROMPT), 1u) << p.output();
        EXPECT_EQ(slurp(out + "/secret.txt"), "the secret");
    }
}

TEST_F(RunTest, SpannedSetWithDisksSwappedBetweenAnswers) {
    std::string sample = makeSample(dir + "/sample");
    std::string disks = dir + "/disks";
    std::string out = dir + "/out";
    create({"--span-size", "120000", "--span-dir", disks, "--folder", out, sample}, "set.exe");
    int count = 0;
    while (fs::exists(disks + "/disk" + std::to_string(count + 1))) count++;
    ASSERT_GE(count, 3);

    // The drive is a link that the test re-points: changing the disk.
    std::string drive = dir + "/drive";
    auto insert = [&](int disk) {
        fs::remove(drive);
        fs::create_directory_symlink(disks + "/disk" + std::to_string(disk), drive);
    };
    insert(1);  // the program starts from disk 1
    Process p({"run", "--status", "--drive", "A=" + drive, "A:\\SET.EXE"}, env);
    ASSERT_TRUE(p.expect("Unzip to folder: " + out)) << p.output();
    ASSERT_TRUE(p.expect("> "));
    insert(count);  // another disk in the drive when Unzip is pressed
    p.send("u");
    ASSERT_TRUE(p.expect("Please insert disk 1 in drive A:.")) << p.output();
    ASSERT_TRUE(p.expect("[O]K / [C]ancel"));
    insert(1);
    p.send("o");
    for (int disk = 2; disk <= count; disk++) {
        ASSERT_TRUE(p.expect("Please insert disk " + std::to_string(disk) + " in drive A:.")) << p.output();
        if (disk == 3) {
            // OK with the old disk still in: asked again.
            ASSERT_TRUE(p.expect("(Enter = OK): "));
            p.send("");
            ASSERT_TRUE(p.expect("Please insert disk 3 in drive A:.")) << p.output();
        }
        ASSERT_TRUE(p.expect("(Enter = OK): "));
        insert(disk);
        p.send("");
    }
    ASSERT_TRUE(p.expect("5 file(s) unzipped successfully")) << p.output();
    EXPECT_EQ(p.finish(), 0) << p.output();
    EXPECT_EQ(tree(out), tree(sample));
}

TEST_F(RunTest, SpannedSetCancelledAtADiskQuestion) {
    std::string sample = makeSample(dir + "/sample");
    std::string disks = dir + "/disks";
    create({"--span-size", "250000", "--span-dir", disks, sample}, "set.exe");
    std::string out = dir + "/out";
    Result r = vsfx({"run", "--status", "--drive", "A=" + disks + "/disk1", "A:\\SET.EXE", "-auto", out}, "c\n");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Please insert disk 2 in drive A:."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Unzip Aborted"), std::string::npos);

    // A drive without a label: the label question, Abort ends the program
    // (disk 1 is asked for before the dialog exists).
    fs::remove(disks + "/disk1/.windows-label");
    r = vsfx({"run", "--status", "--drive", "A=" + disks + "/disk1", "A:\\SET.EXE", "-auto", out}, "a\n");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("missing or has an incorrect label.\nInsert disk number 1."), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("[A]bort / [R]etry / [I]gnore (Enter = Abort)"), std::string::npos);
    EXPECT_EQ(r.output.find("== Vornak Self-Extractor"), std::string::npos) << "no dialog";
}

// Names that would leave the unzip folder are refused with an error box; a
// name with one leading separator goes under the unzip folder. Either way
// nothing is written outside it.
// Gives the entry named from (in its local and central headers) the name
// to, of the same length: the creator refuses to store names the stub
// refuses, so a self-extractor that holds one is made by hand.
void renameEntry(const std::string& exe, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = slurp(exe);
    int renamed = 0;
    for (const auto& [signature, name_at] : {std::pair<std::string, size_t>{"PK\x03\x04", 30},
                                             std::pair<std::string, size_t>{"PK\x01\x02", 46}}) {
        for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
            if (bytes.compare(at + name_at, from.size(), from) == 0) {
                bytes.replace(at + name_at, from.size(), to);
                renamed++;
            }
        }
    }
    ASSERT_EQ(renamed, 2);
    spit(exe, bytes);
}

TEST_F(RunTest, HostileNamesNeverLeaveTheUnzipFolder) {
    struct Case {
        const char* name;
        bool refused;
    } cases[] = {
        {"../evil.txt", true},        {"..\\evil.txt", true},       {"a/../../evil.txt", true},
        {"a\\..\\..\\evil.txt", true}, {"a/./../../evil.txt", true}, {"C:evil.txt", true},
        {"C:\\evil.txt", true},       {"..", true},                  {"//server/share/evil.txt", true},
        {"/abs.txt", false},          {"\\abs.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string case_dir = dir + "/case";
        fs::remove_all(case_dir);
        std::string zip = case_dir + "/hostile.zip";
        std::string stand_in(strlen(c.name), 'h');
        spit(zip, makeZip({ZipEntry{"first.txt", "fine"}, ZipEntry{stand_in, "evil"}}));
        std::string exe = case_dir + "/hostile.exe";
        Result made = vsfx({"create", "-o", exe, "--stub", stub, "--from-zip", zip});
        ASSERT_EQ(made.status, 0) << made.output;
        ASSERT_NO_FATAL_FAILURE(renameEntry(exe, stand_in, c.name));
        std::string out = case_dir + "/deep/out";
        Result r = vsfx({"run", "--status", exe, "-auto", out});
        EXPECT_EQ(r.status, c.refused ? 2 : 0) << r.output;
        EXPECT_EQ(r.output.find("(error)") != std::string::npos, c.refused) << r.output;
        // The case folder holds only what the test put there and what went
        // into the unzip folder.
        std::vector<std::string> written;
        for (auto& e : fs::recursive_directory_iterator(case_dir)) {
            std::string rel = fs::relative(e.path(), case_dir).string();
            if (rel == "hostile.zip" || rel == "hostile.exe") continue;
            EXPECT_EQ(rel.rfind("deep", 0), 0u) << rel;
            if (e.is_regular_file()) written.push_back(rel);
        }
        std::sort(written.begin(), written.end());
        std::vector<std::string> expected = {"deep/out/first.txt"};
        if (!c.refused) expected.insert(expected.begin(), "deep/out/abs.txt");
        EXPECT_EQ(written, expected);
        EXPECT_FALSE(fs::exists("/abs.txt"));
        EXPECT_FALSE(fs::exists(dir + "/evil.txt"));
    }
}

// Names as a Linux user should see them: UTF-8 names as they are, names
// without the flag as a Windows machine of the chosen code page shows them;
// a streamed entry comes out whole.
TEST_F(RunTest, NamesInEveryCodePage) {
    ZipEntry streamed{"streamed.txt", std::string(3000, 's'), 8};
    streamed.streamed = true;
    ZipEntry utf8{"\xE6\x97\xA5\xE6\x9C\xAC.txt", "utf8"};
    utf8.flags = 0x800;
    std::string zip = dir + "/names.zip";
    spit(zip, makeZip({utf8, ZipEntry{"\x82t\x82\xE9.txt", "cp"}, streamed}));
    std::string exe = create({"--from-zip", zip});
    struct Case {
        std::vector<std::string> options;
        std::string unflagged;  // what "\x82t\x82\xE9.txt" becomes
    } cases[] = {
        {{}, "\xE2\x80\x9At\xE2\x80\x9A\xC3\xA9.txt"},                         // 1252: ‚t‚é
        {{"--codepage", "437"}, "\xC3\xA9t\xC3\xA9\xCE\x98.txt"},             // étéΘ
        {{"--codepage", "932"}, "\xEF\xBC\xB5\xE3\x82\x8B.txt"},             // Ｕる: two double-byte characters
    };
    for (const Case& c : cases) {
        std::string out = dir + "/out";
        fs::remove_all(out);
        std::vector<std::string> args = {"run", "--status"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {exe, "-auto", out});
        Result r = vsfx(args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(slurp(out + "/\xE6\x97\xA5\xE6\x9C\xAC.txt"), "utf8");
        EXPECT_EQ(slurp(out + "/" + c.unflagged), "cp") << r.output;
        EXPECT_EQ(slurp(out + "/streamed.txt"), std::string(3000, 's'));
    }
    Result bad = vsfx({"run", "--status", "--codepage", "65001", exe});
    EXPECT_EQ(bad.status, 64);
    EXPECT_NE(bad.output.find("--codepage takes one of 437 737"), std::string::npos) << bad.output;
}

TEST_F(RunTest, SwitchesAndStartupGates) {
    std::string sample = dir + "/sample";
    spit(sample + "/a.txt", "a");
    std::string exe = create({"--info", "About this file", "--folder", dir + "/preset", sample});

    // -info ends the program after its box, with 0; nothing is extracted.
    Result r = vsfx({"run", "--status", exe, "-info"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("About this file"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir + "/preset"));
    // Inside a folder name the same letters are no switch.
    r = vsfx({"run", "--status", exe, "-auto", dir + "/my-info/out"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("About this file"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(dir + "/my-info/out/a.txt"));

    // A quoted folder with a blank, given as a raw tail.
    r = vsfx({"run", "--status", "--tail", " -auto \"" + dir + "/with blank\" trailing words", exe});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir + "/with blank/a.txt"));

    // Without -auto the dialog waits: Enter is Unzip into the preset folder,
    // then Enter is Close.
    r = vsfx({"run", "--status", exe}, "\n\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Unzip to folder: " + dir + "/preset"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Enter: Close"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir + "/preset/a.txt"));

    // An automatic self-extractor unzips at once; -noauto stops that, and
    // the end of the input closes the dialog without unzipping.
    std::string automatic = create({"--auto", "--folder", dir + "/auto", sample}, "auto.exe");
    r = vsfx({"run", "--status", automatic, "-noauto"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(fs::exists(dir + "/auto"));
    r = vsfx({"run", "--status", automatic});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir + "/auto/a.txt"));

    // An empty folder in automatic mode: message 17, and the dialog waits.
    std::string nofolder = create({"--auto", sample}, "nofolder.exe");
    Process p({"run", "--status", nofolder}, {"HOME=", "TMP=", "TEMP="});
    ASSERT_TRUE(p.expect("No folder specified.")) << p.output();
    ASSERT_TRUE(p.expect("> "));
    p.send("f " + dir + "/typed");
    p.send("u");
    ASSERT_TRUE(p.expect("1 file(s) unzipped successfully")) << p.output();
    EXPECT_EQ(p.finish(), 0) << p.output();
    EXPECT_TRUE(fs::exists(dir + "/typed/a.txt"));
}

TEST_F(RunTest, StartupMessageAndIncompleteFile) {
    std::string sample = dir + "/sample";
    spit(sample + "/a.txt", "a");
    std::string exe = create({"--message", "Install now?", "--caption", "Setup Kit", "--buttons", "yesno", sample});
    Result r = vsfx({"run", "--status", exe, "-auto", dir + "/no"}, "n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("[Setup Kit]\nInstall now?\n[Y]es / [N]o (Enter = Yes)"), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(dir + "/no"));
    r = vsfx({"run", "--status", exe, "-auto", dir + "/yes"}, "y\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir + "/yes/a.txt"));

    std::string incomplete = create({"--incomplete", sample}, "incomplete.exe");
    r = vsfx({"run", "--status", incomplete, "-auto", dir + "/inc"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("This is an incomplete self-extractor;\nplease re-create the file and try again."),
              std::string::npos)
        << r.output;

    // A changed byte in the stub fails its CRC.
    std::string bytes = slurp(exe);
    ASSERT_GT(bytes.size(), 600u);
    bytes[600] ^= 0x40;
    spit(dir + "/damaged.exe", bytes);
    r = vsfx({"run", "--status", dir + "/damaged.exe", "-auto", dir + "/dmg"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("header corrupt"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir + "/dmg"));
}

TEST_F(RunTest, RunVornakHandsTheFileOver) {
    std::string sample = dir + "/sample";
    spit(sample + "/a.txt", "a");
    std::string exe = create({sample}, "hand off.exe");
    std::string script = dir + "/archiver.sh";
    std::string got = dir + "/got.txt";
    spit(script, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + got + ".tmp'\nmv '" + got + ".tmp' '" + got + "'\n");
    fs::permissions(script, fs::perms::owner_all);

    Process p({"run", "--status", exe}, {"VSFX_ARCHIVER=" + script + " \"%1\" --extra"});
    ASSERT_TRUE(p.expect("> "));
    p.send("v");
    EXPECT_EQ(p.finish(), 0) << p.output();  // handed over: nothing went wrong
    for (int i = 0; i < 100 && !fs::exists(got); i++) usleep(50000);
    EXPECT_EQ(slurp(got), exe + "|");  // the registered arguments are dropped
    EXPECT_FALSE(fs::exists(dir + "/tmp/a.txt"));

    Result r = vsfx({"run", "--status", exe}, "v\nc\n");
    EXPECT_NE(r.output.find("Vornak not found on your system."), std::string::npos) << r.output;
    EXPECT_EQ(r.status, 1);
}

// The meter line, on a terminal only: at once for an archive whose end
// record lies at 512 KiB or beyond, redrawn in place at most once per 64 KiB
// written, with the status line hidden meanwhile. A pipe gets no meter line
// at all, as many as it would be: the status lines and the boxes stay.
TEST_F(RunTest, MeterLinesOnATerminalOnly) {
    std::mt19937 rng(3);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) c = (char)rng();
    spit(dir + "/big/noise.bin", noise);
    spit(dir + "/small/a.txt", "small");
    std::string big = create({"--level", "0", dir + "/big"}, "big.exe");
    std::string small = create({dir + "/small"}, "small.exe");

    Result t = onTerminal({"run", "--status", big, "-auto", dir + "/out-terminal"});
    ASSERT_EQ(t.status, 0) << t.output;
    std::vector<std::string> meter;
    bool status_line = false;
    std::string line;
    for (char c : t.output + "\n") {
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (line.size() >= 3 && line.compare(line.size() - 3, 3, "\x1b[K") == 0) line.resize(line.size() - 3);
        if (line.rfind("[", 0) == 0 && line.find("% Unzipping") != std::string::npos) meter.push_back(line);
        if (line == "Unzipping noise.bin") status_line = true;
        line.clear();
    }
    ASSERT_GE(meter.size(), 3u) << t.output;
    EXPECT_LE(meter.size(), 2u + (1u << 20) / 65536);
    EXPECT_EQ(meter.front().substr(0, 37), "[..............................]   0%");
    EXPECT_EQ(meter.back(), "[##############################] 100% Unzipping noise.bin");
    EXPECT_FALSE(status_line) << "the status line stays hidden";
    EXPECT_EQ(slurp(dir + "/out-terminal/noise.bin"), noise);

    for (const std::string& exe : {big, small}) {
        SCOPED_TRACE(exe);
        Result r = vsfx({"run", "--status", exe, "-auto", dir + "/out-pipe"});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("% Unzipping"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("1 file(s) unzipped successfully\n"), std::string::npos) << r.output;
    }
    EXPECT_EQ(slurp(dir + "/out-pipe/noise.bin"), noise);
    // The small archive is done before the meter's delay: its status line shows.
    Result r = vsfx({"run", "--status", small, "-auto", dir + "/out-small"});
    EXPECT_NE(r.output.find("\nUnzipping a.txt\n"), std::string::npos) << r.output;
}

TEST_F(RunTest, UsageAndFilesThatAreNoSelfExtractor) {
    EXPECT_EQ(vsfx({"run", "--status"}).status, 64);
    EXPECT_EQ(vsfx({"run"}).status, 0);  // without --status: 0 on every path
    EXPECT_EQ(vsfx({"run", "--status", "--bogus", "x"}).status, 64);
    EXPECT_EQ(vsfx({"run", "--status", "--drive", "1=/tmp", "x"}).status, 64);
    EXPECT_EQ(vsfx({"run", "--status", dir + "/missing.exe"}).status, 66);
    spit(dir + "/plain.exe", std::string(4096, 'x'));
    Result r = vsfx({"run", "--status", dir + "/plain.exe"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("not a self-extractor"), std::string::npos) << r.output;
}

// Replaces the first occurrence of from (the run record comes before the
// archive's own copy of the name) and makes the stub CRC right again, so
// that only the record changed.
void patchRunRecord(const std::string& exe, const std::string& from, const std::string& to) {
    std::string bytes = slurp(exe);
    size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    size_t record = bytes.find(SFX_MARKER_BYTES);
    auto le32 = [&](size_t p) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; i--) v = v << 8 | (uint8_t)bytes[p + i];
        return v;
    };
    uint32_t archive_offset = le32(record + 12);
    uint32_t start = le32(record + 28) & SFX_CRC_AFTER_HEADERS ? le32(60) + SFX_CRC_AFTER_HEADERS_SKIP : 0;
    for (int i = 0; i < 4; i++) bytes[record + 8 + i] = 0;
    uint32_t crc = crcOf(bytes.substr(start, archive_offset - start));
    for (int i = 0; i < 4; i++) bytes[record + 8 + i] = (char)(crc >> 8 * i);
    spit(exe, bytes);
}

// The installer's program: its working folder and arguments into
// $LOG_DIR/log.txt; with "child" first, a child that outlives it by two
// seconds lists the working folder into late.txt; exits with the second
// argument.
const char TOOL[] =
    "#!/bin/sh\n"
    "pwd > \"$LOG_DIR/log.txt\"\n"
    "for a in \"$@\"; do echo \"[$a]\" >> \"$LOG_DIR/log.txt\"; done\n"
    "if [ \"$1\" = child ]; then (sleep 2; ls > \"$LOG_DIR/late.txt\") & fi\n"
    "exit $2\n";

TEST_F(RunTest, InstallerProgramRunsInTheUnzipFolderAndGivesItsExitCode) {
    spit(dir + "/dist/bin/tool.sh", TOOL);
    spit(dir + "/dist/data.txt", "data");
    env.push_back("LOG_DIR=" + dir);
    std::string out = dir + "/out";
    std::string exe = create({"--run", "bin\\tool.sh plain 7 \"{folder}\" {{x}} {self}", dir + "/dist"});
    std::string log = dir + "/log.txt";

    Result r = vsfx({"run", "--status", exe, "-silent", "-auto", out});
    EXPECT_EQ(r.status, 7) << r.output;
    EXPECT_EQ(slurp(log), out + "\n[plain]\n[7]\n[" + out + "]\n[{x}]\n[" + exe + "]\n");
    EXPECT_EQ(slurp(out + "/data.txt"), "data");

    // The dialog: a completed run closes it (no success box waits) and the
    // program starts. A relative folder is the file's folder's, and the
    // program gets it whole.
    fs::remove_all(out);
    fs::remove(log);
    r = vsfx({"run", "--status", exe, "-auto", "out"});
    EXPECT_EQ(r.status, 7) << r.output;
    EXPECT_EQ(slurp(log), out + "\n[plain]\n[7]\n[" + out + "]\n[{x}]\n[" + exe + "]\n");

    // A run that is cancelled, refused or fails starts nothing.
    std::string damaged = dir + "/damaged.exe";
    std::string bytes = slurp(exe);
    bytes[600] ^= 0x40;
    spit(damaged, bytes);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"the dialog closed without a run", {exe}, 1},
        {"existing files, no one to ask", {exe, "-silent", "-auto", out}, 4},
        {"a damaged file", {damaged, "-silent", "-auto", dir + "/out2"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        std::vector<std::string> args = {"run", "--status"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = vsfx(args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_FALSE(fs::exists(log)) << r.output;
    }

    // A program that is gone, or no program at all: a message, and 5.
    std::string gone = create({"--run", "bin\\tool.sh", dir + "/dist"}, "gone.exe");
    patchRunRecord(gone, "bin\\tool.sh", "bin\\tool.sx");
    spit(dir + "/junk/tool.exe", "no program");
    std::string junk = create({"--run", "tool.exe", dir + "/junk"}, "junk.exe");
    for (const std::string& e : {gone, junk}) {
        fs::remove_all(out);
        r = vsfx({"run", "--status", e, "-silent", "-auto", out});
        EXPECT_EQ(r.status, 5) << r.output;
        EXPECT_NE(r.output.find("Could not start " + out), std::string::npos) << r.output;
    }
}

TEST_F(RunTest, TemporaryFolderIsNewPrivateAndGoneAfterTheProgramAndItsChildren) {
    spit(dir + "/dist/bin/tool.sh", TOOL);
    spit(dir + "/dist/data.txt", "data");
    std::string temp = dir + "/temp";
    fs::create_directories(temp);
    env.push_back("LOG_DIR=" + dir);
    env.push_back("TMPDIR=" + temp);
    std::string exe = create({"--temp", "--run", "bin\\tool.sh child 3 {folder}", dir + "/dist"});

    // No question about the folder: the dialog unzips at once.
    Result r = vsfx({"run", "--status", exe});
    EXPECT_EQ(r.status, 3) << r.output;
    std::istringstream log(slurp(dir + "/log.txt"));
    std::string folder, line;
    std::getline(log, folder);
    EXPECT_EQ(folder.rfind(temp + "/vsfx-", 0), 0u) << folder;
    std::getline(log, line);
    std::getline(log, line);
    std::getline(log, line);
    EXPECT_EQ(line, "[" + folder + "]");
    // The child saw the files two seconds after the program ended; then the
    // folder went.
    EXPECT_EQ(slurp(dir + "/late.txt"), "bin\ndata.txt\n");
    EXPECT_TRUE(fs::is_empty(temp)) << fs::begin(fs::directory_iterator(temp))->path();

    // Each run a folder of its own, open to its owner alone.
    std::string first = folder;
    spit(dir + "/dist/bin/tool.sh", "#!/bin/sh\nstat -c %a . > \"$LOG_DIR/mode.txt\"\npwd >> \"$LOG_DIR/mode.txt\"\n");
    std::string mode = create({"--temp", "--run", "bin\\tool.sh", dir + "/dist"}, "mode.exe");
    r = vsfx({"run", "--status", mode, "-silent"});
    EXPECT_EQ(r.status, 0) << r.output;
    std::istringstream m(slurp(dir + "/mode.txt"));
    std::getline(m, line);
    EXPECT_EQ(line, "700");
    std::getline(m, line);
    EXPECT_NE(line, first);
    EXPECT_TRUE(fs::is_empty(temp));
}
