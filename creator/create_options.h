// The command line of vsfx create: its options, read and checked against one
// another before anything is read or written.
#ifndef VSFX_CREATOR_CREATE_OPTIONS_H
#define VSFX_CREATOR_CREATE_OPTIONS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "container/sfx_config.h"
#include "creator/create_report.h"
#include "creator/installer.h"
#include "image/pe_resources.h"
#include "image/sfx_image.h"

struct CreateOptions {
    std::string output;
    std::string stub;
    std::string from_zip;
    std::vector<std::string> inputs;
    bool non_windows_names = false;  // store names only Windows cannot hold
    int level = 6;
    unsigned jobs = 0;  // 0: one per processor
    Verbosity verbosity = Verbosity::normal;
    bool descriptors = false;
    bool has_password = false;
    std::string password;
    std::string password_file;  // where it came from, if from a file
    // The cipher of --encryption: 1 to 3 for AES-128, -192, -256 (the AES
    // field's strength), 0 for the traditional cipher.
    uint8_t aes_strength = 3;
    bool has_encryption = false;
    // --salt-seed: the AES salts are derived from it instead of drawn from
    // the system's random source, for reproducible output.
    bool has_salt_seed = false;
    std::string salt_seed;
    HeaderTexts texts;
    bool has_caption = false;
    // A text beyond ASCII: the texts are written as UTF-8 (SFX_EXT_UTF8_TEXTS).
    bool utf8_texts = false;
    // --code-page: the ANSI code page of the Windows 95/98 machines aimed at.
    unsigned code_page = 1252;
    uint32_t flags = SFX_CRC_AFTER_HEADERS;
    bool no_crc = false;
    bool incomplete = false;
    bool has_raw_flags = false;
    uint32_t raw_flags = 0;
    uint64_t span_size = 0;
    std::string span_dir;
    bool span_exe_names = false;
    PublisherResources resources;  // --admin among them
    bool has_run = false;
    RunCommand run;
    bool temp = false;  // SFX_RUN_TEMP
    std::string texts_file;  // --texts: the publisher's message table and dialog texts
};

// Reads the arguments of vsfx create (argv[0] is the subcommand) into o and
// fails (ToolError) on a mistake. Returns false when only help or the
// version was asked for; it is printed then.
bool parseOptions(int argc, char** argv, CreateOptions* o);

#endif
