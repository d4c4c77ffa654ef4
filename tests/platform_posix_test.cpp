// The POSIX stand-in for the Windows calls: drive map, volume labels, names
// matched without regard to case, and DOS times in the host's time zone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

class PosixPlatform : public ::testing::Test {
public:
    void SetUp() override {
        char templ[] = "/tmp/vsfx-posix-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    void TearDown() override {
        for (const char* v : {"VSFX_DRIVE_A", "VSFX_DRIVE_D"}) unsetenv(v);
        fs::remove_all(dir);
    }
    void put(const std::string& rel, const std::string& text) {
        fs::create_directories(fs::path(dir + "/" + rel).parent_path());
        std::ofstream(dir + "/" + rel, std::ios::binary) << text;
    }
    std::string get(const std::string& rel) {
        std::ifstream in(dir + "/" + rel, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return in ? s.str() : "<missing>";
    }
    // Reads a whole file through the seam.
    std::string readThrough(const char* path) {
        PlatFile f = platform.openRead(path, PLAT_OPEN_DENY_WRITE);
        if (!f) return "<cannot open>";
        char buf[256];
        int32_t n = platform.read(f, buf, sizeof buf);
        platform.close(f);
        return std::string(buf, n > 0 ? n : 0);
    }
    std::string dir;
};

TEST_F(PosixPlatform, DriveMapAndNamesWithoutCase) {
    put("a/Sub/Inner/file.TXT", "deep");
    put("a/exact.txt", "lower");
    put("a/EXACT.txt", "upper");
    setenv("VSFX_DRIVE_A", (dir + "/a").c_str(), 1);
    struct {
        const char* path;
        const char* want;
    } cases[] = {
        {"A:\\Sub\\Inner\\file.TXT", "deep"},
        {"a:/sub/inner/FILE.txt", "deep"},
        {"A:\\SUB/inner\\File.Txt", "deep"},
        {"A:\\exact.txt", "lower"},  // an exact match wins
        {"A:\\EXACT.txt", "upper"},
        {"A:\\missing.txt", "<cannot open>"},
        {"B:\\Sub\\Inner\\file.TXT", "<cannot open>"},  // no such drive
    };
    for (const auto& c : cases) EXPECT_EQ(readThrough(c.path), c.want) << c.path;

    // Creation goes into the folder found without case and replaces a file
    // of the same name in another case.
    PlatFile f = platform.create("A:\\SUB\\new.txt");
    ASSERT_NE(f, 0);
    EXPECT_EQ(platform.write(f, "n", 1), 1);
    platform.close(f);
    EXPECT_EQ(get("a/Sub/new.txt"), "n");
    f = platform.create("A:\\sub\\inner\\FILE.TXT");
    ASSERT_NE(f, 0);
    platform.close(f);
    EXPECT_EQ(get("a/Sub/Inner/file.TXT"), "");
    EXPECT_FALSE(fs::exists(dir + "/a/Sub/Inner/FILE.TXT"));

    EXPECT_TRUE(platform.createFolder("A:\\SUB\\made"));
    EXPECT_TRUE(fs::is_directory(dir + "/a/Sub/made"));
    EXPECT_FALSE(platform.createFolder("A:\\SUB\\made"));
}

TEST_F(PosixPlatform, FindFileReportsTheNameOnDisk) {
    put("d/Folder/Long Name.Text", "x");
    setenv("VSFX_DRIVE_D", (dir + "/d").c_str(), 1);
    bool is_folder = true;
    char name[261] = "junk";
    EXPECT_TRUE(platform.findFile("D:\\folder\\LONG NAME.TEXT", &is_folder, name));
    EXPECT_FALSE(is_folder);
    EXPECT_STREQ(name, "Long Name.Text");
    EXPECT_TRUE(platform.findFile("d:/FOLDER", &is_folder, name));
    EXPECT_TRUE(is_folder);
    EXPECT_STREQ(name, "Folder");
    EXPECT_TRUE(platform.findFile((dir + "/d/Folder").c_str(), nullptr, nullptr));
    EXPECT_FALSE(platform.findFile("D:\\nothing", nullptr, nullptr));
    EXPECT_FALSE(platform.findFile("", nullptr, nullptr));
}

TEST_F(PosixPlatform, RelativePathsFollowTheCurrentFolder) {
    put("cwd/Sub/f.txt", "rel");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir((dir + "/cwd").c_str()), 0);
    std::string got = readThrough("sub\\F.TXT");
    bool made = platform.createFolder("SUB\\new");
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(got, "rel");
    EXPECT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(dir + "/cwd/Sub/new"));
}

TEST_F(PosixPlatform, DriveTypesAndLabels) {
    fs::create_directories(dir + "/a");
    fs::create_directories(dir + "/d");
    setenv("VSFX_DRIVE_A", (dir + "/a").c_str(), 1);
    setenv("VSFX_DRIVE_D", (dir + "/d").c_str(), 1);
    EXPECT_EQ(platform.driveType("A:\\"), (unsigned)PLAT_DRIVE_REMOVABLE);
    EXPECT_EQ(platform.driveType("d:\\"), (unsigned)PLAT_DRIVE_FIXED);
    EXPECT_EQ(platform.driveType("Q:\\"), (unsigned)PLAT_DRIVE_NO_ROOT);
    setenv("VSFX_DRIVE_D", (dir + "/gone").c_str(), 1);
    EXPECT_EQ(platform.driveType("D:\\"), (unsigned)PLAT_DRIVE_NO_ROOT);

    char label[32];
    EXPECT_TRUE(platform.volumeLabel("A:", label, sizeof label));
    EXPECT_STREQ(label, "") << "no label file: an empty label";
    put("a/.windows-label", "PKBACK# 001\n");
    EXPECT_TRUE(platform.volumeLabel("A:", label, sizeof label));
    EXPECT_STREQ(label, "PKBACK# 001");
    put("a/.windows-label", "A LONG LABEL THAT DOES NOT FIT\r\n");
    char small[8];
    EXPECT_TRUE(platform.volumeLabel("a:", small, sizeof small));
    EXPECT_STREQ(small, "A LONG ");
    EXPECT_FALSE(platform.volumeLabel("Q:", label, sizeof label));
}

// Reads and writes go through buffers below the seam: counts, positions and
// the bytes and times on disk are those of direct calls.
TEST_F(PosixPlatform, BufferedReadsAndWritesKeepCountsAndBytes) {
    std::string data(700000, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7 + i / 509);
    std::string path = dir + "/w.bin";
    PlatFile f = platform.create(path.c_str());
    ASSERT_NE(f, 0);
    // 2048-byte chunks, an odd one, one larger than any buffer, then the rest.
    size_t at = 0;
    for (uint32_t n : {2048u, 2048u, 1u, 2047u, 300000u, 2048u}) {
        EXPECT_EQ(platform.write(f, data.data() + at, n), (int32_t)n);
        at += n;
    }
    while (at < data.size()) {
        uint32_t n = (uint32_t)std::min<size_t>(2048, data.size() - at);
        EXPECT_EQ(platform.write(f, data.data() + at, n), (int32_t)n);
        at += n;
    }
    EXPECT_EQ(platform.write(f, data.data(), 0), 0);
    EXPECT_TRUE(platform.finish(f));
    platform.setFileTime(f, (uint16_t)((23 << 9) | (7 << 5) | 1), (uint16_t)(12 << 11));
    platform.close(f);
    EXPECT_TRUE(get("w.bin") == data);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct tm t = {};
    t.tm_year = 103;
    t.tm_mon = 6;
    t.tm_mday = 1;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    EXPECT_EQ(st.st_mtime, mktime(&t)) << "the time is set after the data";

    // Data left behind at close still reaches the disk.
    f = platform.create((dir + "/small").c_str());
    EXPECT_EQ(platform.write(f, "abc", 3), 3);
    platform.close(f);
    EXPECT_EQ(get("small"), "abc");

    // Reads in chunks, with seeks inside and outside what was read ahead.
    f = platform.openRead(path.c_str(), PLAT_OPEN_DENY_WRITE);
    ASSERT_NE(f, 0);
    std::string got(2048, '\0');
    auto readAt = [&](int64_t pos) {
        EXPECT_EQ(platform.read(f, &got[0], 2048), 2048);
        EXPECT_TRUE(got == data.substr((size_t)pos, 2048)) << pos;
    };
    readAt(0);
    readAt(2048);
    EXPECT_EQ(platform.seek(f, 0, PLAT_SEEK_CUR), 4096);
    EXPECT_EQ(platform.seek(f, -100, PLAT_SEEK_CUR), 3996);
    readAt(3996);
    EXPECT_EQ(platform.seek(f, 500000, PLAT_SEEK_SET), 500000);
    readAt(500000);
    EXPECT_EQ(platform.seek(f, 10, PLAT_SEEK_SET), 10);
    readAt(10);
    EXPECT_EQ(platform.seek(f, -10, PLAT_SEEK_SET), -1);
    EXPECT_EQ(platform.seek(f, 0, PLAT_SEEK_CUR), 2058) << "a failed seek leaves the position";
    EXPECT_EQ(platform.seek(f, -1000, PLAT_SEEK_END), 699000);
    std::string tail(4096, '\0');
    EXPECT_EQ(platform.read(f, &tail[0], 4096), 1000);
    EXPECT_TRUE(tail.substr(0, 1000) == data.substr(699000));
    EXPECT_EQ(platform.read(f, &tail[0], 4096), 0);
    EXPECT_EQ(platform.seek(f, 0, PLAT_SEEK_CUR), 700000);
    EXPECT_EQ(platform.seek(f, 0, PLAT_SEEK_SET), 0);
    std::string all(800000, '\0');
    EXPECT_EQ(platform.read(f, &all[0], 800000), 700000);
    EXPECT_TRUE(all.substr(0, 700000) == data);
    EXPECT_TRUE(platform.finish(f)) << "nothing held back on a file being read";
    platform.close(f);
}

// Names made through the seam are found at once in any case, as are names
// made or removed by others after a folder was listed.
TEST_F(PosixPlatform, FolderListingsFollowChanges) {
    fs::create_directories(dir + "/a/Box");
    setenv("VSFX_DRIVE_A", (dir + "/a").c_str(), 1);
    EXPECT_FALSE(platform.findFile("A:\\box\\ONE.txt", nullptr, nullptr));  // lists Box
    PlatFile f = platform.create("A:\\BOX\\One.txt");
    ASSERT_NE(f, 0);
    platform.close(f);
    char name[261];
    EXPECT_TRUE(platform.findFile("A:\\box\\ONE.TXT", nullptr, name));
    EXPECT_STREQ(name, "One.txt");
    EXPECT_TRUE(platform.createFolder("A:\\box\\Sub"));
    EXPECT_FALSE(platform.createFolder("A:\\BOX\\sub"));
    // The folder's change time tells a listing is stale. Changes within one
    // tick of the file system's clock look alike, so the test moves it on.
    auto later = [&] {
        auto box = dir + "/a/Box";
        fs::last_write_time(box, fs::last_write_time(box) + std::chrono::seconds(1));
    };
    put("a/Box/Two.txt", "2");
    later();
    EXPECT_EQ(readThrough("A:\\BOX\\two.TXT"), "2");
    fs::remove(dir + "/a/Box/Two.txt");
    later();
    EXPECT_EQ(readThrough("A:\\BOX\\two.TXT"), "<cannot open>");
}

// DOS date and time are local time in the host's zone, daylight saving
// included; the result lands in the access and modification times.
TEST_F(PosixPlatform, FileTimesInTheLocalZone) {
    const char* old_tz = getenv("TZ");
    std::string saved_tz = old_tz ? old_tz : "";
    const uint16_t july1 = (23 << 9) | (7 << 5) | 1, noon = 12 << 11;
    struct {
        const char* tz;
        uint16_t date, time;
        time_t want;  // UTC seconds; 0: times left alone
    } cases[] = {
        // 1 July 2003 12:00:00 EDT = 16:00:00 UTC, twice
        {"EST5EDT,M3.2.0,M11.1.0", july1, noon, 1057075200},
        {"EST5EDT,M3.2.0,M11.1.0", july1, noon, 1057075200},
        // the same at once after, in another zone
        {"UTC0", july1, noon, 1057060800},
        // 15 January 2003 12:00:10 EST = 17:00:10 UTC
        {"EST5EDT,M3.2.0,M11.1.0", (uint16_t)((23 << 9) | (1 << 5) | 15), (uint16_t)((12 << 11) | 5), 1042650010},
        // 31 April does not exist, however often asked
        {"EST5EDT,M3.2.0,M11.1.0", (uint16_t)((23 << 9) | (4 << 5) | 31), 0, 0},
        {"EST5EDT,M3.2.0,M11.1.0", (uint16_t)((23 << 9) | (4 << 5) | 31), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        tzset();
        put("t", "x");
        std::string path = dir + "/t";
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        PlatFile f = platform.openRead(path.c_str(), PLAT_OPEN_DENY_WRITE);
        ASSERT_NE(f, 0);
        platform.setFileTime(f, c.date, c.time);
        platform.close(f);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        time_t want = c.want ? c.want : before.st_mtime;
        EXPECT_EQ(st.st_mtime, want) << c.date;
        if (c.want) EXPECT_EQ(st.st_atime, want);
    }
    if (old_tz)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
