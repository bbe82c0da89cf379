// How full the run log's folder is: sizes as an operator reads them, and what --check says.

#include "app/folder_usage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "app/check.h"
#include "fixtures/test_context.h"

namespace qor3::app {
namespace {

namespace fs = std::filesystem;

TEST(FolderUsage, SizesAsAnOperatorReadsThem) {
    const struct {
        std::uintmax_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1000, "1.0 KB"},
        {7'540'000, "7.5 MB"},
        {999'949, "999.9 KB"},
        {1'000'000, "1.0 MB"},
        {20'100'000'000, "20.1 GB"},
        {3'000'000'000'000, "3.0 TB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(sizeText(c.bytes), c.text);
    }
}

// --check's log line tells the files in the folder, their size and the room left; a
// folder below it is not counted.
TEST(FolderUsage, CheckTellsTheLogFolderSizeAndTheFreeSpace) {
    qor3::testing::TestContext t(1);
    const fs::path bkp = t.ctx->platform.files.hostPath("C:\\kelvo\\bkp");
    for (const auto& e : fs::directory_iterator(bkp)) fs::remove_all(e.path());
    std::ofstream(bkp / "logqor3_01012025.txt") << std::string(1'000'000, 'x');
    std::ofstream(bkp / "logqor3_02012025.txt") << std::string(500'000, 'x');
    fs::create_directories(bkp / "old");
    std::ofstream(bkp / "old" / "logqor3_01122024.txt") << std::string(9'000'000, 'x');

    const std::vector<CheckLine> lines = checkStore(*t.ctx);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().subject, "log");
    EXPECT_TRUE(lines.front().ok) << lines.front().detail;
    EXPECT_TRUE(std::regex_match(
        lines.front().detail,
        std::regex(
            R"(folder found, writable; 2 files, 1\.5 MB, [0-9.]+ (bytes|KB|MB|GB|TB) free)")))
        << lines.front().detail;
}

}  // namespace
}  // namespace qor3::app
