// Encrypted entries: the password check before an entry is extracted, and
// the deciphering of its data as it is read.
#include <gtest/gtest.h>

#include "engine/unzip.h"
#include "platform/fake/fake_platform.h"
#include "support/engine_fixture.h"
#include "support/zip_writer.h"

namespace {

using EnginePassword = EngineTest;

const char NO_PASSWORD[] = "No password specified";
const char WRONG_PASSWORD[] = "Incorrect password specified";

std::string noise(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 7;
    for (auto& c : s) c = (char)((x = x * 69069u + 1) >> 23);
    return s;
}

// Archives encrypted by Info-ZIP zip (data descriptor: the check byte is the
// time's) and 7z (the CRC's), stored and deflated.
TEST_F(EnginePassword, ArchivesFromTheUsualTools) {
    std::string src = dir + "/src";
    writeFile("src/a.txt", "hello\n");
    writeFile("src/d/r.bin", noise(7000));
    writeFile("src/d/t.txt", std::string(9000, 't'));
    std::string zip = dir + "/e.zip";
    struct Tool {
        const char* name;
        std::string command;
    } tools[] = {
        {"zip", "cd " + src + " && zip -q -r -P secret " + zip + " ."},
        {"zip stored", "cd " + src + " && zip -q -0 -r -P secret " + zip + " ."},
        {"7z", "cd " + src + " && 7z a -tzip -mem=ZipCrypto -psecret " + zip + " . >/dev/null"},
        {"7z stored", "cd " + src + " && 7z a -tzip -mx0 -mem=ZipCrypto -psecret " + zip + " . >/dev/null"},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.name);
        std::filesystem::remove(zip);
        shell(tool.command);

        std::filesystem::remove_all(out);
        ui.clearCalls();
        char password[] = "secret";
        session.password = password;
        useArchive(zip);
        EXPECT_EQ(run(), 0) << ui.transcript();
        EXPECT_EQ(listTree(out), listTree(src));
        EXPECT_TRUE(readFile(out + "/d/r.bin") == readFile(src + "/d/r.bin"));

        std::filesystem::remove_all(out);
        ui.clearCalls();
        session.password = nullptr;
        useArchive(zip);
        EXPECT_EQ(run(), ABORT_FATAL);
        EXPECT_EQ(fatalText(), NO_PASSWORD);
    }
}

// The check byte, taken from the CRC or from the time, decides; the entry's
// file is made only after it matched. Folders made for it stay.
TEST_F(EnginePassword, CheckByte) {
    ZipEntry by_crc{"dir/s.txt", noise(3000)};
    by_crc.password = "right";
    ZipEntry by_time{"dir/s.txt", noise(3000), 8};
    by_time.password = "right";
    by_time.flags = 8;
    by_time.dos_time = 0xA5C3;  // its high byte differs from the CRC's
    // Bit 3 set afterwards: the header was made with the CRC's byte, so the
    // time's byte must be the one compared.
    std::string crc_byte_but_bit3 = makeZip({by_crc});
    crc_byte_but_bit3[6] |= 8;
    ZipEntry high_bytes{"dir/s.txt", "umlaut"};
    high_bytes.password = "p\xe4ss\xff";

    struct Row {
        const char* name;
        std::string zip;
        const char* password;
        std::string want;  // the fatal text, "" for success
    } rows[] = {
        {"CRC byte, right", makeZip({{"first.txt", "1"}, by_crc}), "right", ""},
        {"CRC byte, wrong", makeZip({{"first.txt", "1"}, by_crc}), "wrong", WRONG_PASSWORD},
        {"CRC byte, none", makeZip({{"first.txt", "1"}, by_crc}), nullptr, NO_PASSWORD},
        {"time byte, right", makeZip({{"first.txt", "1"}, by_time}), "right", ""},
        {"time byte, wrong", makeZip({{"first.txt", "1"}, by_time}), "wrong", WRONG_PASSWORD},
        {"bit 3 compares the time's byte", crc_byte_but_bit3, "right", WRONG_PASSWORD},
        {"password bytes above 0x7f", makeZip({high_bytes}), "p\xe4ss\xff", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        std::string password = row.password ? row.password : "";
        session.password = row.password ? &password[0] : nullptr;
        int rc = runOn(row.zip);
        EXPECT_EQ(fatalText(), row.want);
        if (row.want.empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(fileExists(out + "/dir/s.txt"));
        } else {
            EXPECT_EQ(rc, ABORT_FATAL);
            EXPECT_TRUE(fileExists(out + "/dir"));
            EXPECT_FALSE(fileExists(out + "/dir/s.txt"));
        }
    }
    EXPECT_EQ(readFile(out + "/dir/s.txt"), "umlaut");
}

// An entry too small for its encryption header is refused before anything of
// it is read; a header cut short by the end of the archive is a read error.
TEST_F(EnginePassword, EncryptionHeaderShort) {
    char password[] = "pw";
    session.password = password;
    for (uint32_t size : {0u, 1u, 11u}) {
        SCOPED_TRACE(size);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        ZipEntry tiny{"tiny.txt", "x"};
        tiny.password = "pw";
        tiny.payload = std::string(size, 'z');
        tiny.compressed_size = size;
        fake::install();
        std::string zip = makeZip({tiny});
        useArchive(writeFile("archive.zip", zip));
        unsigned reads_before = fake::calls(fake::READ);
        EXPECT_EQ(run(), ABORT_FATAL);
        // The signature, the header and the name; nothing of the data.
        EXPECT_EQ(fake::calls(fake::READ) - reads_before, 3u);
        fake::uninstall();
        EXPECT_EQ(fatalText(), readErrorText(14));
        EXPECT_FALSE(fileExists(out + "/tiny.txt"));
    }

    ui.clearCalls();
    ZipEntry cut{"cut.txt", "x"};
    cut.password = "pw";
    cut.payload = "12345";
    cut.compressed_size = 100;
    EXPECT_EQ(runOn(makeZip({cut}).substr(0, 30 + 7 + 5)), ABORT_FATAL);
    EXPECT_EQ(fatalText(), readErrorText(14));
}

// Entries that are not extracted need no password: a skipped file and a
// folder entry pass with none.
TEST_F(EnginePassword, EntriesNotExtractedNeedNoPassword) {
    writeFile("out/exists.txt", "old");
    ZipEntry skipped{"exists.txt", "new"};
    skipped.password = "pw";
    ZipEntry folder{"secret-folder/"};
    folder.password = "pw";
    ui.answer(UiOp::confirmOverwrite, UI_NO);
    EXPECT_EQ(runOn(makeZip({skipped, folder, {"plain.txt", "plain"}})), 0) << ui.transcript();
    EXPECT_EQ(readFile(out + "/exists.txt"), "old");
    EXPECT_TRUE(fileExists(out + "/secret-folder"));
    EXPECT_EQ(readFile(out + "/plain.txt"), "plain");
}

}  // namespace
