#include <gtest/gtest.h>

#include "base/text.h"

TEST(FormatText, PlaceholdersOfTheMessageTable) {
    struct Case {
        const char* want;
        std::string got;
    };
    char buf[100];
    std::vector<Case> cases;
    formatText(buf, sizeof buf, "Bad CRC %08lx (should be %08lx)", 0xabcu, 0xdeadbeefu);
    cases.push_back({"Bad CRC 00000abc (should be deadbeef)", buf});
    formatText(buf, sizeof buf, "%d file(s) <%d>", 12, -3);
    cases.push_back({"12 file(s) <-3>", buf});
    formatText(buf, sizeof buf, "File %s already exists.  %%", "C:\\x");
    cases.push_back({"File C:\\x already exists.  %", buf});
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatText, CutsToTheBuffer) {
    char buf[6];
    EXPECT_EQ(formatText(buf, sizeof buf, "%s", "abcdefgh"), 5u);
    EXPECT_STREQ(buf, "abcde");
    char small[4] = "xyz";
    EXPECT_FALSE(textCopy(small, sizeof small, "abcd"));
    EXPECT_STREQ(small, "abc");
}
