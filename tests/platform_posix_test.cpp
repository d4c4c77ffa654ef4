// The POSIX stand-in for the Windows calls: drive map, volume labels, names
// matched without regard to case, and DOS times in the host's time zone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

// DOS date and time are local time in the host's zone, daylight saving
// included; the result lands in the access and modification times.
TEST_F(PosixPlatform, FileTimesInTheLocalZone) {
    const char* old_tz = getenv("TZ");
    std::string saved_tz = old_tz ? old_tz : "";
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    struct {
        uint16_t date, time;
        time_t want;  // UTC seconds; 0: times left alone
    } cases[] = {
        // 1 July 2003 12:00:00 EDT = 16:00:00 UTC
        {(uint16_t)((23 << 9) | (7 << 5) | 1), (uint16_t)(12 << 11), 1057075200},
        // 15 January 2003 12:00:10 EST = 17:00:10 UTC
        {(uint16_t)((23 << 9) | (1 << 5) | 15), (uint16_t)((12 << 11) | 5), 1042650010},
        // 31 April does not exist
        {(uint16_t)((23 << 9) | (4 << 5) | 31), 0, 0},
    };
    for (const auto& c : cases) {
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
