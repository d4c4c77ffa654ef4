// ZIP64 as the walk meets it: the local header's ZIP64 field, data
// descriptors with 8-byte sizes, the ZIP64 end record and its locator with
// the central directory's ZIP64 fields (for streamed stored data), the
// configuration's 64-bit values, and what passes 4 GiB on the way out.
#include <gtest/gtest.h>

#include <filesystem>

#include "container/sfx_config.h"
#include "engine/integrity.h"
#include "engine/unzip.h"
#include "platform/fake/fake_platform.h"
#include "support/engine_fixture.h"
#include "support/zip_writer.h"

namespace {

using EngineZip64 = EngineTest;

const uint32_t ONES = 0xFFFFFFFFu;

std::string le64(uint64_t v) { return le32((uint32_t)v) + le32((uint32_t)(v >> 32)); }

// A ZIP64 extra field holding the values given, in order.
std::string zip64Field(std::initializer_list<uint64_t> values) {
    std::string data;
    for (uint64_t v : values) data += le64(v);
    return le16(0x0001) + le16((uint16_t)data.size()) + data;
}

// The local field gives a size only where the header holds all ones; a
// 16-byte field has both sizes in their places whichever overflowed, an
// 8-byte one only the size that did.
TEST_F(EngineZip64, LocalFieldGivesTheSizesThatOverflowed) {
    std::string text = varied(3000, 1);
    uint32_t deflated = (uint32_t)deflateRaw(text).size();
    auto entry = [&](uint16_t method, std::optional<uint32_t> csize, std::optional<uint32_t> usize,
                     const std::string& extra) {
        ZipEntry e{"big.bin", text, method};
        e.compressed_size = csize;
        e.uncompressed_size = usize;
        e.extra = extra;
        return e;
    };
    struct Row {
        const char* name;
        ZipEntry entry;
    } rows[] = {
        {"stored, both all ones", entry(0, ONES, ONES, zip64Field({3000, 3000}))},
        {"Deflate, both all ones", entry(8, ONES, ONES, zip64Field({3000, deflated}))},
        {"only the compressed size all ones, both in the field",
         entry(8, ONES, std::nullopt, zip64Field({3000, deflated}))},
        {"only the compressed size all ones, it alone in the field",
         entry(8, ONES, std::nullopt, zip64Field({deflated}))},
        {"after another field", entry(8, ONES, ONES, le16(0x5455) + le16(5) + std::string("\x01\0\0\0\0", 5) +
                                                         zip64Field({3000, deflated}))},
        {"a field of zeros beside real sizes", entry(8, std::nullopt, std::nullopt, zip64Field({0, 0}))},
        {"a field that disagrees beside real sizes", entry(8, std::nullopt, std::nullopt, zip64Field({7, 9}))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        EXPECT_EQ(runOn(makeZip({row.entry, {"after.txt", "after"}})), 0) << ui.transcript();
        EXPECT_TRUE(readFile(out + "/big.bin") == text);
        EXPECT_EQ(readFile(out + "/after.txt"), "after");
    }
}

// A streamed entry's descriptor in each form, with and without a ZIP64
// field: what follows tells the form, also for a size whose first bytes
// look like a record's "PK".
TEST_F(EngineZip64, DescriptorFormsToldByWhatFollows) {
    std::string text = varied(5000, 2);
    std::string pk_sized = varied(0x4B50, 3);  // 19,280 bytes: its size starts 50 4B
    auto streamed = [](const std::string& data, bool wide, bool signed_descriptor, const std::string& extra) {
        ZipEntry e{"s.bin", data, 8};
        e.streamed = true;
        e.extra = extra;
        uint64_t csize = deflateRaw(data).size();
        std::string sizes = wide ? le64(csize) + le64(data.size()) : le32((uint32_t)csize) + le32((uint32_t)data.size());
        e.descriptor = (signed_descriptor ? signature(7, 8) : "") + le32(crcOf(data)) + sizes;
        return e;
    };
    std::string field = zip64Field({0, 0});
    struct Row {
        const char* name;
        ZipEntry entry;
    } rows[] = {
        {"24 bytes after a ZIP64 entry", streamed(text, true, true, field)},
        {"20 bytes after a ZIP64 entry", streamed(text, true, false, field)},
        {"16 bytes despite the ZIP64 field", streamed(text, false, true, field)},
        {"12 bytes despite the ZIP64 field", streamed(text, false, false, field)},
        {"24 bytes without a ZIP64 field", streamed(text, true, true, "")},
        {"16 bytes, plain", streamed(text, false, true, "")},
        {"24 bytes, the size starting like a record", streamed(pk_sized, true, true, field)},
        {"20 bytes, the size starting like a record", streamed(pk_sized, true, false, field)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        EXPECT_EQ(runOn(makeZip({{"before.txt", "before"}, row.entry, {"after.txt", "after"}})), 0)
            << ui.transcript();
        EXPECT_TRUE(readFile(out + "/s.bin") == row.entry.data);
        EXPECT_EQ(readFile(out + "/after.txt"), "after");
        EXPECT_EQ(session.files_done, 3u);
    }
}

// Streamed stored entries take their sizes from a ZIP64 central directory:
// its fields in each header's ZIP64 field (after another one), its place in
// the ZIP64 end record before the locator; also with the records added where
// the classic fields would do, and for an archive behind other bytes.
TEST_F(EngineZip64, StoredDataTakesItsSizesFromZip64Records) {
    struct Entry {
        std::string name, data;
        bool streamed;
    };
    std::vector<Entry> entries = {{"one.txt", "stored, streamed", true},
                                  {"two.txt", "plain", false},
                                  {"three.bin", varied(5000, 4), true}};
    auto archive = [&](bool all_ones, const std::string& before) {
        ZipWriter w;
        w.raw(before);
        std::string central;
        for (const Entry& e : entries) {
            uint64_t offset = w.bytes().size() - before.size();
            ZipEntry z{e.name, e.data, 0};
            z.streamed = e.streamed;
            w.add(z);
            uint32_t crc = crcOf(e.data), size = (uint32_t)e.data.size();
            std::string extra = le16(0x5455) + le16(5) + std::string("\x01\0\0\0\0", 5);
            if (all_ones) extra += zip64Field({size, size, offset});
            uint32_t shown = all_ones ? ONES : size;
            central += signature(1, 2) + le16(45) + le16(45) + le16(e.streamed ? 8 : 0) + le16(0) + le16(0) +
                       le16(33) + le32(crc) + le32(shown) + le32(shown) + le16((uint16_t)e.name.size()) +
                       le16((uint16_t)extra.size()) + le16(0) + le16(0) + le16(0) + le32(0) +
                       le32(all_ones ? ONES : (uint32_t)offset) + e.name + extra;
        }
        uint64_t central_at = w.bytes().size() - before.size();
        w.raw(central);
        uint64_t zip64_end_at = w.bytes().size() - before.size();
        w.raw(signature(6, 6) + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) + le64(entries.size()) +
              le64(entries.size()) + le64(central.size()) + le64(central_at));
        w.raw(signature(6, 7) + le32(0) + le64(zip64_end_at) + le32(1));
        uint16_t count = all_ones ? 0xFFFF : (uint16_t)entries.size();
        w.raw(signature(5, 6) + le16(0) + le16(0) + le16(count) + le16(count) +
              le32(all_ones ? ONES : (uint32_t)central.size()) + le32(all_ones ? ONES : (uint32_t)central_at) + le16(0));
        return w.bytes();
    };
    struct Row {
        const char* name;
        bool all_ones;
        std::string before;
    } rows[] = {
        {"every value in the ZIP64 records", true, ""},
        {"ZIP64 records beside classic values", false, ""},
        {"behind other bytes, offsets from the archive's start", true, "MZ" + varied(3000, 5)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        std::string file = archive(row.all_ones, row.before);
        sfx_config.eocd_offset = file.rfind(signature(5, 6));
        EXPECT_EQ(runOn(file, (uint32_t)row.before.size()), 0) << ui.transcript();
        for (const Entry& e : entries) EXPECT_TRUE(readFile(out + "/" + e.name) == e.data) << e.name;
    }
}

// A size from the file that a seek would take backwards is a broken header,
// not a walk round in circles: this one, taken as a step back, is the local
// header's own length (30 bytes, the name, the 20-byte field).
TEST_F(EngineZip64, SizePastWhatAPositionHoldsIsABrokenHeader) {
    ZipEntry folder{"d/", ""};
    folder.compressed_size = ONES;
    folder.extra = zip64Field({0, (uint64_t)0 - 52});
    folder.payload = "";
    EXPECT_EQ(runOn(makeZip({folder, {"after.txt", "after"}})), ABORT_FATAL);
    EXPECT_EQ(fatalText(), "Invalid ZIP header.  Possible cause: file transfer error.");
}

// The header block's ZIP64 record replaces the end record's offset and the
// total of the configuration record.
TEST_F(EngineZip64, HeaderBlockRecordGivesTheWideValues) {
    std::string block = std::string("C:\\out\0\0\0\0info\0", 15) + (char)SFX_EXT_ZIP64 + le16(16) +
                        le64(0x123456789Aull) + le64(0x2000000005ull);
    std::string file = std::string(64, 'x') + block;
    useArchive(writeFile("sfx.bin", file));
    char caption[CAPTION_BUFFER_SIZE] = {}, info[INFO_BUFFER_SIZE] = {};
    sfx_strings.caption = caption;
    sfx_strings.info_text = info;
    sfx_config.header_offset = 64;
    sfx_config.archive_offset = (uint32_t)file.size();
    sfx_config.flags = SFX_EXTENDED;
    sfx_config.eocd_offset = sfx_config.total_size = ONES;
    readHeaderBlock();
    EXPECT_EQ(sfx_config.eocd_offset, 0x123456789Aull);
    EXPECT_EQ(sfx_config.total_size, 0x2000000005ull);
    EXPECT_STREQ(info, "info");
    platform.release(sfx_strings.header_block);
    sfx_strings = SfxStrings();
}

// A Deflate stream of n zero bytes (n - 1 a multiple of 258): a literal,
// then matches of 258 at distance 1, in one block of the fixed codes.
std::string zeroStream(uint64_t n) {
    std::string out;
    uint64_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t value, int length) {
        bits |= (uint64_t)value << count;
        count += length;
        while (count >= 8) {
            out += (char)(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    // Huffman codes go out from their first bit.
    auto code = [&](uint32_t value, int length) {
        uint32_t reversed = 0;
        for (int i = 0; i < length; i++) reversed |= ((value >> i) & 1) << (length - 1 - i);
        put(reversed, length);
    };
    put(1, 1);                     // the last block
    put(1, 2);                     // fixed codes
    code(0x30, 8);                 // literal 0
    for (uint64_t i = 0; i < (n - 1) / 258; i++) {
        code(0xC5, 8);             // length 258 (code 285)
        code(0, 5);                // distance 1
    }
    code(0, 7);                    // end of block
    put(0, 7);
    return out;
}

// Only what the walk asks of the front end, kept quiet: a run of millions of
// writes polls millions of times.
struct QuietUi : UnzipUi {
    std::string fatal;
    uint16_t percent = 0;
    void reportFatal(const char* text) override { fatal = text; }
    int confirmOverwrite(const char*) override { return UI_YES; }
    bool confirmDiskChange(uint16_t, const char*) override { return false; }
    int retryDiskLabel(uint16_t) override { return UI_ABORT; }
    bool pollAbort() override { return false; }
    void setProgress(uint16_t value) override { percent = value; }
    void showEntryName(const char*) override {}
    void setBusy(bool) override {}
};

// A write that fails once the file passes 4 GiB - 1 says what FAT holds;
// the counts that tell are 64-bit, so the file got there whole, and the meter
// stood at 99%.
TEST_F(EngineZip64, WriteFailingPastFourGiBNamesTheLimit) {
    const uint64_t n = 1 + 258ull * 16647200;  // 4,294,977,601 bytes
    static uint64_t written;
    written = 0;
    std::string stream = zeroStream(n);
    ZipEntry big{"zeros.bin", "", 8};
    big.payload = stream;
    big.compressed_size = ONES;
    big.uncompressed_size = ONES;
    big.crc = 0;
    big.extra = zip64Field({n, stream.size()});
    sfx_config.total_size = n;
    QuietUi quiet;
    unzip_ui = &quiet;
    PlatformApi saved = platform;
    // A volume whose files stop at 4 GiB - 1, as FAT's do; nothing goes to disk.
    platform.write = [](PlatFile, const void*, uint32_t count) -> int32_t {
        if (written + count > 0xFFFFFFFFull) return -1;
        written += count;
        return (int32_t)count;
    };
    int result = runOn(makeZip({big}));
    platform = saved;
    unzip_ui = &ui;
    EXPECT_EQ(result, ABORT_FATAL);
    EXPECT_EQ(written, 0xFFFFF800ull);  // whole 2,048-byte writes up to the limit
    EXPECT_EQ(quiet.percent, 99);
    EXPECT_EQ(quiet.fatal, "Error writing to " + win(out + "/zeros.bin") +
                               ".  A file on this drive cannot reach 4 GB (FAT), or the disk is full.");
}

}  // namespace
