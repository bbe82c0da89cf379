// The package's tmpfiles.d rule for the run logs, run by systemd-tmpfiles on a copy pointed
// at a folder of the test's own: a log older than 90 days goes, a newer one stays, and
// nothing else in the folder is touched, however old.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/store.h"

namespace qor3 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogFolder = "/var/lib/qor3/C/kelvo/bkp";

std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LogRetention, OldRunLogsGoAndEverythingElseStays) {
    if (std::system("command -v systemd-tmpfiles >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-tmpfiles is not installed (package systemd): the rule cannot be "
                        "run here";
    testing::TempStore store;
    const fs::path bkp = store.root() / "bkp";
    fs::create_directories(bkp / "archivio");

    std::string rule = textOf(fs::path(QOR3_SOURCE_DIR) / "deploy" / "qor3.tmpfiles");
    ASSERT_NE(rule.find(kLogFolder), std::string::npos) << rule;
    for (std::size_t at; (at = rule.find(kLogFolder)) != std::string::npos;)
        rule.replace(at, std::string(kLogFolder).size(), bkp.string());
    const fs::path config = store.root() / "qor3.conf";
    std::ofstream(config) << rule;

    const auto now = fs::file_time_type::clock::now();
    const auto daysAgo = [&](int days) { return now - std::chrono::hours(24 * days); };
    const struct {
        const char* name;
        int age;  // days since the last write
        bool stays;
    } cases[] = {
        {"logqor3_01092026.txt", 120, false},
        {"logqor3_05102026.txt", 91, false},
        {"logqor3_10102026.txt", 85, true},
        {"logqor3_03012027.txt", 0, true},
        {"qor3-status.json", 400, true},
        {"dati_backup.mdb", 400, true},
        {"logqor3", 400, true},
        {"log.txt", 400, true},
        {"archivio/logqor3_01012020.txt", 400, true},
    };
    for (const auto& c : cases) {
        std::ofstream(bkp / c.name) << "x\r\n";
        fs::last_write_time(bkp / c.name, daysAgo(c.age));
    }
    fs::last_write_time(bkp / "archivio", daysAgo(400));

    const std::string command = "systemd-tmpfiles --clean '" + config.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(bkp / c.name), c.stays);
    }
}

}  // namespace
}  // namespace qor3
