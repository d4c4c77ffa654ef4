// Entries written by streaming tools: bit 3 with no CRC and compressed size
// in the local header, the values in a data descriptor after the data (with
// or without its signature), and in the central directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "container/sfx_config.h"
#include "engine/unzip.h"
#include "platform/fake/fake_platform.h"
#include "support/engine_fixture.h"
#include "support/zip_writer.h"

namespace {

using EngineStreamed = EngineTest;

ZipEntry streamedEntry(const std::string& name, const std::string& data, uint16_t method = 8) {
    ZipEntry e{name, data, method};
    e.streamed = true;
    return e;
}

// Four bytes that, appended to data, give it the CRC-32 want: the CRC is
// affine in the appended bits, so 32 trial CRCs and an elimination over
// GF(2) find them.
std::string crcSuffix(const std::string& data, uint32_t want) {
    auto crcWith = [&](uint32_t x) { return crcOf(data + le32(x)); };
    uint32_t base = crcWith(0);
    uint32_t rows[32], combo[32];
    for (int i = 0; i < 32; i++) rows[i] = crcWith(1u << i) ^ base, combo[i] = 1u << i;
    for (int bit = 0; bit < 32; bit++) {
        int pivot = bit;
        while (!(rows[pivot] >> bit & 1)) pivot++;
        std::swap(rows[bit], rows[pivot]);
        std::swap(combo[bit], combo[pivot]);
        for (int i = 0; i < 32; i++)
            if (i != bit && (rows[i] >> bit & 1)) rows[i] ^= rows[bit], combo[i] ^= combo[bit];
    }
    uint32_t target = want ^ base, x = 0;
    for (int bit = 0; bit < 32; bit++)
        if (target >> bit & 1) x ^= combo[bit];
    return le32(x);
}

// The end record's offset in zip, as the creator puts it in the record.
uint32_t endRecordAt(const std::string& zip) { return (uint32_t)zip.rfind(signature(5, 6)); }

// Streamed entries of every kind among plain ones: each comes out whole and
// the walk goes on at the next header.
TEST_F(EngineStreamed, EntriesComeOutWhole) {
    std::string big = varied(70000, 1);
    std::string text = std::string(5000, 't') + "end";
    // Data whose CRC is the descriptor signature's value: the one case where
    // the signature and the CRC look alike.
    std::string forged = "forged" + crcSuffix("forged", 0x08074B50u);
    ASSERT_EQ(crcOf(forged), 0x08074B50u);

    ZipEntry unsigned_descriptor = streamedEntry("unsigned.txt", text);
    unsigned_descriptor.descriptor_signature = false;
    ZipEntry secret = streamedEntry("secret.bin", big);
    secret.password = "pw";
    secret.dos_time = 0x7A53;
    ZipEntry forged_signed = streamedEntry("forged-signed.txt", forged);
    ZipEntry forged_unsigned = streamedEntry("forged-unsigned.txt", forged);
    forged_unsigned.descriptor_signature = false;
    ZipEntry folder = streamedEntry("java-folder/", "");  // an empty Deflate stream, as Java writes folders
    ZipEntry empty_stored = streamedEntry("empty.txt", "", 0);
    ZipEntry empty_unsigned = streamedEntry("empty-unsigned.txt", "", 0);
    empty_unsigned.descriptor_signature = false;

    struct Case {
        const char* name;
        ZipEntry entry;
    } cases[] = {
        {"deflated, descriptor with signature", streamedEntry("big.bin", big)},
        {"deflated, descriptor without signature", unsigned_descriptor},
        {"deflated and encrypted", secret},
        {"CRC equal to the signature, signed", forged_signed},
        {"CRC equal to the signature, unsigned", forged_unsigned},
        {"empty stored file, no central directory needed", empty_stored},
        {"empty stored file, unsigned descriptor", empty_unsigned},
        {"folder with an empty stream", folder},
    };
    char pw[] = "pw";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        session.password = pw;
        std::string zip = makeZip({{"before.txt", "before"}, c.entry, {"after.txt", "after"}});
        EXPECT_EQ(runOn(zip), 0) << ui.transcript();
        EXPECT_EQ(readFile(out + "/before.txt"), "before");
        EXPECT_EQ(readFile(out + "/after.txt"), "after");
        if (c.entry.name.back() == '/')
            EXPECT_TRUE(std::filesystem::is_directory(out + "/" + c.entry.name));
        else
            EXPECT_TRUE(readFile(out + "/" + c.entry.name) == c.entry.data);
        EXPECT_EQ(session.files_done, c.entry.name.back() == '/' ? 2u : 3u);
    }
}

// Stored data without sizes is delimited by the central directory when the
// end record is known, whether the offsets count from the file's start or
// from the archive's own (an archive put behind the program as it was).
TEST_F(EngineStreamed, StoredDataTakesItsSizesFromTheCentralDirectory) {
    std::string stub = "MZ" + varied(3000, 2);
    std::vector<ZipEntry> entries = {streamedEntry("one.txt", "stored, streamed", 0), {"two.txt", "plain"},
                                     streamedEntry("three.bin", varied(5000, 3), 0)};
    std::string zip = makeZip(entries);
    for (bool shifted : {false, true}) {
        SCOPED_TRACE(shifted ? "offsets from the archive's start" : "file offsets");
        std::filesystem::remove_all(out);
        ui.clearCalls();
        std::string file = shifted ? stub + zip : zip;
        sfx_config.eocd_offset = endRecordAt(file);
        EXPECT_EQ(runOn(file, shifted ? (uint32_t)stub.size() : 0), 0) << ui.transcript();
        for (const auto& e : entries) EXPECT_TRUE(readFile(out + "/" + e.name) == e.data) << e.name;
    }
}

// What fails, how it is reported, and what is left; and, beside them, the
// descriptors that must not fail an entry.
TEST_F(EngineStreamed, FailureTable) {
    std::string text = varied(3000, 4);
    ZipEntry wrong_crc = streamedEntry("crc.txt", text);
    wrong_crc.crc = 0x12345678;  // the descriptor's CRC (the local one stays 0)
    ZipEntry wrong_csize = streamedEntry("csize.txt", text);
    ZipEntry wrong_usize = streamedEntry("usize.txt", text);
    ZipEntry damaged = streamedEntry("damaged.txt", "x");
    damaged.payload = std::string("\x07\xFF\xFF", 3) + le32(0) + le32(3) + le32(1);  // block type 3
    ZipEntry secret = streamedEntry("secret.txt", text);
    secret.password = "pw";

    auto descriptorOf = [](const ZipEntry& e, uint32_t csize, uint32_t usize) {
        return signature(7, 8) + le32(crcOf(e.data)) + le32(csize) + le32(usize);
    };
    // The writer puts the true values in the descriptor; these replace them.
    std::string good_stream = deflateRaw(text);
    auto withDescriptor = [&](ZipEntry e, const std::string& descriptor) {
        e.flags = 8;
        e.streamed = false;
        e.crc = 0;
        e.compressed_size = 0;
        e.payload = good_stream + descriptor;
        e.flags |= 8;
        return e;
    };
    ZipWriter cut;
    cut.add(withDescriptor(wrong_csize, ""));
    std::string cut_short = cut.bytes().substr(0, cut.bytes().size() - 16) + signature(7, 8) + le32(crcOf(text));

    // Bit 3 with the CRC and sizes in the local header too: what the header
    // holds stands, and a descriptor that says otherwise changes nothing.
    auto completeHeader = [](const std::string& name, const std::string& data, uint16_t method,
                             const std::string& descriptor) {
        ZipEntry e{name, data, method};
        e.flags = 8;
        e.descriptor = descriptor;
        return e;
    };
    std::string lying_crc = signature(7, 8) + le32(0xDEADBEEF) + le32(3) + le32(3);
    std::string lying_sizes = le32(crcOf("abc")) + le32(99) + le32(77);
    // A Deflate entry with no data at all: its descriptor straight after the
    // name, signed or not (no Deflate stream starts like either).
    auto noData = [](const std::string& name, bool signed_descriptor) {
        ZipEntry e = streamedEntry(name, "", 8);
        e.payload = "";
        e.compressed_size = 0;
        e.descriptor_signature = signed_descriptor;
        return e;
    };
    ZipEntry after{"after.txt", "after"};

    struct Row {
        const char* name;
        std::string bytes;
        std::string want;  // the one fatal text; empty: the run completes
        std::vector<std::string> left;
        uint32_t eocd = 0;
    } rows[] = {
        {"complete header, stored, the descriptor's CRC differs",
         makeZip({completeHeader("s.txt", "abc", 0, lying_crc), after}), "", {"after.txt", "s.txt"}},
        {"complete header, Deflate, the descriptor's CRC differs",
         makeZip({completeHeader("d.txt", "abc", 8, lying_crc), after}), "", {"after.txt", "d.txt"}},
        {"complete header, stored, the descriptor's sizes differ",
         makeZip({completeHeader("s.txt", "abc", 0, lying_sizes), after}), "", {"after.txt", "s.txt"}},
        {"complete header, Deflate, the descriptor's sizes differ",
         makeZip({completeHeader("d.txt", "abc", 8, lying_sizes), after}), "", {"after.txt", "d.txt"}},
        {"Deflate, no data, signed descriptor", makeZip({noData("empty.txt", true), after}), "",
         {"after.txt", "empty.txt"}},
        {"Deflate, no data, unsigned descriptor", makeZip({noData("empty.txt", false), after}), "",
         {"after.txt", "empty.txt"}},
        {"Deflate folder, no data", makeZip({noData("dir/", true), noData("dir2/", false), after}), "",
         {"after.txt", "dir/", "dir2/"}},
        {"the descriptor's CRC differs", makeZip({wrong_crc}),
         "ZIP damaged: file " + win(out + "/crc.txt") + ": Bad CRC " + [&] {
             char t[9];
             snprintf(t, sizeof t, "%08x", crcOf(text));
             return std::string(t);
         }() + " (should be 12345678).  Possible cause: file transfer error.",
         {"crc.txt"}},
        {"the descriptor's compressed size differs",
         makeZip({withDescriptor(wrong_csize, descriptorOf(wrong_csize, (uint32_t)good_stream.size() + 1,
                                                            (uint32_t)text.size()))}),
         "ZIP damaged: file " + win(out + "/csize.txt") + ": invalid compressed data or sizes.  Possible cause: "
                                                          "file transfer error.",
         {"csize.txt"}},
        {"the descriptor's uncompressed size differs",
         makeZip({withDescriptor(wrong_usize,
                                 descriptorOf(wrong_usize, (uint32_t)good_stream.size(), (uint32_t)text.size() - 1))}),
         "ZIP damaged: file " + win(out + "/usize.txt") + ": invalid compressed data or sizes.  Possible cause: "
                                                          "file transfer error.",
         {"usize.txt"}},
        {"a damaged stream", makeZip({damaged}),
         "ZIP damaged: file " + win(out + "/damaged.txt") + ": invalid compressed data or sizes.  Possible cause: "
                                                            "file transfer error.",
         {"damaged.txt"}},
        {"the descriptor cut short by the end of the file (11)", cut_short,
         "Error reading " + dir + "/archive.zip.  Possible cause: bad disk or file transfer error. <11>",
         {"csize.txt"}},
        {"stored data without sizes and no end record",
         makeZip({streamedEntry("stored.txt", "data", 0), {"after.txt", "after"}}),
         "Cannot tell where the data of stored.txt ends: its sizes are not in its header - unzip operation "
         "cancelled.",
         {}},
        {"encrypted, no password", makeZip({secret}), "No password specified", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        sfx_config.eocd_offset = row.eocd;
        if (row.want.empty()) {
            EXPECT_EQ(runOn(row.bytes), 0) << ui.transcript();
            for (const std::string& name : row.left)
                if (name == "s.txt" || name == "d.txt") EXPECT_EQ(readFile(out + "/" + name), "abc");
        } else {
            EXPECT_EQ(runOn(row.bytes), ABORT_FATAL);
            EXPECT_EQ(fatalText(), row.want) << ui.transcript();
        }
        EXPECT_EQ(listTree(out), row.left);
        EXPECT_EQ(session.output_file, 0);
    }
}

// An entry that is not extracted is passed over by decoding its stream:
// without the password an encrypted one cannot be, and says so.
TEST_F(EngineStreamed, SkippedEntries) {
    writeFile("out/plain.bin", "old");
    writeFile("out/secret.bin", "old");
    std::string big = varied(9000, 5);
    ZipEntry secret = streamedEntry("secret.bin", big);
    secret.password = "pw";
    ZipEntry unsigned_plain = streamedEntry("plain.bin", big);
    unsigned_plain.descriptor_signature = false;
    std::string zip = makeZip({unsigned_plain, secret, {"after.txt", "after"}});

    ui.setDefault(UiOp::confirmOverwrite, UI_NO);
    char pw[] = "pw";
    session.password = pw;
    EXPECT_EQ(runOn(zip), 0) << ui.transcript();
    EXPECT_EQ(readFile(out + "/plain.bin"), "old");
    EXPECT_EQ(readFile(out + "/secret.bin"), "old");
    EXPECT_EQ(readFile(out + "/after.txt"), "after");

    ui.clearCalls();
    session.password = nullptr;
    EXPECT_EQ(runOn(zip), ABORT_FATAL);
    EXPECT_EQ(fatalText(), "No password specified");
}

// Archives that the usual tools write to a pipe, so that they cannot go back
// to fill in the local headers.
TEST_F(EngineStreamed, ArchivesFromStreamingTools) {
    std::string src = dir + "/src";
    writeFile("src/readme.txt", "Read me.\r\n");
    writeFile("src/empty.dat", "");
    writeFile("src/docs/big.bin", varied(150000, 6));
    writeFile("src/docs/text.txt", std::string(40000, 'z') + "end");
    std::vector<std::string> want = listTree(src);
    std::string zip = dir + "/t.zip";
    struct Tool {
        const char* name;
        std::string command;
    } tools[] = {
        {"zip to a pipe", "cd " + src + " && zip -q -r - . | cat > " + zip},
        {"bsdtar to a pipe", "cd " + src + " && bsdtar --format zip -cf - readme.txt empty.dat docs | cat > " + zip},
        {"python zipfile to a stream",
         "cd " + src + " && python3 -c \"import zipfile,os,sys\n"
                       "class W:\n"
                       "  def __init__(s): s.f=open('" + zip + "','wb')\n"
                       "  def write(s,b): return s.f.write(b)\n"
                       "  def flush(s): s.f.flush()\n"
                       "z=zipfile.ZipFile(W(),'w',zipfile.ZIP_DEFLATED)\n"
                       "for r,ds,fs in sorted(os.walk('.')):\n"
                       "  for f in sorted(fs):\n"
                       "    p=os.path.join(r,f)\n"
                       "    with open(p,'rb') as i, z.open(p[2:],'w') as o: o.write(i.read())\n"
                       "z.close()\""},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        std::filesystem::remove_all(out);
        std::filesystem::remove(zip);
        shell(tool.command);
        std::string bytes = readFile(zip);
        sfx_config.eocd_offset = endRecordAt(bytes);
        ui.clearCalls();
        useArchive(zip);
        EXPECT_EQ(run(), 0) << ui.transcript();
        std::vector<std::string> got = listTree(out);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(readFile(out + "/docs/big.bin") == readFile(src + "/docs/big.bin"));
        EXPECT_EQ(readFile(out + "/docs/text.txt"), readFile(src + "/docs/text.txt"));
        EXPECT_EQ(session.files_done, 4u);
    }
}

}  // namespace
