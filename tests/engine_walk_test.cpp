// The unzip run and the record walk over whole archives.
#include <gtest/gtest.h>

#include "container/sfx_config.h"
#include "engine/unzip.h"
#include "engine/walk.h"
#include "support/engine_fixture.h"
#include "support/zip_writer.h"

namespace {

using EngineWalk = EngineTest;

TEST_F(EngineWalk, ExtractsStoredAndDeflatedEntries) {
    std::string big(70000, 'x');
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)('a' + (i * 7 + i / 13) % 26);
    int rc = runOn(makeZip({{"a.txt", "hello"}, {"sub/b.bin", big, 8}, {"sub/deeper/"}, {"c", ""}}));
    EXPECT_EQ(rc, 0) << ui.transcript();
    EXPECT_EQ(readFile(out + "/a.txt"), "hello");
    EXPECT_EQ(readFile(out + "/sub/b.bin"), big);
    EXPECT_EQ(listTree(out), (std::vector<std::string>{"a.txt", "c", "sub/", "sub/b.bin", "sub/deeper/"}));
    EXPECT_EQ(session.files_done, 3u);
}

}  // namespace
