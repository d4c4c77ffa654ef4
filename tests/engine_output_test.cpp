// Writing entries: the output file, the staging area's cadence of writes,
// progress and abort polls, the CRC check, file times and the overwrite rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <functional>

#include "container/sfx_config.h"
#include "engine/output_stage.h"
#include "engine/progress.h"
#include "engine/unzip.h"
#include "platform/fake/fake_platform.h"
#include "support/engine_fixture.h"
#include "support/inflate_runner.h"
#include "support/zip_writer.h"

namespace {

using EngineOutput = EngineTest;

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 31 + i / 251);
    return s;
}

// A stream whose first match reaches back before the entry's own output:
// once it copied the previous entry's bytes (still in the decoder's window)
// and passed when the CRC was made to fit them. Now the decoder refuses it:
// with that CRC the file fails its CRC check; with the CRC of what came out
// before the refusal (nothing), it is reported as damaged data.
TEST_F(EngineOutput, MatchBeforeTheEntrysOwnOutputIsDamagedData) {
    const std::string secret = "secret text";
    // A fixed block: length 11 (symbol 265), distance 11 (symbol 6, extra 2), end.
    BitWriter w;
    w.bits(1, 1).bits(1, 2).code(265 - 256, 7).bits(0, 1).code(6, 5).bits(2, 2).code(0, 7);
    Bytes stream = w.bytes();
    struct Row {
        const char* name;
        uint32_t crc;
        std::string want;
    } rows[] = {
        {"CRC of the bytes it would copy", crcOf(secret),
         "ZIP damaged: file " + win(out + "/leak.txt") + ": Bad CRC 00000000 (should be " + [&] {
             char t[9];
             snprintf(t, sizeof t, "%08x", crcOf(secret));
             return std::string(t);
         }() + ").  Possible cause: file transfer error."},
        {"CRC of what came out", 0,
         "ZIP damaged: file " + win(out + "/leak.txt") + ": invalid compressed data or sizes.  Possible cause: "
                                                         "file transfer error."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        ZipEntry leak{"leak.txt", secret, 8};
        leak.payload = std::string(stream.begin(), stream.end());
        leak.compressed_size = (uint32_t)stream.size();
        leak.crc = row.crc;
        EXPECT_EQ(runOn(makeZip({{"first.txt", secret, 8}, leak})), ABORT_FATAL);
        EXPECT_EQ(fatalText(), row.want) << ui.transcript();
        EXPECT_EQ(readFile(out + "/leak.txt"), "");
    }
}

// Each row of the extraction failure table: the message, and what remains.
TEST_F(EngineOutput, FailureTable) {
    ZipEntry bad_method{"m.bin", "data"};
    bad_method.method = 12;
    ZipEntry bad_crc{"c.txt", "checked"};
    bad_crc.crc = 0x12345678;
    ZipEntry damaged{"d.bin", pattern(10000), 8};
    damaged.payload = deflateRaw(damaged.data).substr(0, 300) + std::string(200, '\x55');
    damaged.compressed_size = 500;
    std::string big = pattern(5000);

    struct Row {
        const char* name;
        std::vector<ZipEntry> entries;
        std::function<void()> arrange;
        std::function<std::string(const std::string& out)> want;
        std::string file;       // the entry's output file, relative to out
        std::string remains;    // its content afterwards ("<missing>": none)
    };
    std::vector<Row> rows = {
        {"cannot create (28)", {{"a.txt", "text"}}, [] { fake::failNth(fake::CREATE, 1); },
         [](const std::string& o) { return "Can't create output file: " + win(o + "/a.txt"); }, "a.txt",
         "<missing>"},
        {"a folder holds the file's name (28)", {{"taken/", ""}, {"taken", "text"}}, {},
         [](const std::string& o) { return "Can't create output file: " + win(o + "/taken"); }, "taken/x",
         "<missing>"},
        {"a file holds a folder's name (28)", {{"f", "file"}, {"f/inner.txt", "text"}}, {},
         [](const std::string& o) { return "Can't create output file: " + win(o + "/f/inner.txt"); }, "f",
         "file"},
        {"unsupported method (29)", {bad_method}, {},
         [](const std::string&) { return std::string("Unsupported compression method"); }, "m.bin", ""},
        {"bad CRC (30)", {bad_crc}, {},
         [](const std::string& o) {
             return "ZIP damaged: file " + win(o + "/c.txt") + ": Bad CRC " + "ad03ba83" +
                    " (should be 12345678).  Possible cause: file transfer error.";
         },
         "c.txt", "checked"},
        {"write fails (35)", {{"w.bin", big}}, [] { fake::failNth(fake::WRITE, 2); },
         [](const std::string& o) { return "Error writing to " + win(o + "/w.bin") + ".  Possible cause: disk full."; },
         "w.bin", big.substr(0, 2048)},
        {"write comes up short (35)", {{"w.bin", big}}, [] { fake::failNth(fake::WRITE, 3, fake::SHORT); },
         [](const std::string& o) { return "Error writing to " + win(o + "/w.bin") + ".  Possible cause: disk full."; },
         "w.bin", big.substr(0, 4096 + 903)},
        // Every write was taken, but the platform could not put out what it
        // held back: no whole file may be reported.
        {"held-back writes fail (35)", {{"w.bin", big}}, [] { fake::failNth(fake::FINISH, 1); },
         [](const std::string& o) { return "Error writing to " + win(o + "/w.bin") + ".  Possible cause: disk full."; },
         "w.bin", big},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        fake::install();
        if (row.arrange) row.arrange();
        int rc = runOn(makeZip(row.entries));
        fake::uninstall();
        EXPECT_EQ(rc, ABORT_FATAL);
        EXPECT_EQ(fatalText(), row.want(out)) << ui.transcript();
        std::string left = readFile(out + "/" + row.file);
        EXPECT_TRUE(left == row.remains) << left.size() << " bytes left, want " << row.remains.size();
        EXPECT_EQ(session.output_file, 0);
    }

    // A damaged Deflate stream is not reported by the decoder: what it made
    // is written, and the CRC comparison speaks.
    std::filesystem::remove_all(out);
    ui.clearCalls();
    EXPECT_EQ(runOn(makeZip({damaged})), ABORT_FATAL);
    EXPECT_EQ(fatalText().rfind("ZIP damaged: file " + win(out + "/d.bin") + ": Bad CRC ", 0), 0u) << fatalText();
    EXPECT_TRUE(fileExists(out + "/d.bin"));
}

TEST_F(EngineOutput, CrcMismatchLeavesTheWholeFileWithItsTime) {
    ZipEntry e{"c.txt", "checked"};
    e.crc = 0xdeadbeef;
    e.dos_date = (uint16_t)((20 << 9) | (6 << 5) | 15);  // 15 June 2000
    EXPECT_EQ(runOn(makeZip({e})), ABORT_FATAL);
    EXPECT_EQ(readFile(out + "/c.txt"), "checked");
    struct stat st;
    ASSERT_EQ(stat((out + "/c.txt").c_str(), &st), 0);
    struct tm t = {};
    t.tm_year = 100;
    t.tm_mon = 5;
    t.tm_mday = 15;
    t.tm_isdst = -1;
    EXPECT_EQ(st.st_mtime, mktime(&t));
}

TEST_F(EngineOutput, OverwriteQuestion) {
    struct Row {
        const char* name;
        bool overwrite_all;
        int answer;          // to the question; 0 = no question expected
        int rc;
        std::string a_after; // the existing file afterwards
        bool b_extracted;    // the entry after it
    } rows[] = {
        {"overwrite all", true, 0, 0, "new", true},
        {"Yes", false, UI_YES, 0, "new", true},
        {"No", false, UI_NO, 0, "old", true},
        {"Cancel", false, UI_CANCEL, ABORT_CANCEL, "old", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        writeFile("out/a.txt", "old");
        ui.clearCalls();
        session.overwrite_all = row.overwrite_all;
        if (row.answer) ui.answer(UiOp::confirmOverwrite, row.answer);
        EXPECT_EQ(runOn(makeZip({{"a.txt", "new"}, {"b.txt", "b"}})), row.rc);
        EXPECT_EQ(readFile(out + "/a.txt"), row.a_after);
        EXPECT_EQ(fileExists(out + "/b.txt"), row.b_extracted);
        if (row.answer) {
            EXPECT_EQ(ui.texts(UiOp::confirmOverwrite),
                      std::vector<std::string>{"File " + win(out + "/a.txt") + " already exists.  Overwrite file?"});
            EXPECT_EQ(ui.calls[1].buttons, "Yes/No/Cancel");
        } else {
            EXPECT_EQ(ui.count(UiOp::confirmOverwrite), 0u);
        }
        EXPECT_EQ(ui.count(UiOp::reportFatal), 0u);
    }
}

TEST_F(EngineOutput, OverwriteQuestionMovesAVisibleMeterFirst) {
    writeFile("out/z.txt", "old");
    session.meter_visible = true;
    sfx_config.total_size = 100000;
    EXPECT_EQ(runOn(makeZip({{"a.bin", pattern(70000)}, {"z.txt", "new"}})), 0);
    // 34 flushes of a.bin: one meter step at 65536, then the question's own.
    std::vector<std::string> seen;
    for (const auto& c : ui.calls)
        if (c.op == UiOp::setProgress || c.op == UiOp::confirmOverwrite)
            seen.push_back(std::string(uiOpName(c.op)) + " " + std::to_string(c.value));
    EXPECT_EQ(seen, (std::vector<std::string>{"setProgress 65", "setProgress 69", "confirmOverwrite 0"}));
}

TEST_F(EngineOutput, AbortAtThePollLeavesThePartialFile) {
    std::string data = pattern(10000);
    ui.answer(UiOp::pollAbort, 0);
    ui.answer(UiOp::pollAbort, 1);
    EXPECT_EQ(runOn(makeZip({{"first.txt", "done"}, {"part.bin", data}, {"never.txt", "x"}})), ABORT_CANCEL);
    EXPECT_EQ(readFile(out + "/first.txt"), "done");
    // first.txt's one write was polled first; part.bin's first flush is the
    // one that aborts.
    EXPECT_TRUE(readFile(out + "/part.bin") == data.substr(0, 2048));
    EXPECT_FALSE(fileExists(out + "/never.txt"));
    EXPECT_EQ(session.output_file, 0);
    EXPECT_EQ(ui.count(UiOp::reportFatal), 0u);
    EXPECT_EQ(ui.texts(UiOp::pollAbort).back(), "Abort unzip operation?");
}

// Writes go out in 2048-byte chunks; each write is polled, and the meter
// moves once bytes_done has grown by 65536 since its last move. The last
// partial chunk of a file is written and polled but not counted.
TEST_F(EngineOutput, WriteAndProgressCadence) {
    struct Row {
        const char* name;
        std::vector<size_t> sizes;
        uint32_t total_size;
        unsigned writes;               // = abort polls
        uint32_t bytes_done;
        std::vector<long> progress;    // setProgress values
        unsigned status_texts;
    } rows[] = {
        {"empty entry", {0}, 1000, 0, 0, {}, 0},
        {"one chunk exactly", {2048}, 2048, 1, 2048, {}, 1},
        {"one byte more", {2049}, 2049, 2, 2048, {}, 1},
        {"crossing 65536 three times", {200000}, 200000, 98, 198656, {32, 65, 98}, 1},
        {"marks carry across files", {40000, 40000}, 80000, 40, 77824, {81}, 2},
        {"no total size", {70000}, 0, 35, 69632, {0}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        ui.clearCalls();
        sfx_config.total_size = row.total_size;
        std::vector<ZipEntry> entries;
        for (size_t i = 0; i < row.sizes.size(); i++)
            entries.push_back({"f" + std::to_string(i), pattern(row.sizes[i]), (uint16_t)(i % 2 ? 8 : 0)});
        fake::install();
        EXPECT_EQ(runOn(makeZip(entries)), 0) << ui.transcript();
        EXPECT_EQ(fake::calls(fake::WRITE), row.writes);
        fake::uninstall();
        EXPECT_EQ(ui.count(UiOp::pollAbort), row.writes);
        EXPECT_EQ(session.bytes_done, row.bytes_done);
        EXPECT_EQ(ui.values(UiOp::setProgress), row.progress);
        EXPECT_EQ(ui.count(UiOp::showEntryName), row.status_texts);
        EXPECT_EQ(session.files_done, row.sizes.size());
        for (size_t i = 0; i < row.sizes.size(); i++)
            EXPECT_TRUE(readFile(out + "/f" + std::to_string(i)) == pattern(row.sizes[i])) << i;
    }
}

// The percentage is bytes_done * 100 / total_size rounded down, with the
// product beyond 32 bits for archives of more than 42,949,672 bytes, and a
// total past 4 GiB scaled down with the count.
TEST_F(EngineOutput, ProgressPercentage) {
    const uint64_t GiB = 1ull << 30;
    const struct {
        uint64_t done, total;
        uint16_t percent;
    } rows[] = {
        {5 * GiB, 10 * GiB, 50},  {10 * GiB, 10 * GiB, 100}, {10 * GiB - 4, 10 * GiB, 99},
        {4 * GiB, 4 * GiB + 64, 99}, {4 * GiB + 1, 4 * GiB + 1, 100}, {GiB, 1ull << 62, 0},
        {0, 0, 0},           {5, 0, 0},
        {0, 1, 0},           {1, 1, 100},
        {1, 3, 33},          {2, 3, 66},
        {99, 100, 99},       {4294967295u, 4294967295u, 100},
        {42949673, 42949673, 100}, {42949672, 42949673, 99},
        {4294967294u, 4294967295u, 99}, {2147483648u, 4294967295u, 50},
        {300, 100, 300},     {4294967295u, 1, 65535},
    };
    for (const auto& row : rows) {
        session.bytes_done = row.done;
        sfx_config.total_size = row.total;
        EXPECT_EQ(progressPercent(), row.percent) << row.done << " of " << row.total;
    }
}

TEST_F(EngineOutput, StatusTextNamesTheFileWithoutItsFolders) {
    EXPECT_EQ(runOn(makeZip({{"docs/sub/read.me", "x"}, {"top.txt", "y", 8}})), 0);
    EXPECT_EQ(ui.texts(UiOp::showEntryName), (std::vector<std::string>{"Unzipping read.me", "Unzipping top.txt"}));
}

// The DOS fields are made valid field by field, then taken as local time.
TEST_F(EngineOutput, FileTimesFromDosFields) {
    auto dosDate = [](int year, int month, int day) { return (uint16_t)(((year - 1980) << 9) | (month << 5) | day); };
    auto dosTime = [](int h, int m, int s2) { return (uint16_t)((h << 11) | (m << 5) | s2); };
    auto local = [](int year, int month, int day, int h, int m, int s) {
        struct tm t = {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = h;
        t.tm_min = m;
        t.tm_sec = s;
        t.tm_isdst = -1;
        return mktime(&t);
    };
    struct Row {
        const char* name;
        uint16_t date, time;
        time_t want;  // 0: left as the system set it
    } rows[] = {
        {"plain", dosDate(2003, 7, 14), dosTime(13, 45, 21), local(2003, 7, 14, 13, 45, 42)},
        {"winter", dosDate(1999, 12, 31), dosTime(23, 59, 29), local(1999, 12, 31, 23, 59, 58)},
        {"62 seconds", dosDate(2010, 3, 3), dosTime(10, 0, 31), local(2010, 3, 3, 10, 0, 58)},
        {"minute 63, hour 31", dosDate(2010, 3, 3), dosTime(31, 63, 0), local(2010, 3, 3, 23, 59, 0)},
        {"month 0, day 0", (uint16_t)((30 << 9) | 0), dosTime(8, 0, 0), local(2010, 1, 1, 8, 0, 0)},
        {"month 15", (uint16_t)((30 << 9) | (15 << 5) | 9), dosTime(8, 0, 0), local(2010, 12, 9, 8, 0, 0)},
        {"31 April", dosDate(2010, 4, 31), dosTime(8, 0, 0), 0},
        {"last year", dosDate(2107, 12, 31), dosTime(0, 0, 0), local(2107, 12, 31, 0, 0, 0)},
    };
    std::vector<ZipEntry> entries;
    for (const auto& row : rows) {
        ZipEntry e{row.name, "t"};
        e.dos_date = row.date;
        e.dos_time = row.time;
        entries.push_back(e);
    }
    time_t before = time(nullptr);
    ASSERT_EQ(runOn(makeZip(entries)), 0) << ui.transcript();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        struct stat st;
        ASSERT_EQ(stat((out + "/" + row.name).c_str(), &st), 0);
        if (row.want) {
            EXPECT_EQ(st.st_mtime, row.want);
            EXPECT_EQ(st.st_atime, row.want);
        } else {
            EXPECT_GE(st.st_mtime, before);
        }
    }
}

}  // namespace

// The Mark of the Web: where the platform has streams, every written file
// gets the own file's Zone.Identifier stream; a file without one, a platform
// without streams and a volume that refuses them change nothing. (This
// platform's files take the ':' as part of a name, which shows each stream
// as a file of its own.)
TEST_F(EngineTest, MarkOfTheWebGoesWithEveryWrittenFile) {
    const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.invalid/setup.exe\r\n";
    const std::string archive = makeZip({{"a.txt", "a"}, {"sub/b.bin", pattern(70000), 8}, {"empty/", ""}});
    struct Row {
        const char* name;
        bool own_zone;
        bool streams;
        std::function<void()> plan;
        std::vector<std::string> tree;
    } rows[] = {
        {"marked", true, true, [] {},
         {"a.txt", "a.txt:Zone.Identifier", "empty/", "sub/", "sub/b.bin", "sub/b.bin:Zone.Identifier"}},
        {"no mark on the own file", false, true, [] {}, {"a.txt", "empty/", "sub/", "sub/b.bin"}},
        {"a platform without streams", true, false, [] {}, {"a.txt", "empty/", "sub/", "sub/b.bin"}},
        {"a stream refused (the second create)", true, true, [] { fake::failNth(fake::CREATE, 2); },
         {"a.txt", "empty/", "sub/", "sub/b.bin", "sub/b.bin:Zone.Identifier"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(out);
        std::filesystem::remove(dir + "/archive.zip:Zone.Identifier");
        if (row.own_zone) writeFile("archive.zip:Zone.Identifier", zone);
        fake::install();
        platform.streams = row.streams;
        row.plan();
        EXPECT_EQ(runOn(archive), 0) << ui.transcript();
        fake::uninstall();
        EXPECT_EQ(listTree(out), row.tree);
        for (const std::string& item : row.tree)
            if (item.find(':') != std::string::npos) EXPECT_EQ(readFile(out + "/" + item), zone) << item;
        EXPECT_TRUE(readFile(out + "/sub/b.bin") == pattern(70000));
    }
}
