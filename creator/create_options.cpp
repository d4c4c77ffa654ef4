// Parsing the command line of vsfx create: the usage text, each option's
// value, and the checks that the options given fit together.
#include "creator/create_options.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "creator/publisher_texts.h"
#include "host/file_io.h"
#include "host/help_text.h"
#include "host/host_fs.h"
#include "host/password_file.h"

namespace {

const char usage_text[] =
    "usage: {vsfx} create -o OUT.exe [options] INPUT...\n"
    "       {vsfx} create -o OUT.exe [options] --from-zip ARCHIVE.zip\n"
    "Makes a self-extractor. Each INPUT file is stored under its own name; each\n"
    "folder contributes its contents, with names relative to it.\n"
    "\n"
    "  -o, --output FILE     the self-extractor to write\n"
    "{posix}  --stub FILE           the stub (default: vsfx-stub-x86.exe beside vsfx, else\n"
    "{posix}                        the installed one in ../share/vsfx)\n"
    "{windows}  --stub FILE           the stub (default: vsfx-stub-x86.exe beside vsfx.exe)\n"
    "  --from-zip ZIP        wrap an existing archive: entry data is copied byte for\n"
    "                        byte (never recompressed or decrypted); local headers,\n"
    "                        descriptors, central directory and end record are\n"
    "                        written anew from its central directory, with file\n"
    "                        offsets (README: \"What --from-zip rewrites\")\n"
    "  --level N             0 stores, 1..12 Deflate levels (default 6)\n"
    "  --descriptors         write a data descriptor after each entry\n"
    "  --jobs N              compress on N threads (default: one per processor);\n"
    "                        the output is the same for every N\n"
    "  --password PW         encrypt every file (AES-256 unless --encryption says)\n"
    "  --password-file FILE  the same, with the first line of FILE as the password\n"
    "                        (- reads standard input), kept out of the process list;\n"
    "                        a byte-order mark is dropped, and a file with a UTF-16\n"
    "                        mark (Windows' \"Unicode\") is read as UTF-16\n"
    "  --encryption aes256|aes192|aes128|zipcrypto  the cipher of the password:\n"
    "                        AES (default aes256), or the traditional ZIP cipher,\n"
    "                        which is weak, for old readers that know only it\n"
    "  --salt-seed TEXT      derive the AES salts from TEXT instead of the system's\n"
    "                        random source: reproducible output, but a TEXT used\n"
    "                        again with the same password gives the same keys\n"
    "  --allow-non-windows-names  store names Windows cannot hold (< > \" | ? * in a\n"
    "                        name, names that differ only in case beyond ASCII), for\n"
    "                        archives only vsfx run will open. Names the stub refuses\n"
    "                        (devices such as AUX, a ':', '..') are refused anyway\n"
    "\n"
    "  --folder TEXT         the folder the dialog proposes\n"
    "  --message TEXT        a message shown at start-up\n"
    "  --caption TEXT        the caption of that message (and of a custom title)\n"
    "  --info TEXT           the text shown by the -info switch\n"
    "  --buttons yesno|okcancel  two buttons on the start-up message\n"
    "  --code-page N         the ANSI code page of the Windows 95/98 machines aimed\n"
    "                        at (874, 932, 936, 949, 950, 1250 to 1258; default\n"
    "                        1252): a password must lie in it, and texts beyond\n"
    "                        ASCII (written as UTF-8) are judged by it\n"
    "  --overwrite           overwrite without asking, by default\n"
    "  --auto                unzip at once and close\n"
    "  --custom-title        the dialog's title is the caption\n"
    "  --no-archiver-button  the dialog offers no hand-off to the archiver\n"
    "  --texts FILE          the messages and dialog texts in FILE's language (UTF-8)\n"
    "\n"
    "  --run \"PROGRAM [ARGUMENTS]\"  once every file is unzipped, start PROGRAM (a\n"
    "                        file of the archive, its path inside the unzip folder;\n"
    "                        in double quotes when it holds blanks) with ARGUMENTS,\n"
    "                        in the unzip folder, wait for it and exit with its exit\n"
    "                        code. In ARGUMENTS {folder} stands for the unzip folder,\n"
    "                        {self} for the self-extractor's own path, {{ and }} for\n"
    "                        braces\n"
    "  --temp                with --run: unzip into a new folder under the user's\n"
    "                        temporary folder (no folder to choose), and remove it\n"
    "                        with everything in it once PROGRAM has ended\n"
    "  --admin               ask Windows for administrator rights (the manifest's\n"
    "                        requireAdministrator), for installers that write under\n"
    "                        Program Files or the Windows folder\n"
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
    "{posix}  -h, --help            print this help\n"
    "{windows}  /?, -h, --help        print this help\n"
    "  --version             print the version\n"
    "\n"
    "On a terminal a progress line is drawn on standard error; nothing of it goes\n"
    "to a pipe or a file. Unless --quiet, a summary line ends the run there: files,\n"
    "bytes in and out, time. With SOURCE_DATE_EPOCH set, file times after it are\n"
    "taken as it and times are written in UTC, so that the output is reproducible.\n"
    "\n"
    "For test fixtures: --incomplete (complete = 0), --raw-flags N (flags = N).\n"
    "\n"
    "examples:\n"
    "  {vsfx} create -o setup.exe --folder \"C:\\Program Files\\Demo\" --admin README.txt docs{/}\n"
    "  {vsfx} create -o dist{/}setup.exe --password-file secret.txt --level 9 build{/}\n"
    "{windows}  {vsfx} create -o setup.exe \"D:\\My Files\"\\*.txt\n"
    "  {vsfx} create -o setup.exe --from-zip existing.zip\n"
    "  {vsfx} create -o setup.exe --admin --run \"setup.exe /quiet {folder}\" dist{/}\n"
    "  {vsfx} create -o setup.exe --temp --run \"bin\\install.exe {folder}\" dist{/}\n";

uint64_t parseNumber(const std::string& option, const std::string& text, uint64_t max) {
    errno = 0;
    char* end = nullptr;
    unsigned long long value = strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || text[0] == '-' || value > max)
        fail(option + " wants a number up to " + std::to_string(max) + ", not '" + text + "'");
    return value;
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

void addInput(CreateOptions* o, const std::string& operand) {
    for (std::string& path : expandWildcards(operand)) o->inputs.push_back(path);
}

}  // namespace

bool parseOptions(int argc, char** argv, CreateOptions* o) {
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
        if (asksForHelp(arg)) {
            printHelp(usage_text, stdout);
            return false;
        } else if (asksForVersion(arg)) {
            printVersion();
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
            if (arg == "--password") {
                o->password = next();
            } else {
                o->password_file = next();
                o->password = readPasswordFile(o->password_file);
            }
            o->has_password = true;
        } else if (arg == "--encryption") {
            std::string e = next();
            if (e == "aes128" || e == "aes192" || e == "aes256")
                o->aes_strength = (uint8_t)(e == "aes128" ? 1 : e == "aes192" ? 2 : 3);
            else if (e == "zipcrypto")
                o->aes_strength = 0;
            else
                fail("--encryption wants aes256, aes192, aes128 or zipcrypto, not '" + e + "'");
            o->has_encryption = true;
        } else if (arg == "--salt-seed") {
            o->salt_seed = next();
            if (o->salt_seed.empty()) fail("--salt-seed wants a text that is not empty");
            o->has_salt_seed = true;
        } else if (arg == "--allow-non-windows-names") {
            flag();
            o->non_windows_names = true;
        } else if (arg == "--folder") {
            o->texts.folder = next();
        } else if (arg == "--message") {
            o->texts.message = next();
        } else if (arg == "--caption") {
            o->texts.caption = next();
            o->has_caption = true;
        } else if (arg == "--info") {
            o->texts.info = next();
        } else if (arg == "--texts") {
            if (!o->texts_file.empty()) fail("give --texts once");
            o->texts_file = next();
            o->flags |= SFX_EXTENDED;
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
        } else if (arg == "--no-archiver-button") {
            flag();
            o->flags |= SFX_NO_ARCHIVER;
        } else if (arg == "--code-page") {
            std::string text = next();
            char* end = nullptr;
            unsigned long cp = strtoul(text.c_str(), &end, 10);
            if (text.empty() || *end || !isWindowsAnsiCodePage((unsigned)cp))
                fail("--code-page wants an ANSI code page of Windows, " + windowsAnsiCodePageList() + ", not '" +
                     text + "'");
            o->code_page = (unsigned)cp;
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
        } else if (arg == "--run") {
            if (o->has_run) fail("give --run once");
            o->run = parseRunCommand(next());
            o->has_run = true;
        } else if (arg == "--temp") {
            flag();
            o->temp = true;
        } else if (arg == "--admin") {
            flag();
            o->resources.require_administrator = true;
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
            for (i++; i < argc; i++) addInput(o, argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option " + arg + helpText(" (see {vsfx} create {help})"));
        } else {
            addInput(o, arg);
        }
    }
    if (o->output.empty()) fail("no output given (-o OUT.exe)");
    if (o->from_zip.empty() == o->inputs.empty())
        fail(o->from_zip.empty() ? "nothing to put in the archive: name files or folders, or --from-zip"
                                 : "--from-zip takes no other inputs");
    if (!o->from_zip.empty() && o->has_password)
        fail("--password cannot encrypt a wrapped archive; encrypt it when making the ZIP");
    if (o->has_password) {
        checkPassword(o->password);
        checkPasswordCodePage(o->password, o->code_page);
    }
    o->utf8_texts = checkPublisherTexts(o->texts);
    if (o->has_encryption && !o->has_password) fail("--encryption needs --password or --password-file");
    if (o->has_salt_seed && !(o->has_password && o->aes_strength))
        fail("--salt-seed is for AES encryption: it needs --password and no --encryption zipcrypto");
    if (o->no_crc && !(o->flags & SFX_CRC_AFTER_HEADERS))
        fail("--no-crc and --crc-whole contradict each other");
    if ((o->span_size != 0) != !o->span_dir.empty()) fail("--span-size and --span-dir go together");
    if (o->span_exe_names && o->span_dir.empty()) fail("--span-exe-names needs --span-size and --span-dir");
    if (o->temp && !o->has_run) fail("--temp needs --run: the temporary folder is removed after the program");
    // The stub never shows nor uses the folder then; files the publisher
    // expects in one place must not silently land in another.
    if (o->temp && !o->texts.folder.empty())
        fail("--temp unzips into a new temporary folder; --folder would never be used");
    if (o->has_caption) o->flags |= SFX_HAS_CAPTION;
    if (o->has_run || o->utf8_texts) o->flags |= SFX_EXTENDED;
    if (o->temp) o->flags |= SFX_RUN_TEMP;
    return true;
}
