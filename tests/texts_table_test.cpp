// vsfx create --texts: the publisher's message table and dialog texts, judged
// from the self-extractors vsfx makes. The records are read back from the
// header block by hand, unpacked with zlib, and the dialog templates walked
// as Windows reads them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "container/sfx_config.h"
#include "engine/resource_data.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

const std::string bin_dir = VSFX_BIN_DIR;
const std::string vsfx_path = bin_dir + "/vsfx";
const std::string texts_dir = std::string(VSFX_SOURCE_DIR) + "/resources/texts";

Outcome run(const std::string& command) { return runShell(command); }

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void spill(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

uint32_t le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | (uint8_t)b[at + i];
    return v;
}

std::string inflateRaw(const std::string& packed) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out(1 << 20, '\0');
    z.next_in = (Bytef*)packed.data();
    z.avail_in = (uInt)packed.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

struct Made {
    uint32_t flags;
    std::map<int, std::string> records;  // tag: data, each tag once
};

Made readRecords(const std::string& f) {
    Made m{0, {}};
    size_t marker = f.find(SFX_MARKER_BYTES);
    m.flags = le(f, marker + 28, 4);
    size_t at = le(f, marker + 16, 4), end = le(f, marker + 12, 4);
    for (int i = 0; i < 5; i++) at = f.find('\0', at) + 1;
    while (at + 3 <= end) {
        size_t n = le(f, at + 1, 2);
        EXPECT_TRUE(m.records.emplace((uint8_t)f[at], f.substr(at + 3, n)).second) << "tag " << (int)(uint8_t)f[at];
        at += 3 + n;
    }
    EXPECT_EQ(at, end);
    return m;
}

std::string utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6), out += (char)(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | c >> 12), out += (char)(0x80 | (c >> 6 & 63)), out += (char)(0x80 | (c & 63));
        } else {
            out += (char)(0xF0 | c >> 18), out += (char)(0x80 | (c >> 12 & 63));
            out += (char)(0x80 | (c >> 6 & 63)), out += (char)(0x80 | (c & 63));
        }
    }
    return out;
}

// A DLGTEMPLATE walked as the system does: the title ("title") and each
// control's text by its id, in UTF-8.
std::map<std::string, std::string> templateTexts(const std::string& t) {
    std::map<std::string, std::string> out;
    size_t at = 0;
    auto wide = [&]() {
        std::u16string s;
        for (; le(t, at, 2); at += 2) s += (char16_t)le(t, at, 2);
        at += 2;
        return utf8(s);
    };
    unsigned count = le(t, 8, 2);
    EXPECT_EQ(le(t, 18, 2), 0u);  // no menu
    EXPECT_EQ(le(t, 20, 2), 0u);  // the standard class
    at = 22;
    out["title"] = wide();
    at += 2;       // points
    (void)wide();  // face
    for (unsigned i = 0; i < count; i++) {
        at = (at + 3) & ~(size_t)3;
        unsigned id = le(t, at + 16, 2);
        at += 18;
        if (le(t, at, 2) == 0xFFFF)
            at += 4;
        else
            (void)wide();
        out[std::to_string(id)] = wide();
        at += 2;  // creation data
    }
    EXPECT_LE(at, t.size());
    return out;
}

// The texts of an unpacked SFX_EXT_TEXTS, and the template after them.
std::vector<std::string> splitStore(const std::string& store, std::string* main_template) {
    std::vector<std::string> texts;
    size_t at = 0;
    for (int i = 0; i < 52; i++) {
        size_t nul = store.find('\0', at);
        if (nul == std::string::npos) break;
        texts.push_back(store.substr(at, nul - at));
        at = nul + 1;
    }
    *main_template = store.substr(at);
    return texts;
}

class TextsTableTest : public ::testing::Test {
public:
    void SetUp() override {
        if (access(vsfx_path.c_str(), X_OK) != 0) GTEST_SKIP() << "no vsfx in " << bin_dir;
        char templ[] = "/tmp/vsfx-texts-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        spill(dir + "/a.txt", "a file\n");
        exe = dir + "/out.exe";
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    Outcome create(const std::string& texts_file) {
        fs::remove(exe);
        return run("SOURCE_DATE_EPOCH=1700000000 " + q(vsfx_path) + " create -q -o " + q(exe) +
                   (texts_file.empty() ? "" : " --texts " + q(texts_file)) + " " + q(dir + "/a.txt"));
    }
    std::string dir, exe;
};

// The English texts and main template the stub carries, unpacked.
std::string builtinStore() {
    return inflateRaw(std::string((const char*)STORE_BLOB, STORE_BLOB_SIZE));
}

// Each refusal names the file and the line, says what is wrong, and writes
// nothing.
TEST_F(TextsTableTest, RefusesWhatTheProgramCannotShowWithTheLine) {
    const std::string big(16000, 'x');
    struct Row {
        const char* name;
        std::string file;
        std::string error;  // after "texts.txt:"
    } rows[] = {
        {"placeholders swapped", "5\t\"Kein Kennwort\"\n1\t\"Laufwerk %s, Diskette %d\"\n",
         "2: id 1 has the placeholders %s %d; the English text has %d %s, in this order"},
        {"placeholder of another kind", "# comment\n\n21\t\"%s Dateien\"\n",
         "3: id 21 has the placeholders %s; the English text has %d"},
        {"placeholder of another width", "30\t\"%s %8lx %08lx\"\n", "1: id 30 has the placeholders %s %8lx %08lx"},
        {"placeholder missing", "30\t\"%s %08lx\"\n", "1: id 30 has the placeholders %s %08lx; the English text has %s %08lx %08lx"},
        {"placeholder added", "5\t\"%s\"\n", "1: id 5 has the placeholders %s; the English text has none"},
        {"a lone percent", "13\t\"100% abgebrochen\"\n", "1: id 13 has the placeholders %;"},
        {"a percent sign written twice", "13\t\"100%% abgebrochen\"\n", "1: id 13 has the placeholders %%;"},
        {"unknown id", "52\t\"x\"\n", "1: unknown id '52': the ids are 0 to 51 and the keys main.1, main.102"},
        {"key of a text set as the dialog runs", "main.101\t\"x\"\n", "1: unknown id 'main.101'"},
        {"the main dialog's title", "main.title\t\"x\"\n", "1: unknown id 'main.title'"},
        {"id with a leading zero", "05\t\"x\"\n", "1: unknown id '05'"},
        {"id given twice", "5\t\"a\"\n6\t\"b\"\n5\t\"c\"\n", "3: id 5 is given twice (first on line 1)"},
        {"key given twice", "main.1\t\"a\"\n\nmain.1\t\"b\"\n", "3: main.1 is given twice (first on line 1)"},
        {"string not closed", "5\t\"a\n", "1: a string is not closed"},
        {"unknown escape", "5\t\"a\\x41\"\n", "1: unknown escape \\x"},
        {"word for a text", "5\tKennwort\n", "1: a quoted text expected, not 'Kennwort'"},
        {"id without a text", "5\n", "1: 5 without a text"},
        {"continuation without an entry", "\t\"a\"\n", "1: a string without an id"},
        {"string at the line's start", "5\t\"a\"\n\"b\"\n", "2: a string without an id"},
        {"not UTF-8", "5\t\"a\"\n# Kommentar\n6\t\"Kennwort \xfc\"\n", "3: not valid UTF-8"},
        {"overlong UTF-8", "5\t\"\xc0\xaf\"\n", "1: not valid UTF-8"},
        {"UTF-16", std::string("\xff\xfe" "5\0\t\0", 6), " a UTF-16 file; save it as UTF-8"},
        {"raw control character", "5\t\"a\x01 b\"\n", "1: a control character in a string"},
        {"raw tab in a string", "5\t\"a\tb\"\n", "1: a control character in a string"},
        {"C1 control character", "5\t\"a\xc2\x85\"\n", "1: a control character in a string (U+0080 to U+009F)"},
        {"switch NOAUTO", "7\t\"KEINAUTO\"\n", "1: id 7 is the command-line switch NOAUTO, not a text"},
        {"switch AUTO", "9\t\"AUTOM\"\n", "1: id 9 is the command-line switch AUTO"},
        {"variable TEMP", "49\t\"TMPDIR\"\n", "1: id 49 is the name of the environment variable TEMP"},
        {"unused id", "12\t\"x\"\n", "1: id 12 is not used by the program"},
        {"unused id 47", "47\t\"x\"\n", "1: id 47 is not used by the program"},
        {"empty text", "5\t\"\"\n", "1: id 5 has an empty text"},
        {"main template over 1,024 bytes", "main.102\t\"" + std::string(400, 'o') + "\"\n",
         " the main dialog's template takes 1318 bytes with these texts; the program uses at most 1024"},
        {"password template over 600 bytes", "password.401\t\"" + std::string(200, 'p') + "\"\n",
         " the password prompt's template takes 646 bytes with these texts; the program holds at most 600"},
        {"texts over the store", "38\t\"%s " + big + "\"\n", " the texts take 18334 bytes with their terminators; at most 15360 fit beside the main dialog's template"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = dir + "/texts.txt";
        spill(path, row.file);
        Outcome c = create(path);
        EXPECT_EQ(c.status, 1);
        EXPECT_NE(c.output.find(path + ":" + row.error), std::string::npos) << c.output;
        EXPECT_FALSE(fs::exists(exe));
    }
    // The option itself: once, and never the output.
    spill(dir + "/t.txt", "5\t\"x\"\n");
    Outcome c = run(q(vsfx_path) + " create -o " + q(exe) + " --texts " + q(dir + "/t.txt") + " --texts " +
                    q(dir + "/t.txt") + " " + q(dir + "/a.txt"));
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.output.find("give --texts once"), std::string::npos) << c.output;
    c = run(q(vsfx_path) + " create -o " + q(dir + "/t.txt") + " --texts " + q(dir + "/t.txt") + " " +
            q(dir + "/a.txt"));
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.output.find("is also the file of --texts"), std::string::npos) << c.output;
    EXPECT_EQ(slurp(dir + "/t.txt"), "5\t\"x\"\n");

    // The texts' limit counts UTF-8 bytes, the 1,024 the template needs
    // included: 15,360 fit, one more does not.
    size_t english = 0;
    std::string store = builtinStore();
    std::string main_template;
    std::vector<std::string> texts = splitStore(store, &main_template);
    for (const std::string& t : texts) english += t.size() + 1;
    size_t room = 15360 - (english - texts[38].size());
    for (size_t extra : {(size_t)0, (size_t)1}) {
        std::string text = "%s" + std::string(room - 2 - 3 * 100, 'x');
        for (int k = 0; k < 100; k++) text += "\xe6\x96\x87";  // a CJK character, 3 bytes
        text += std::string(extra, 'z');
        ASSERT_EQ(text.size(), room + extra);
        spill(dir + "/limit.txt", "38\t\"" + text + "\"\n");
        Outcome c = create(dir + "/limit.txt");
        EXPECT_EQ(c.status, extra ? 1 : 0) << c.output;
    }
}

// A table with a byte-order mark, CRLF lines, continuations and UTF-8
// comes out as written, in id order; what it leaves out is English.
TEST_F(TextsTableTest, RecordsHoldTheTextsAsWrittenAndEnglishForTheRest) {
    std::string path = dir + "/texts.txt";
    spill(path,
          "\xef\xbb\xbf# Übersetzung\r\n"
          "21\t\"%d Datei(en) \" \"entpackt\"   # joined\r\n"
          "5\t\"Kein Kennwort\\tangegeben\"\r\n"
          "43\t\"Über\\n\"\r\n"
          "\t\"\\\"Vornak\\\" \\\\ 日本語 😀\"\r\n"
          "main.1\t\"&Entpacken\"\r\n"
          "main.102\t\"Ohne &Rückfrage überschreiben\"\r\n"
          "password.title\t\"Kennwort 🔑\"\r\n");
    Outcome c = create(path);
    ASSERT_EQ(c.status, 0) << c.output;
    Made m = readRecords(slurp(exe));
    EXPECT_EQ(m.flags, (uint32_t)(SFX_CRC_AFTER_HEADERS | SFX_EXTENDED));
    ASSERT_EQ(m.records.size(), 3u);
    EXPECT_EQ(m.records.count(SFX_EXT_UTF8_TEXTS), 1u);
    EXPECT_EQ(m.records[SFX_EXT_UTF8_TEXTS], "");

    std::string english_template;
    std::vector<std::string> english = splitStore(builtinStore(), &english_template);
    std::string store = inflateRaw(m.records[SFX_EXT_TEXTS]), main_template;
    std::vector<std::string> texts = splitStore(store, &main_template);
    ASSERT_EQ(texts.size(), 52u);
    std::map<int, std::string> given = {{21, "%d Datei(en) entpackt"},
                                        {5, "Kein Kennwort\tangegeben"},
                                        {43, "Über\n\"Vornak\" \\ 日本語 😀"}};
    for (int id = 0; id < 52; id++)
        EXPECT_EQ(texts[id], given.count(id) ? given[id] : english[id]) << "id " << id;

    std::map<std::string, std::string> controls = templateTexts(main_template);
    std::map<std::string, std::string> english_controls = templateTexts(english_template);
    EXPECT_EQ(controls.size(), 13u);
    for (const auto& e : english_controls) {
        std::string want = e.first == "1" ? "&Entpacken" : e.first == "102" ? "Ohne &Rückfrage überschreiben" : e.second;
        EXPECT_EQ(controls[e.first], want) << "control " << e.first;
    }
    // Beside the texts the template is the English one.
    EXPECT_EQ(main_template.substr(0, 18), english_template.substr(0, 18));

    std::string password = inflateRaw(m.records[SFX_EXT_PASSWORD_DIALOG]);
    std::string english_password = inflateRaw(std::string((const char*)PASSWORD_BLOB, PASSWORD_BLOB_SIZE));
    std::map<std::string, std::string> prompt = templateTexts(password), english_prompt = templateTexts(english_password);
    for (const auto& e : english_prompt)
        EXPECT_EQ(prompt[e.first], e.first == "title" ? "Kennwort 🔑" : e.second) << "control " << e.first;

    // inspect names the records with their sizes.
    Outcome i = run(q(vsfx_path) + " inspect " + q(exe));
    EXPECT_EQ(i.status, 0) << i.output;
    for (const std::string& line :
         {"  extension 3     SFX_EXT_TEXTS, " + std::to_string(m.records[SFX_EXT_TEXTS].size()) + " bytes (" +
              std::to_string(store.size()) + " unpacked)\n",
          "  extension 4     SFX_EXT_PASSWORD_DIALOG, " + std::to_string(m.records[SFX_EXT_PASSWORD_DIALOG].size()) +
              " bytes (" + std::to_string(password.size()) + " unpacked)\n",
          std::string("  extension 2     SFX_EXT_UTF8_TEXTS, 0 bytes: the texts are UTF-8\n")})
        EXPECT_NE(i.output.find(line), std::string::npos) << line << i.output;

    // Without a password key there is no prompt record.
    spill(path, "5\t\"Kein Kennwort\"\n");
    ASSERT_EQ(create(path).status, 0);
    m = readRecords(slurp(exe));
    EXPECT_EQ(m.records.count(SFX_EXT_PASSWORD_DIALOG), 0u);
    EXPECT_EQ(m.records.size(), 2u);
}

// Without --texts nothing changes: no record, no SFX_EXTENDED, the header
// block its five empty strings.
TEST_F(TextsTableTest, WithoutTextsTheFileCarriesNoRecord) {
    ASSERT_EQ(create("").status, 0);
    std::string plain = slurp(exe);
    Made m = readRecords(plain);
    EXPECT_EQ(m.flags, (uint32_t)SFX_CRC_AFTER_HEADERS);
    EXPECT_TRUE(m.records.empty());
    size_t marker = plain.find(SFX_MARKER_BYTES);
    EXPECT_EQ(le(plain, marker + 12, 4) - le(plain, marker + 16, 4), 5u);  // five empty strings
}

// Every shipped table passes the checks of --texts and makes a working
// self-extractor. English gives the stub's own store byte for byte; the
// translations give every text and control a text of their own, keep one
// '&' in each control text and no two on one letter in a dialog.
TEST_F(TextsTableTest, ShippedTablesMakeSelfExtractors) {
    std::string english_template;
    std::string english_store = builtinStore();
    std::vector<std::string> english = splitStore(english_store, &english_template);
    std::map<std::string, std::string> english_controls = templateTexts(english_template);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(texts_dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"de.txt", "en.txt", "es.txt", "fr.txt", "ja.txt", "zh-CN.txt"}));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Outcome c = create(texts_dir + "/" + name);
        ASSERT_EQ(c.status, 0) << c.output;
        Outcome t = run(q(vsfx_path) + " test -q " + q(exe));
        EXPECT_EQ(t.status, 0) << t.output;
        Made m = readRecords(slurp(exe));
        std::string store = inflateRaw(m.records[SFX_EXT_TEXTS]), main_template;
        std::vector<std::string> texts = splitStore(store, &main_template);
        ASSERT_EQ(texts.size(), 52u);
        std::map<std::string, std::string> controls = templateTexts(main_template);
        if (name == "en.txt") {
            EXPECT_TRUE(store == english_store) << "en.txt differs from resources/messages.txt";
            EXPECT_EQ(m.records.count(SFX_EXT_PASSWORD_DIALOG), 1u);
            continue;
        }
        for (int id = 0; id < 52; id++) {
            if (id == 7 || id == 9 || id == 49 || english[id].empty())
                EXPECT_EQ(texts[id], english[id]) << "id " << id;
            else if (id != 8)  // "Setup" may stay as it is
                EXPECT_NE(texts[id], english[id]) << "id " << id << " is not translated";
        }
        std::map<std::string, std::string> prompt =
            templateTexts(inflateRaw(m.records[SFX_EXT_PASSWORD_DIALOG]));
        for (const auto* dialog : {&controls, &prompt}) {
            std::set<char32_t> keys;
            for (const auto& c : *dialog) {
                size_t amp = c.second.find('&');
                if (amp == std::string::npos) continue;
                EXPECT_EQ(c.second.find('&', amp + 1), std::string::npos) << c.second;
                unsigned char key = (unsigned char)c.second[amp + 1];
                EXPECT_TRUE(keys.insert(key < 0x80 ? (char32_t)tolower(key) : key).second)
                    << "the shortcut of " << c.second << " is taken";
            }
        }
        for (const char* id : {"105", "115", "102", "1", "113", "2", "112", "104"})
            EXPECT_NE(controls[id].find('&'), std::string::npos) << controls[id];
    }
}

}  // namespace
