#include "creator/texts_table.h"

#include <libdeflate.h>

#include <map>

#include "base/utf8.h"
#include "container/sfx_config.h"
#include "host/file_io.h"
#include "image/resource_source.h"

namespace {

// The stub's buffers (engine/resource_store.h): the main template is used
// from a copy of its first 1,024 bytes; the password template is unpacked
// into 600.
const size_t MAIN_TEMPLATE_COPY = 1024;
const size_t PASSWORD_TEMPLATE_SIZE = 600;

// Ids that hold no text to translate: words the program compares with its
// command line and the environment, which must stay as they are.
const struct {
    unsigned id;
    const char* why;
} fixed_ids[] = {
    {7, "the command-line switch NOAUTO"},
    {9, "the command-line switch AUTO"},
    {49, "the name of the environment variable TEMP"},
};

const char* fixedReason(unsigned id) {
    for (const auto& f : fixed_ids)
        if (f.id == id) return f.why;
    return nullptr;
}

// The wsprintf placeholders of text, in order, each as written ("%s",
// "%08lx", "%%"). A '%' that starts none is listed as far as it goes, so
// that it differs from every placeholder.
std::vector<std::string> placeholders(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        while (j < text.size() && std::string("-#0").find(text[j]) != std::string::npos) j++;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') j++;
        if (j < text.size() && text[j] == '.') {
            j++;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') j++;
        }
        if (j < text.size() && (text[j] == 'l' || text[j] == 'h')) j++;
        if (j < text.size() && std::string("%cCdiuxXsS").find(text[j]) != std::string::npos) j++;
        found.push_back(text.substr(i, j - i));
        i = j - 1;
    }
    return found;
}

std::string listed(const std::vector<std::string>& items) {
    if (items.empty()) return "none";
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : " ") + s;
    return out;
}

struct Builtin {
    std::vector<std::string> texts;
    DialogSource main_dialog, password_dialog;
};

const Builtin& builtin() {
    static const Builtin b = [] {
        Builtin b;
        try {
            b.texts = parseMessageTable(BUILTIN_MESSAGES_SOURCE, "messages.txt");
            b.main_dialog = parseDialogSource(BUILTIN_MAIN_DIALOG_SOURCE, "main_dialog.txt");
            b.password_dialog = parseDialogSource(BUILTIN_PASSWORD_DIALOG_SOURCE, "password_dialog.txt");
        } catch (const SourceError& e) {
            fail(std::string("the built-in texts: ") + e.what());
        }
        return b;
    }();
    return b;
}

// Where an entry's text goes.
struct Target {
    int id = -1;                  // a message id, or
    DialogSource* dialog = nullptr;  // a dialog's
    int control = -1;             // control (index), or its title (-1)
};

// The keys of a dialog: "PREFIX.ID" for each control with a text (the
// others the program fills in as it runs), and "PREFIX.title" if asked.
void addKeys(std::map<std::string, Target>& keys, const std::string& prefix, DialogSource* dialog, bool title) {
    if (title) keys[prefix + ".title"] = Target{-1, dialog, -1};
    for (size_t i = 0; i < dialog->controls.size(); i++)
        if (!dialog->controls[i].text.empty())
            keys[prefix + "." + std::to_string(dialog->controls[i].id)] = Target{-1, dialog, (int)i};
}

std::string knownKeys(const std::map<std::string, Target>& keys) {
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k.first;
    return out;
}

// Plain decimal 0..51, nothing else.
int messageId(const std::string& word) {
    if (word.empty() || word.size() > 2 || (word.size() == 2 && word[0] == '0')) return -1;
    int id = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return -1;
        id = id * 10 + (c - '0');
    }
    return id < MESSAGE_COUNT ? id : -1;
}

std::vector<uint8_t> deflateRecord(const std::vector<uint8_t>& plain, const std::string& what) {
    // The smallest stream of the higher levels that holds no ZIP signature:
    // the header block lies ahead of the archive.
    for (int level = 12; level >= 1; level--) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        if (!c) throw std::bad_alloc();
        std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, plain.size()));
        size_t n = libdeflate_deflate_compress(c, plain.data(), plain.size(), out.data(), out.size());
        libdeflate_free_compressor(c);
        out.resize(n);
        if (n && !holdsZipSignature(out.data(), out.size())) return out;
    }
    fail(what + ": every compressed form holds a ZIP signature");
}

}  // namespace

TextsTable readTextsTable(const std::string& contents, const std::string& name) {
    const Builtin& english = builtin();
    TextsTable table;
    table.texts = english.texts;
    DialogSource main_dialog = english.main_dialog;
    DialogSource password_dialog = english.password_dialog;
    std::map<std::string, Target> keys;
    addKeys(keys, "main", &main_dialog, false);  // its title is set as the dialog starts
    addKeys(keys, "password", &password_dialog, true);

    std::string source = contents;
    if (source.compare(0, 3, "\xEF\xBB\xBF") == 0) source.erase(0, 3);
    if (source.compare(0, 2, "\xFF\xFE") == 0 || source.compare(0, 2, "\xFE\xFF") == 0)
        fail(name + ": a UTF-16 file; save it as UTF-8");
    // Every line, comments too, must be UTF-8: a file saved in another
    // encoding shows here, at its first line beyond ASCII.
    int number = 1;
    for (size_t i = 0; i < source.size();) {
        unsigned length;
        if (source[i] == '\n') number++;
        if (utf8Decode((const uint8_t*)source.data() + i, (const uint8_t*)source.data() + source.size(), &length) ==
            UTF8_INVALID)
            fail(sourcePlace(name, number) + "not valid UTF-8 (save the file as UTF-8)");
        i += length;
    }

    std::vector<SourceLine> lines;
    try {
        lines = tokenizeSource(source, name, true);
    } catch (const SourceError& e) {
        fail(e.what());
    }

    // Entries, each its first line and its joined text.
    struct Entry {
        int line;
        std::string key;
        std::string text;
    };
    std::vector<Entry> entries;
    for (const SourceLine& line : lines) {
        std::string where = sourcePlace(name, line.number);
        size_t first = 0;
        if (line.tokens[0].quoted) {
            if (!line.indented || entries.empty())
                fail(where + "a string without an id (a line that goes on with the entry above starts with white space)");
        } else {
            entries.push_back({line.number, line.tokens[0].text, ""});
            if (line.tokens.size() < 2) fail(where + line.tokens[0].text + " without a text");
            first = 1;
        }
        for (size_t i = first; i < line.tokens.size(); i++) {
            if (!line.tokens[i].quoted) fail(where + "a quoted text expected, not '" + line.tokens[i].text + "'");
            entries.back().text += line.tokens[i].text;
        }
    }

    std::map<std::string, int> seen;  // key as written, normalised for ids
    for (const Entry& e : entries) {
        std::string where = sourcePlace(name, e.line);
        int id = messageId(e.key);
        std::string label = id >= 0 ? "id " + std::to_string(id) : e.key;
        auto known = keys.find(e.key);
        if (id < 0 && known == keys.end())
            fail(where + "unknown id '" + e.key + "': the ids are 0 to 51 and the keys " + knownKeys(keys));
        if (!seen.emplace(label, e.line).second)
            fail(where + label + " is given twice (first on line " + std::to_string(seen[label]) + ")");
        if (id >= 0) {
            if (const char* why = fixedReason((unsigned)id))
                fail(where + "id " + std::to_string(id) + " is " + why +
                     ", not a text: the program compares it as it is, so it cannot be changed");
            if (english.texts[id].empty()) fail(where + "id " + std::to_string(id) + " is not used by the program");
        }
        if (e.text.empty()) fail(where + label + " has an empty text (leave it out to keep the English one)");
        if (id >= 0) {
            std::vector<std::string> want = placeholders(english.texts[id]), got = placeholders(e.text);
            if (got != want)
                fail(where + "id " + std::to_string(id) + " has the placeholders " + listed(got) +
                     "; the English text has " + listed(want) + ", in this order");
            table.texts[id] = e.text;
            continue;
        }
        const Target& t = known->second;
        if (t.dialog == &password_dialog) table.password_changed = true;
        (t.control < 0 ? t.dialog->title : t.dialog->controls[t.control].text) = e.text;
    }

    table.main_template = layoutDialog(main_dialog);
    table.password_template = layoutDialog(password_dialog);
    size_t texts_size = 0;
    for (const std::string& t : table.texts) texts_size += t.size() + 1;
    if (table.main_template.size() > MAIN_TEMPLATE_COPY)
        fail(name + ": the main dialog's template takes " + std::to_string(table.main_template.size()) +
             " bytes with these texts; the program uses at most " + std::to_string(MAIN_TEMPLATE_COPY));
    if (texts_size + MAIN_TEMPLATE_COPY > SFX_TEXTS_MAX)
        fail(name + ": the texts take " + std::to_string(texts_size) + " bytes with their terminators; at most " +
             std::to_string(SFX_TEXTS_MAX - MAIN_TEMPLATE_COPY) + " fit beside the main dialog's template");
    if (table.password_template.size() > PASSWORD_TEMPLATE_SIZE)
        fail(name + ": the password prompt's template takes " + std::to_string(table.password_template.size()) +
             " bytes with these texts; the program holds at most " + std::to_string(PASSWORD_TEMPLATE_SIZE));
    return table;
}

std::vector<uint8_t> textsStore(const TextsTable& table) {
    std::vector<uint8_t> store;
    for (const std::string& t : table.texts) {
        store.insert(store.end(), t.begin(), t.end());
        store.push_back(0);
    }
    store.insert(store.end(), table.main_template.begin(), table.main_template.end());
    return store;
}

void addTextsFile(const std::string& path, std::vector<SfxExtension>* extensions) {
    std::vector<uint8_t> bytes = readWholeFile(path);
    TextsTable table = readTextsTable(std::string(bytes.begin(), bytes.end()), path);
    std::vector<uint8_t> packed = deflateRecord(textsStore(table), path);
    extensions->push_back({SFX_EXT_TEXTS, std::string(packed.begin(), packed.end())});
    if (table.password_changed) {
        packed = deflateRecord(table.password_template, path);
        extensions->push_back({SFX_EXT_PASSWORD_DIALOG, std::string(packed.begin(), packed.end())});
    }
    addExtensionOnce(extensions, {SFX_EXT_UTF8_TEXTS, ""});
}
