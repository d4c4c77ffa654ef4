// The unzip run and the record walk over whole archives: archives from the
// usual ZIP tools, and hand-made ones for every way a walk can fail.
#include <gtest/gtest.h>

#include <functional>

#include "container/sfx_config.h"
#include "engine/unzip.h"
#include "engine/walk.h"
#include "platform/fake/fake_platform.h"
#include "support/engine_fixture.h"
#include "support/zip_writer.h"

namespace {

using EngineWalk = EngineTest;

// The exact text of the walk's fatal box for a record it does not recognise. fatalText() is
// compared with it character for character, and FolderEntriesWithData uses it too.
const char BAD_HEADER[] = "Invalid ZIP header.  Possible cause: file transfer error.";
const char IO_ERROR[] = "I/O error on file.  Possible cause: file transfer error.";
// Shown for any name over 200 bytes, whether the name is in a local or a central header. The
// 201-byte rows below and NameOf200IsAccepted sit on either side of that limit.
const char NAME_TOO_LONG[] =
    "Zip contains filenames longer than are allowed by\nWindows. Vornak Self-Extractor cannot "
    "process this\nZip file.";

// The 42 bytes after a central directory signature.
std::string centralFixed(uint16_t name_length, uint16_t extra = 0, uint16_t comment = 0) {
    // The 24 zero bytes stand for the fields before the three lengths, and 12 more follow them, so
    // 24 + 6 + 12 = 42. The name, extra and comment lengths are the only values that are not zero.
    return std::string(24, '\0') + le16(name_length) + le16(extra) + le16(comment) + std::string(12, '\0');
}

// The 18 bytes after an end record signature.
std::string endFixed(uint16_t comment = 0) { return std::string(16, '\0') + le16(comment); }

// Every field of this end record is zero and it has no comment: 4 + 18 = 22 bytes.
std::string endRecord() { return signature(5, 6) + endFixed(); }

TEST_F(EngineWalk, ExtractsStoredAndDeflatedEntries) {
    std::string big = varied(70000);
    int rc = runOn(makeZip({{"a.txt", "hello"}, {"sub/b.bin", big, 8}, {"sub/deeper/"}, {"c", ""}}));
    EXPECT_EQ(rc, 0) << ui.transcript();
    EXPECT_EQ(readFile(out + "/a.txt"), "hello");
    EXPECT_EQ(readFile(out + "/sub/b.bin"), big);
    EXPECT_EQ(listTree(out), (std::vector<std::string>{"a.txt", "c", "sub/", "sub/b.bin", "sub/deeper/"}));
    // Folders are not counted: a.txt, sub/b.bin and the empty c make 3, while sub/ and sub/deeper/
    // are created but not counted.
    EXPECT_EQ(session.files_done, 3u);
    EXPECT_FALSE(session.in_progress);
    // Whatever comes between, the first UI call must be setBusy(1) and the last must be
    // setBusy(0).
    ASSERT_GE(ui.calls.size(), 2u);
    EXPECT_EQ(ui.calls.front().op, UiOp::setBusy);
    EXPECT_EQ(ui.calls.front().value, 1);
    EXPECT_EQ(ui.calls.back().op, UiOp::setBusy);
    EXPECT_EQ(ui.calls.back().value, 0);
}

// Archives written by Info-ZIP zip, Python's zipfile and 7z from one source
// tree all come out as that tree.
TEST_F(EngineWalk, ArchivesFromTheUsualTools) {
    std::string src = dir + "/src";
    writeFile("src/readme.txt", "Read me.\r\n");
    writeFile("src/empty.dat", "");
    writeFile("src/docs/big.bin", varied(150000, 3));
    writeFile("src/docs/text.txt", std::string(40000, 'z') + "end");
    writeFile("src/docs/nested/deep/leaf.txt", "leaf");
    // The expected list is taken from the source tree itself, so both sides are listed the same
    // way by listTree.
    std::vector<std::string> want = listTree(src);

    struct Tool {
        const char* name;
        std::string command;  // makes dir/t.zip from src
    };
    std::string zip = dir + "/t.zip";
    std::vector<Tool> tools = {
        {"zip deflate", "cd " + src + " && zip -q -r " + zip + " ."},
        {"zip stored", "cd " + src + " && zip -q -0 -r " + zip + " ."},
        {"7z", "cd " + src + " && 7z a -tzip " + zip + " . >/dev/null"},
        {"python zipfile",
         "cd " + src + " && python3 -c \"import zipfile,os\n"
                       "z=zipfile.ZipFile('" + zip + "','w')\n"
                       "for r,ds,fs in sorted(os.walk('.')):\n"
                       "  for d in sorted(ds): z.write(os.path.join(r,d))\n"
                       "  for f in sorted(fs): z.write(os.path.join(r,f), compress_type=zipfile.ZIP_DEFLATED if f.endswith('bin') else zipfile.ZIP_STORED)\n"
                       "z.close()\""},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.name);
        // Each tool starts with no output folder and no t.zip, because zip and 7z would otherwise
        // add to the archive left by the tool before.
        std::filesystem::remove_all(out);
        std::filesystem::remove(zip);
        shell(tool.command);
        ui.clearCalls();
        useArchive(zip);
        EXPECT_EQ(run(), 0) << ui.transcript();
        EXPECT_EQ(listTree(out), want);
        EXPECT_EQ(readFile(out + "/docs/big.bin"), readFile(src + "/docs/big.bin"));
        EXPECT_EQ(readFile(out + "/docs/text.txt"), readFile(src + "/docs/text.txt"));
        // The five files are readme.txt, empty.dat, big.bin, text.txt and leaf.txt. The three
        // folders are not counted.
        EXPECT_EQ(session.files_done, 5u);
    }
}

TEST_F(EngineWalk, ArchiveBehindAStubIsFoundAtItsOffset) {
    std::string stub = "MZ" + varied(5000, 9);
    // runOn's second argument is where the archive starts in the file: after the 5,002 bytes of
    // the stub.
    EXPECT_EQ(runOn(stub + makeZip({{"inside.txt", "found"}}), (uint32_t)stub.size()), 0) << ui.transcript();
    EXPECT_EQ(readFile(out + "/inside.txt"), "found");
}

TEST_F(EngineWalk, EmptyArchivesComplete) {
    // This archive has no local header at all. The walk must pass over the 3-byte name "abc" by
    // its length and then stop at the end record.
    ZipWriter central_first;  // a central directory header, then the end record
    central_first.raw(signature(1, 2) + centralFixed(3) + "abc");
    central_first.raw(endRecord());
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"end record only", endRecord()},
        {"end record with comment", signature(5, 6) + endFixed(7) + "comment"},
        {"central header first", central_first.bytes()},
        {"PK00 marker first", signature(0x30, 0x30) + endRecord()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clearCalls();
        EXPECT_EQ(runOn(c.bytes), 0) << ui.transcript();
        EXPECT_EQ(session.files_done, 0u);
        EXPECT_EQ(ui.count(UiOp::reportFatal), 0u);
        // With no entry to extract, the output folder is never created.
        EXPECT_FALSE(fileExists(out));
    }
}

TEST_F(EngineWalk, BytesAfterTheEndRecordAreNeverRead) {
    std::string zip = makeZip({{"a", "1"}});
    // The walk stops at the end record, so what follows it is never read, even bytes that are no
    // record at all.
    EXPECT_EQ(runOn(zip + "garbage that is no record at all"), 0) << ui.transcript();
    EXPECT_EQ(readFile(out + "/a"), "1");
}

// Each row of the walk's failure table: the one message shown, the abort code,
// and what is left on disk.
TEST_F(EngineWalk, FailureTable) {
    std::string good = signature(3, 4);
    {
        // This holds first.txt's local record and no end record: the row that gives good alone
        // fails with code 9. So each row can append the record it tests after it.
        ZipWriter w;
        w.add({"first.txt", "first"});
        good = w.bytes();
    }
    // The header claims 5,000 compressed bytes for 10 bytes of data, so reading runs out with code
    // 2. data.txt is left behind, but empty.
    ZipEntry lying_size{"data.txt", "0123456789"};
    lying_size.compressed_size = 5000;
    // One byte past the 200 that NameOf200IsAccepted shows are allowed.
    std::string long_name(201, 'n');

    struct Row {
        const char* name;
        std::string bytes;
        std::function<std::string(EngineWalk*)> want;  // the text of the one fatal box
        std::vector<std::string> left;                 // the unzip folder afterwards
        std::function<void()> arrange = {};
        std::function<void()> also = {};  // further checks of what is left
    };
    // want is a function of the fixture because readErrorText is a fixture member. The number in
    // brackets in each row's name is the code of the failure that row provokes.
    auto readErr = [](int code) { return [code](EngineWalk* t) { return t->readErrorText(code); }; };
    auto text = [](std::string s) { return [s](EngineWalk*) { return s; }; };
    // In "name shorter than its length", the hand-built 30-byte local header declares a 50-byte
    // name but only 3 bytes follow. The seek row's arrange makes the first seek short, so the run
    // fails before any entry and leaves nothing.
    std::vector<Row> rows = {
        {"signature short (9)", good + "PK", readErr(9), {"first.txt"}},
        {"archive ends before the end record (9)", good, readErr(9), {"first.txt"}},
        {"local header short (4)", good + signature(3, 4) + std::string(10, 'h'), readErr(4), {"first.txt"}},
        {"name shorter than its length (1)",
         signature(3, 4) + le16(20) + le16(0) + le16(0) + le32(0) + le32(0) + le32(0) + le32(0) + le16(50) +
             le16(0) + "abc",
         readErr(1), {}},
        {"entry data short (2)", makeZip({lying_size}), readErr(2), {"data.txt"}, {},
         [this] { EXPECT_EQ(readFile(out + "/data.txt"), ""); }},
        {"central header short (6)", good + signature(1, 2) + std::string(41, 'c'), readErr(6), {"first.txt"}},
        {"central name short (1)", good + signature(1, 2) + centralFixed(9) + "abc", readErr(1), {"first.txt"}},
        {"end record short (7)", good + signature(5, 6) + std::string(17, 'e'), readErr(7), {"first.txt"}},
        {"local name of 201 (50)", makeZip({{long_name, "x"}}), text(NAME_TOO_LONG), {}},
        {"central name of 201 (50)", good + signature(1, 2) + centralFixed(201) + long_name + endRecord(),
         text(NAME_TOO_LONG), {"first.txt"}},
        {"unknown signature (31)", good + "JUNK" + endRecord(), text(BAD_HEADER), {"first.txt"}},
        {"spanning marker in a single file (31)", signature(7, 8) + good + endRecord(), text(BAD_HEADER), {}},
        {"data descriptor marker where a record is expected (31)", good + signature(7, 8) + endRecord(),
         text(BAD_HEADER), {"first.txt"}},
        {"seek to the archive misses (37)", good + endRecord(), text(IO_ERROR), {},
         [] { fake::failNth(fake::SEEK, 1, fake::SHORT); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        // The fake platform goes in before arrange so that failNth counts from this run. It is
        // removed straight after, so the checks use the real file system.
        fake::install();
        if (row.arrange) row.arrange();
        int rc = runOn(row.bytes);
        fake::uninstall();
        EXPECT_EQ(rc, ABORT_FATAL);
        EXPECT_EQ(fatalText(), row.want(this)) << ui.transcript();
        EXPECT_EQ(ui.count(UiOp::reportFatal), 1u);
        // Entries extracted before the failure stay on disk. The fatal path leaves no output file
        // open, and setBusy is still the last UI call.
        EXPECT_EQ(listTree(out), row.left);
        EXPECT_EQ(session.output_file, 0);
        EXPECT_FALSE(session.in_progress);
        EXPECT_EQ(ui.calls.back().op, UiOp::setBusy);
        if (row.also) row.also();
    }
}

// 200 bytes is the longest name that passes.
TEST_F(EngineWalk, NameOf200IsAccepted) {
    std::string name(200, 'n');
    EXPECT_EQ(runOn(makeZip({{name, "long"}})), 0) << ui.transcript();
    EXPECT_EQ(readFile(out + "/" + name), "long");
}

// A descriptor follows the data of extracted, skipped and folder entries
// alike; the walk passes over its 16 bytes each time.
TEST_F(EngineWalk, DataDescriptorsArePassedOver) {
    // An old file whose overwrite is refused, so the entry it matches is passed over rather than
    // written.
    writeFile("out/skipped.txt", "keep me");
    ZipEntry folder{"folder/"};
    folder.flags = 8;
    ZipEntry skipped{"skipped.txt", "new content"};
    skipped.flags = 8;
    ZipEntry extracted{"folder/x.txt", varied(3000), 8};
    extracted.flags = 8;
    ZipEntry last{"last.txt", "last"};
    last.flags = 8;
    // Answering no to overwriting keeps "keep me" in skipped.txt. The walk must still pass over
    // that entry's data and its descriptor.
    ui.answer(UiOp::confirmOverwrite, UI_NO);
    EXPECT_EQ(runOn(makeZip({folder, skipped, extracted, last})), 0) << ui.transcript();
    EXPECT_EQ(readFile(out + "/skipped.txt"), "keep me");
    EXPECT_EQ(readFile(out + "/folder/x.txt"), extracted.data);
    EXPECT_EQ(readFile(out + "/last.txt"), "last");
    // Only folder/x.txt and last.txt count. The skipped file and the folder do not.
    EXPECT_EQ(session.files_done, 2u);
}

// A folder entry with an uncompressed size keeps its data in the stream: the
// walk reads its next signature from that data. With uncompressed size 0 its
// compressed bytes are passed over.
TEST_F(EngineWalk, FolderEntriesWithData) {
    // The uncompressed size defaults to the 8 data bytes. Those bytes stay in the stream and are
    // read as the next signature, which gives BAD_HEADER with only kept/ created.
    ZipEntry kept{"kept/", "abcdefgh"};
    ZipEntry skipped{"skipped/", "abcdefgh"};
    // With uncompressed size 0, the 8 compressed bytes are passed over and after.txt follows
    // normally.
    skipped.uncompressed_size = 0;
    ZipEntry holds_record{"records/", "x"};
    // The walk reads these 22 bytes as the archive's end record and stops there with 0, so
    // never.txt is never extracted.
    holds_record.payload = endRecord();  // its data happens to be an end record
    holds_record.compressed_size = (uint32_t)endRecord().size();

    EXPECT_EQ(runOn(makeZip({kept, {"after.txt", "after"}})), ABORT_FATAL);
    EXPECT_EQ(fatalText(), BAD_HEADER);
    EXPECT_EQ(listTree(out), (std::vector<std::string>{"kept/"}));

    std::filesystem::remove_all(out);
    ui.clearCalls();
    EXPECT_EQ(runOn(makeZip({skipped, {"after.txt", "after"}})), 0) << ui.transcript();
    EXPECT_EQ(listTree(out), (std::vector<std::string>{"after.txt", "skipped/"}));

    std::filesystem::remove_all(out);
    ui.clearCalls();
    EXPECT_EQ(runOn(makeZip({holds_record, {"never.txt", "x"}})), 0) << ui.transcript();
    EXPECT_EQ(listTree(out), (std::vector<std::string>{"records/"}));
}

TEST_F(EngineWalk, EntryEncryptedFollowsTheLastLocalHeader) {
    ZipEntry secret{"s.txt", "secret"};
    secret.password = "pw";
    char pw[] = "pw";
    session.password = pw;
    EXPECT_EQ(runOn(makeZip({secret, {"plain.txt", "plain"}})), 0) << ui.transcript();
    // The flag follows the last local header read: a plain entry last leaves it false, and an
    // encrypted one last leaves it true.
    EXPECT_FALSE(session.entry_encrypted);
    std::filesystem::remove_all(out);
    EXPECT_EQ(runOn(makeZip({{"plain.txt", "plain"}, secret})), 0) << ui.transcript();
    EXPECT_TRUE(session.entry_encrypted);
}

// A second run over the same open file repositions it; runs keep the counts
// they left.
TEST_F(EngineWalk, SecondRunRepositionsTheArchive) {
    // With overwrite_all set, the second run replaces the files without asking.
    session.overwrite_all = true;
    EXPECT_EQ(runOn(makeZip({{"a", "1"}, {"b", "2"}})), 0);
    // run() reuses the file runOn opened. After the second run files_done reads 2, not 4, so the
    // two runs do not add up.
    EXPECT_EQ(run(), 0) << ui.transcript();
    EXPECT_EQ(session.files_done, 2u);
    EXPECT_EQ(readFile(out + "/b"), "2");
}

}  // namespace
