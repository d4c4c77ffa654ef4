// CRC-32 against zlib's, and the traditional cipher against entries that
// Info-ZIP zip encrypted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "codecs/crc32.h"
#include "codecs/crypt.h"
#include "codecs/inflate.h"
#include "codecs/password.h"
#include "support/inflate_runner.h"

namespace {

namespace fs = std::filesystem;

TEST(Crc32Test, MatchesZlib) {
    buildCrc32Table();
    std::mt19937 rng(32);
    std::vector<uint8_t> data(5000);
    for (uint8_t& b : data) b = (uint8_t)rng();
    // Every length up to 70 at every alignment, then longer runs.
    for (size_t offset = 0; offset < 8; offset++)
        for (size_t n = 0; n <= 70; n++) {
            uint32_t ours = ~crc32Update(0xFFFFFFFFu, data.data() + offset, n);
            EXPECT_EQ(ours, (uint32_t)crc32(0, data.data() + offset, (uInt)n)) << offset << " " << n;
        }
    // Past 64 bytes the host folds blocks of 16 and 64 and finishes with
    // the table: lengths around each step, from a running value, at odd
    // alignments.
    for (size_t offset : {0u, 1u, 3u, 7u, 13u})
        for (size_t n : {64u, 65u, 79u, 80u, 127u, 128u, 129u, 143u, 191u, 255u, 256u, 1000u, 4093u, 4900u}) {
            uint32_t seed = (uint32_t)crc32(0, data.data() + 4900, 37);
            uint32_t ours = ~crc32Update(~seed, data.data() + offset, n);
            EXPECT_EQ(ours, (uint32_t)crc32(seed, data.data() + offset, (uInt)n)) << offset << " " << n;
        }
    // In pieces, as the output stage runs it.
    uint32_t running = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += 333)
        running = crc32Update(running, data.data() + at, std::min<size_t>(333, data.size() - at));
    EXPECT_EQ(~running, (uint32_t)crc32(0, data.data(), (uInt)data.size()));
    // The byte step is the table step.
    uint32_t v = 0xFFFFFFFFu;
    for (uint8_t b : {'1', '2', '3', '4', '5', '6', '7', '8', '9'}) v = crc32Byte(v, b);
    EXPECT_EQ(~v, 0xCBF43926u);  // the check value of CRC-32
}

TEST(CryptTest, KeysFromAPassword) {
    buildCrc32Table();
    initKeys("");
    EXPECT_EQ(crypt_keys.key0, 0x12345678u);
    EXPECT_EQ(crypt_keys.key1, 0x23456789u);
    EXPECT_EQ(crypt_keys.key2, 0x34567890u);
    // decryptByte only reads.
    uint8_t first = decryptByte();
    EXPECT_EQ(decryptByte(), first);
    EXPECT_EQ(crypt_keys.key2, 0x34567890u);
    // A high password byte is taken as unsigned: 0xE9 is not -23.
    initKeys("\xE9");
    CryptKeys high = crypt_keys;
    initKeys("");
    updateKeys(0xE9);
    EXPECT_EQ(crypt_keys.key0, high.key0);
    EXPECT_EQ(crypt_keys.key1, high.key1);
    EXPECT_EQ(crypt_keys.key2, high.key2);
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ZipCase {
    const char* name;
    std::string password;
    const char* zip_options;  // "-0" stored, "-9" deflated
};

// zip -P encrypts; the test walks the local header itself, deciphers the
// 12-byte header and the data, expands it and checks the CRC.
TEST(CryptTest, DeciphersEntriesInfoZipEncrypted) {
    if (system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP zip is not installed";
    buildCrc32Table();
    char templ[] = "/tmp/vsfx-crypt-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    std::string dir = templ;
    std::string content;
    for (int i = 0; i < 3000; i++) content += "line " + std::to_string(i * 37 % 1000) + " of the secret file\n";
    std::ofstream(dir + "/secret.txt", std::ios::binary) << content;

    const ZipCase cases[] = {
        {"deflated", "vornak", "-9"},
        {"stored", "vornak", "-0"},
        {"password with bytes above 0x7F", "p\xE4ss\xF6rd\xFF", "-6"},
        {"one-letter password", "x", "-1"},
    };
    for (const ZipCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string zip = dir + "/a.zip";
        fs::remove(zip);
        std::string command = "cd '" + dir + "' && zip -q -X " + c.zip_options + " -P '" + c.password +
                              "' a.zip secret.txt";
        ASSERT_EQ(system(command.c_str()), 0);
        std::vector<uint8_t> file = readAll(zip);
        ASSERT_GE(file.size(), 30u);
        ASSERT_EQ(loadLe32(file.data()), 0x04034B50u);
        uint16_t flags = loadLe16(file.data() + 6);
        uint16_t method = loadLe16(file.data() + 8);
        uint16_t mod_time = loadLe16(file.data() + 10);
        uint32_t crc = loadLe32(file.data() + 14);
        uint32_t compressed = loadLe32(file.data() + 18);
        size_t data_at = 30 + loadLe16(file.data() + 26) + loadLe16(file.data() + 28);
        ASSERT_TRUE(flags & 1) << "entry not encrypted";
        if (flags & 8) {
            // Sizes in the descriptor: take them from the central directory.
            size_t at = file.size() - 22;
            uint32_t central = loadLe32(file.data() + at + 16);
            crc = loadLe32(file.data() + central + 16);
            compressed = loadLe32(file.data() + central + 20);
        }
        ASSERT_LE(data_at + compressed, file.size());
        ASSERT_GE(compressed, 12u);

        std::vector<uint8_t> data(file.begin() + data_at, file.begin() + data_at + compressed);
        // The header check leaves the keys ready for the data behind it.
        uint8_t check = (flags & 8) ? (uint8_t)(mod_time >> 8) : (uint8_t)(crc >> 24);
        EXPECT_TRUE(checkCryptHeader(data.data(), c.password.c_str(), check));
        decryptBuffer(data.data() + 12, compressed - 12);
        std::vector<uint8_t> plain(data.begin() + 12, data.end());

        if (method == 8) {
            InflateOutcome got = inflateInMemory(plain);
            ASSERT_EQ(got.result, 0);
            plain = got.output;
        } else {
            ASSERT_EQ(method, 0);
        }
        EXPECT_EQ(~crc32Update(0xFFFFFFFFu, plain.data(), plain.size()), crc);
        EXPECT_EQ(std::string(plain.begin(), plain.end()), content);

        // A wrong password gives a different keystream.
        initKeys((c.password + "!").c_str());
        std::vector<uint8_t> wrong(file.begin() + data_at, file.begin() + data_at + compressed);
        decryptBuffer(wrong.data(), compressed);
        EXPECT_NE(std::vector<uint8_t>(wrong.begin() + 12, wrong.end()),
                  std::vector<uint8_t>(data.begin() + 12, data.end()));
    }
    fs::remove_all(dir);
}

}  // namespace
