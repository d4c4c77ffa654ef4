// The resource store: texts as resources/ writes them, templates byte for byte
// as an independent layout, the limits of the store block, and the failure
// paths of loading and of the password template.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/inflate.h"
#include "engine/abort.h"
#include "engine/archive_input.h"
#include "engine/output_stage.h"
#include "engine/resource_data.h"
#include "engine/resource_store.h"
#include "engine/unzip.h"

namespace {

typedef std::vector<uint8_t> Bytes;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Reads resources/messages.txt on its own terms: an index and quoted strings,
// continued on indented lines that start with a quote.
std::vector<std::string> sourceMessages() {
    std::vector<std::string> texts;
    std::istringstream in(readText(std::string(VSFX_SOURCE_DIR) + "/resources/messages.txt"));
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        if (line[i] != '"') {
            EXPECT_EQ(std::stoul(line.substr(i)), texts.size()) << line;
            texts.emplace_back();
            i = line.find('"');
        }
        while (i != std::string::npos && i < line.size() && line[i] == '"') {
            for (i++; line[i] != '"'; i++) {
                char c = line[i];
                if (c == '\\') {
                    c = line[++i];
                    c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
                }
                texts.back() += c;
            }
            i = line.find_first_not_of(" \t", i + 1);
        }
    }
    return texts;
}

// An in-memory dialog template, written out field by field.
struct Item {
    uint16_t id;
    const char* window_class;  // "button", "edit", "static" go as atoms
    uint32_t style;
    int16_t x, y, cx, cy;
    const char* text;
};

struct TemplateWriter {
    Bytes b;
    void word(unsigned v) {
        b.push_back((uint8_t)(v & 0xFF));
        b.push_back((uint8_t)(v >> 8));
    }
    void dword(uint32_t v) {
        word(v & 0xFFFF);
        word(v >> 16);
    }
    void wide(const char* s) {
        while (*s) word((uint8_t)*s++);
        word(0);
    }
    void align() {
        while (b.size() & 3) b.push_back(0);
    }
};

Bytes layout(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, const char* title,
             const std::vector<Item>& items) {
    TemplateWriter w;
    w.dword(style);
    w.dword(0);
    w.word((unsigned)items.size());
    w.word((uint16_t)x);
    w.word((uint16_t)y);
    w.word((uint16_t)cx);
    w.word((uint16_t)cy);
    w.word(0);  // menu
    w.word(0);  // class
    w.wide(title);
    w.word(8);
    w.wide("MS Sans Serif");
    for (const Item& it : items) {
        w.align();
        w.dword(it.style);
        w.dword(0);
        w.word((uint16_t)it.x);
        w.word((uint16_t)it.y);
        w.word((uint16_t)it.cx);
        w.word((uint16_t)it.cy);
        w.word(it.id);
        std::string c = it.window_class;
        if (c == "button" || c == "edit" || c == "static") {
            w.word(0xFFFF);
            w.word(c == "button" ? 0x80 : c == "edit" ? 0x81 : 0x82);
        } else {
            w.wide(it.window_class);
        }
        w.wide(it.text);
        w.word(0);  // creation data
    }
    return w.b;
}

Bytes mainDialogLayout() {
    return layout(0x90C800C4, 94, 23, 230, 114, "",
                  {
                      {101, "static", 0x50020080, 6, 6, 162, 24, ""},
                      {105, "static", 0x50020000, 6, 32, 74, 8, "Unzip to &folder: "},
                      {106, "edit", 0x50810080, 6, 40, 108, 12, ""},
                      {115, "button", 0x50010000, 118, 39, 50, 14, "&Browse..."},
                      {102, "button", 0x50010003, 6, 56, 161, 10, "&Overwrite files without prompting"},
                      {1, "button", 0x50010001, 174, 6, 50, 14, "&Unzip"},
                      {113, "button", 0x50010000, 174, 24, 50, 14, "Run &Vornak"},
                      {2, "button", 0x50010000, 174, 42, 50, 14, "&Close"},
                      {112, "button", 0x50010000, 174, 60, 50, 14, "&About"},
                      {104, "button", 0x50010000, 174, 78, 50, 14, "&Help"},
                      {109, "static", 0x50020081, 0, 101, 230, 8, ""},
                      {201, "meter", 0x50800000, 6, 98, 218, 12, ""},
                  });
}

Bytes passwordDialogLayout() {
    return layout(0x90C800C4, 71, 71, 186, 76, "Vornak Self-Extractor - Password",
                  {
                      {401, "static", 0x50020000, 6, 6, 174, 24,
                       "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
                      {402, "edit", 0x508100A0, 6, 38, 174, 12, ""},
                      {1, "button", 0x50010001, 35, 56, 50, 14, "OK"},
                      {2, "button", 0x50010000, 101, 56, 50, 14, "Cancel"},
                  });
}

Bytes rawDeflate(const Bytes& plain) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, plain.size()));
    z.next_in = const_cast<uint8_t*>(plain.data());
    z.avail_in = (uInt)plain.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool holdsZipSignature(const uint8_t* data, size_t size) {
    static const uint8_t tails[][2] = {{3, 4}, {1, 2}, {5, 6}, {7, 8}, {0x30, 0x30}};
    for (size_t i = 0; i + 3 < size; i++)
        for (const auto& t : tails)
            if (data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == t[0] && data[i + 3] == t[1])
                return true;
    return false;
}

// Records what the engine reports; the store never asks questions.
struct RecordingUi : UnzipUi {
    std::vector<std::string> fatal;
    void reportFatal(const char* text) override { fatal.push_back(text); }
    int confirmOverwrite(const char*) override { return UI_CANCEL; }
    bool confirmDiskChange(uint16_t, const char*) override { return false; }
    int retryDiskLabel(uint16_t) override { return UI_ABORT; }
    bool pollAbort() override { return false; }
    void setProgress(uint16_t) override {}
    void showEntryName(const char*) override {}
    void setBusy(bool) override {}
};

// Runs work under a guard: the abort code, or 0 when it returned.
template <class Work>
int guarded(Work work) {
    AbortGuard guard;
    if (ABORT_GUARD_ARM(guard)) return abort_code;
    work();
    abortGuardDisarm(&guard);
    return 0;
}

// Allocation accounting through the seam: a count per size, and an optional
// failure of the Nth allocation.
int alloc_calls;
int alloc_fail_at;  // 0: never
int alloc_600_calls;
int releases;
PlatformApi real_platform;

void* countingAlloc(size_t size) {
    alloc_calls++;
    if (size == PASSWORD_TEMPLATE_SIZE) alloc_600_calls++;
    if (alloc_calls == alloc_fail_at) return nullptr;
    return real_platform.alloc(size);
}

void countingRelease(void* block) {
    if (block) releases++;
    real_platform.release(block);
}

class ResourceStore : public ::testing::Test {
protected:
    RecordingUi ui;
    UnzipUi* saved_ui = nullptr;

    void SetUp() override {
        real_platform = platform;
        platform.alloc = countingAlloc;
        platform.release = countingRelease;
        alloc_calls = alloc_fail_at = alloc_600_calls = releases = 0;
        saved_ui = unzip_ui;
        unzip_ui = &ui;
        inflater.window = (uint8_t*)real_platform.alloc(WINDOW_BUFFER_SIZE);
    }

    void TearDown() override {
        releaseResourceStore();
        real_platform.release(inflater.window);
        inflater.window = nullptr;
        platform = real_platform;
        unzip_ui = saved_ui;
    }

    const uint8_t* storeBytes() { return (const uint8_t*)getMessage(0); }
};

TEST_F(ResourceStore, EveryTextIsTheOneInResources) {
    std::vector<std::string> want = sourceMessages();
    ASSERT_EQ(want.size(), 52u);
    ASSERT_EQ(guarded([] { loadResourceStore(); }), 0);
    for (unsigned i = 0; i < 52; i++) {
        EXPECT_EQ(std::string(getMessage(i)), want[i]) << "message " << i;
        // Each text with its terminator ends where the next index starts;
        // the last one right before the main template.
        EXPECT_EQ(getMessage(i) + want[i].size() + 1, getMessage(i + 1)) << "message " << i;
    }
    EXPECT_EQ(getMessage(0), (const char*)storeBytes());
}

TEST_F(ResourceStore, TextsAreTheProgramsWording) {
    struct Case {
        unsigned id;
        const char* text;
    };
    const Case cases[] = {
        {0, "This is an incomplete self-extractor;\nplease re-create the file and try again."},
        {1, "Please insert disk %d in drive %s."},
        {2, "Please insert last disk of set in drive %s."},
        {4, "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d."},
        {5, "No password specified"},
        {6, "Incorrect password specified"},
        {7, "NOAUTO"},
        {8, "Setup"},
        {9, "AUTO"},
        {10, "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"},
        {11, "Abort unzip operation?"},
        {13, "Unzip Aborted"},
        {16, "File %s already exists.  Overwrite file?"},
        {17, "No folder specified."},
        {21, "%d file(s) unzipped successfully"},
        {22, "To unzip all files in %s to the specified folder press the Unzip button."},
        {28, "Can't create output file: %s"},
        {29, "Unsupported compression method"},
        {30, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error."},
        {31, "Invalid ZIP header.  Possible cause: file transfer error."},
        {32, "Could not create \"%s\" - unzip operation cancelled."},
        {33, "Refused the unsafe name %s - unzip operation cancelled."},
        {34, "Unzipping %s"},
        {35, "Error writing to %s.  Possible cause: disk full."},
        {36, "Error reading %s.  Possible cause: bad disk or file transfer error."},
        {37, "I/O error on file.  Possible cause: file transfer error."},
        {38, "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
             "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
             "exist.\n\nYou can also unzip this file with a standard zip utility like Vornak or PKUNZIP."},
        {39, "Zip file is damaged, truncated, or has been changed since it was created.   If you "
             "downloaded this file, try downloading again."},
        {40, "ZIP damaged: file %s: invalid compressed data or sizes.  Possible cause: file transfer error."},
        {41, "Cannot tell where the data of %s ends: its sizes are not in its header - unzip operation "
             "cancelled."},
        {45, "Drive %s is not a valid drive, unzip operation cancelled."},
        {48, "Unzip to Folder:"},
        {49, "TEMP"},
        {50, "Zip contains filenames longer than are allowed by\nWindows. Vornak Self-Extractor cannot "
             "process this\nZip file."},
        {51, "this self-extractor file"},
    };
    ASSERT_EQ(guarded([] { loadResourceStore(); }), 0);
    for (const Case& c : cases) EXPECT_STREQ(getMessage(c.id), c.text) << "message " << c.id;

    // Our own wording: the archiver-not-found text and the about text.
    std::string missing = getMessage(MSG_NO_ARCHIVER);
    EXPECT_EQ(missing.rfind("Vornak not found on your system.\n\n", 0), 0u) << missing;
    for (const char* word : {"ZIP", "UNZIP", "drag-and-drop", "web site"})
        EXPECT_NE(missing.find(word), std::string::npos) << word;
    std::string about = getMessage(MSG_ABOUT);
    EXPECT_FALSE(about.empty());
    for (const std::string& text : {missing, about})
        for (const char* address : {"http", "www", ".com", "://"})
            EXPECT_EQ(text.find(address), std::string::npos) << text;
}

TEST_F(ResourceStore, MainTemplateIsTheDialogLaidOut) {
    ASSERT_EQ(guarded([] { loadResourceStore(); }), 0);
    Bytes want = mainDialogLayout();
    EXPECT_EQ(want.size(), 586u);
    const uint8_t* store = storeBytes();
    uint32_t at = MESSAGE_OFFSETS[MSG_MAIN_TEMPLATE];
    EXPECT_EQ((const uint8_t*)getMessage(MSG_MAIN_TEMPLATE), store + at);
    EXPECT_EQ(Bytes(store + at, store + at + want.size()), want);

    // It fits: the unpacked store ends before the guard bytes, the rest is
    // zero, and the 1024 bytes start-up copies lie inside the block.
    EXPECT_EQ(STORE_UNPACKED_SIZE, at + want.size());
    EXPECT_LE(at + want.size(), (size_t)STORE_GUARD_POS);
    EXPECT_LE(at + MAIN_TEMPLATE_COPY, (size_t)STORE_BLOCK_SIZE);
    for (size_t i = at + want.size(); i < STORE_GUARD_POS; i++) ASSERT_EQ(store[i], 0) << i;
    EXPECT_EQ(store[STORE_GUARD_POS], 0xDE);
    EXPECT_EQ(store[STORE_GUARD_POS + 1], 0xAD);
}

TEST_F(ResourceStore, BlobsHoldNoZipSignature) {
    EXPECT_FALSE(holdsZipSignature(STORE_BLOB, STORE_BLOB_SIZE));
    EXPECT_FALSE(holdsZipSignature(PASSWORD_BLOB, PASSWORD_BLOB_SIZE));
}

TEST_F(ResourceStore, ConversionCoversTheTextsOnly) {
    static uint32_t converted_length;
    converted_length = 0;
    // Stand-in for a code page that changes bytes: uppercases letters.
    platform.oemToAnsi = [](char* text, uint32_t length) {
        converted_length = length;
        for (uint32_t i = 0; i < length; i++)
            if (text[i] >= 'a' && text[i] <= 'z') text[i] = (char)(text[i] - 'a' + 'A');
    };
    ASSERT_EQ(guarded([] { loadResourceStore(); }), 0);
    EXPECT_EQ(converted_length, MESSAGE_OFFSETS[MSG_MAIN_TEMPLATE]);
    EXPECT_STREQ(getMessage(MSG_THIS_FILE), "THIS SELF-EXTRACTOR FILE");
    Bytes want = mainDialogLayout();
    const uint8_t* tmpl = (const uint8_t*)getMessage(MSG_MAIN_TEMPLATE);
    EXPECT_EQ(Bytes(tmpl, tmpl + want.size()), want);
}

TEST_F(ResourceStore, LoadingLeavesTheStreamsIdle) {
    ASSERT_EQ(guarded([] { loadResourceStore(); }), 0);
    EXPECT_FALSE(output_stage.memory_mode);
    EXPECT_EQ(archive_input.in_cursor, nullptr);
    // Two blocks taken (the buffer, then the store), the buffer given back.
    EXPECT_EQ(alloc_calls, 2);
    EXPECT_EQ(releases, 1);
}

// A store that reaches the guard bytes, or runs far past them, is refused
// with the header-corrupt text; one that ends right before them is taken.
TEST_F(ResourceStore, GuardBytesCatchAStoreThatExpandsTooFar) {
    struct Case {
        size_t unpacked;
        bool refused;
    };
    const Case cases[] = {
        {STORE_GUARD_POS, false},
        {STORE_GUARD_POS + 1, true},
        {STORE_BLOCK_SIZE, true},
        {40000, true},  // more than one window of output
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unpacked);
        ui.fatal.clear();
        releaseResourceStore();
        static Bytes blob;
        blob = rawDeflate(Bytes(c.unpacked, 'x'));
        int code = guarded([] { loadResourceStoreFrom(blob.data(), (uint32_t)blob.size()); });
        EXPECT_FALSE(output_stage.memory_mode);
        if (!c.refused) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(storeBytes()[STORE_GUARD_POS - 1], 'x');
            continue;
        }
        EXPECT_EQ(code, ABORT_FATAL);
        ASSERT_EQ(ui.fatal.size(), 1u);
        EXPECT_EQ(ui.fatal[0], HEADER_CORRUPT_TEXT);
        EXPECT_STREQ(getMessage(0), "");  // nothing was loaded
    }
}

TEST_F(ResourceStore, NoMemoryWhileLoadingIsHeaderCorrupt) {
    for (int fail_at : {1, 2}) {
        SCOPED_TRACE(fail_at);
        ui.fatal.clear();
        alloc_calls = releases = 0;
        alloc_fail_at = fail_at;
        EXPECT_EQ(guarded([] { loadResourceStore(); }), ABORT_FATAL);
        ASSERT_EQ(ui.fatal.size(), 1u);
        EXPECT_EQ(ui.fatal[0], HEADER_CORRUPT_TEXT);
        EXPECT_EQ(releases, fail_at - 1);  // the buffer, when there was one
    }
}

TEST_F(ResourceStore, PasswordTemplateIsUnpackedForEveryPrompt) {
    Bytes want = passwordDialogLayout();
    EXPECT_EQ(want.size(), 406u);
    EXPECT_EQ(PASSWORD_TEMPLATE_LENGTH, want.size());
    for (int prompt = 1; prompt <= 2; prompt++) {
        SCOPED_TRACE(prompt);
        static uint8_t* block;
        block = nullptr;
        ASSERT_EQ(guarded([] { block = loadPasswordTemplate(); }), 0);
        EXPECT_EQ(alloc_600_calls, prompt);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Bytes(block, block + want.size()), want);
        for (size_t i = want.size(); i < PASSWORD_TEMPLATE_SIZE; i++) ASSERT_EQ(block[i], 0) << i;
        EXPECT_FALSE(output_stage.memory_mode);
        EXPECT_EQ(archive_input.in_cursor, nullptr);
        // What the prompt may do to its copy does not reach the next one.
        std::memset(block, 0xEE, PASSWORD_TEMPLATE_SIZE);
        releasePasswordTemplate(block);
        EXPECT_EQ(output_stage.out_cursor, nullptr);
    }
    EXPECT_EQ(releases, 2);
}

TEST_F(ResourceStore, NoMemoryForThePasswordTemplate) {
    alloc_fail_at = 1;
    EXPECT_EQ(guarded([] { loadPasswordTemplate(); }), ABORT_FATAL);
    ASSERT_EQ(ui.fatal.size(), 1u);
    EXPECT_EQ(ui.fatal[0], "no memory for resources");
}

// The generator refuses stores that break the loader's limits.
class ResourceGenerator : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char name[] = "/tmp/vsfx-resgen-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        copySources();
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // The project's own resources, as a starting point.
    void copySources() {
        for (const char* f : {"messages.txt", "main_dialog.txt", "password_dialog.txt"})
            write(f, readText(std::string(VSFX_SOURCE_DIR) + "/resources/" + f));
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }

    // Messages with text 3 of the given length, all others empty.
    void writeMessages(size_t long_text) {
        std::string m;
        for (int i = 0; i < 52; i++)
            m += std::to_string(i) + " \"" + (i == 3 ? std::string(long_text, 'a') : "") + "\"\n";
        write("messages.txt", m);
    }

    // The exit status and what it said on stderr.
    int run(std::string* said) {
        std::string err = dir + "/err.txt";
        int status = std::system(("'" + std::string(VSFX_BIN_DIR) + "/vsfx-resgen' '" + dir + "' '" + dir +
                                  "/out.cpp' >/dev/null 2>'" + err + "'")
                                     .c_str());
        *said = readText(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ResourceGenerator, RefusesWhatTheLoaderCannotHold) {
    // Texts without the long one take 51 bytes; the main template 586.
    struct Case {
        size_t long_text;
        const char* complaint;  // null: accepted
    };
    const Case cases[] = {
        {5619 - 1024 - 52, nullptr},                  // template starts at 4595: the copy just fits
        {5619 - 1024 - 51, "1024 bytes copied"},      // one byte later
        {5617 - 586 - 52, "1024 bytes copied"},       // fits the guard bytes but not the copy
        {5617 - 586 - 51, "guard bytes"},             // one byte into the guard bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.long_text);
        writeMessages(c.long_text);
        std::string said;
        int status = run(&said);
        if (!c.complaint) {
            EXPECT_EQ(status, 0) << said;
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_NE(said.find(c.complaint), std::string::npos) << said;
    }
}

TEST_F(ResourceGenerator, RefusesMalformedSources) {
    struct Case {
        const char* file;
        const char* text;
        const char* complaint;
    };
    const Case cases[] = {
        {"messages.txt", "0 \"a\"\n2 \"b\"\n", "expected index 1"},
        {"messages.txt", "0 \"caf\xc3\xa9\"\n", "ASCII"},
        {"messages.txt", "0 \"a\"\n", "1 entries, want 52"},
        {"main_dialog.txt", "dialog 0x90C80084 0 0 10 10 \"\" 8 \"MS Sans Serif\"\n", "DS_SETFONT"},
        {"password_dialog.txt",
         "dialog 0x90C800C4 0 0 10 10 \"\" 8 \"MS Sans Serif\"\ncontrol 1 static 0 0 0 1 1 \"",
         "not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        copySources();
        write(c.file, c.text);
        std::string said;
        EXPECT_EQ(run(&said), 1);
        EXPECT_NE(said.find(c.complaint), std::string::npos) << said;
    }
}

}  // namespace
