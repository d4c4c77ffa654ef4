#include "creator/publisher_texts.h"

#include <stdint.h>

#include <array>
#include <iterator>

#include "creator/entry_names.h"
#include "host/file_io.h"
#include "platform/posix/code_pages.h"

namespace {

const unsigned ANSI_CODE_PAGES[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

bool holdsWhole(unsigned cp, const std::string& text) {
    std::string ignored;
    return encodeCodePage(cp, text, &ignored);
}

// "1252, 1250 or 1254": the code page aimed at first, when it is among them.
std::string listOf(const std::vector<unsigned>& pages, unsigned first) {
    std::vector<unsigned> ordered;
    for (unsigned cp : pages)
        if (cp == first) ordered.push_back(cp);
    for (unsigned cp : pages)
        if (cp != first) ordered.push_back(cp);
    std::string out;
    for (size_t i = 0; i < ordered.size(); i++) {
        if (i) out += i + 1 == ordered.size() ? " or " : ", ";
        out += std::to_string(ordered[i]);
    }
    return out;
}

std::vector<unsigned> pagesHolding(const std::string& text) {
    std::vector<unsigned> pages;
    for (unsigned cp : ANSI_CODE_PAGES)
        if (holdsWhole(cp, text)) pages.push_back(cp);
    return pages;
}

struct NamedText {
    const char* option;
    const std::string* text;
};

// The four texts, each with the option that gives it.
std::array<NamedText, 4> namedTexts(const HeaderTexts& texts) {
    return {{{"--folder", &texts.folder}, {"--message", &texts.message}, {"--caption", &texts.caption},
             {"--info", &texts.info}}};
}

}  // namespace

bool isWindowsAnsiCodePage(unsigned cp) {
    for (unsigned page : ANSI_CODE_PAGES)
        if (page == cp) return true;
    return false;
}

std::string windowsAnsiCodePageList() {
    return listOf(std::vector<unsigned>(std::begin(ANSI_CODE_PAGES), std::end(ANSI_CODE_PAGES)), 0);
}

bool checkPublisherTexts(const HeaderTexts& texts) {
    bool any = false;
    for (const NamedText& t : namedTexts(texts)) {
        if (!isUtf8Text(*t.text)) fail(std::string(t.option) + " is not well-formed UTF-8");
        any = any || !isAscii(*t.text);
    }
    return any;
}

std::vector<std::string> publisherTextWarnings(const HeaderTexts& texts, unsigned code_page) {
    std::vector<std::string> warnings;
    for (const NamedText& t : namedTexts(texts)) {
        if (isAscii(*t.text)) continue;
        std::vector<unsigned> pages = pagesHolding(*t.text);
        std::string warning = std::string(t.option) + " '" + *t.text + "': ";
        if (t.text == &texts.folder) {
            // The stub's paths are ANSI on every Windows.
            if (pages.empty()) {
                warning += "no ANSI code page holds it, and the self-extractor's paths are in the ANSI code page: "
                           "it cannot unzip there on any Windows";
            } else {
                warning += "the self-extractor's paths are in the ANSI code page: it unzips there only on Windows "
                           "of ANSI code page " + listOf(pages, code_page);
                if (!holdsWhole(code_page, *t.text))
                    warning += ", not on " + std::to_string(code_page) + " of --code-page";
            }
        } else if (pages.empty()) {
            warning += "Windows 95/98 show it whole with no ANSI code page (Windows NT and later everywhere)";
        } else {
            warning += "Windows 95/98 show it only with ANSI code page " + listOf(pages, code_page);
            if (!holdsWhole(code_page, *t.text))
                warning += ", not with " + std::to_string(code_page) + " of --code-page";
            warning += " (Windows NT and later everywhere)";
        }
        warnings.push_back(warning);
    }
    return warnings;
}

void checkPasswordCodePage(const std::string& password, unsigned code_page) {
    if (!isUtf8Text(password)) fail("the password is not well-formed UTF-8");
    for (size_t at = 0, length = 0; at < password.size(); at += length) {
        if (codePageHolds(code_page, password, at, &length)) continue;
        std::vector<unsigned> pages = pagesHolding(password);
        std::string remedy = pages.empty() ? "no Windows ANSI code page holds the whole password"
                                           : "--code-page " + listOf(pages, 0) + " holds the whole password";
        fail("the password holds '" + password.substr(at, length) + "', which the stub's prompt cannot take on " +
             "Windows 95/98 of code page " + std::to_string(code_page) + " (--code-page); " + remedy);
    }
}
