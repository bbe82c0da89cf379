// qor3 --status on the status file of a fresh, a stale and a missing run, and the file's
// replacement.

#include "app/status_file.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/test_context.h"

namespace qor3::app {
namespace {

namespace fs = std::filesystem;

// Mode 0640, passed to writeStatusFile along with the path.
constexpr fs::perms kMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

// The local time `secondsAgo` before `now`, as the status file writes it.
std::string momentBefore(std::time_t now, long secondsAgo) {
    // Plain subtraction works because time_t counts seconds here. The result has to be local time,
    // as runStatus works out ages from this text and `now`; UTC would shift each age by the zone's
    // offset.
    const std::time_t t = now - secondsAgo;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// One register's entry as JSON. An empty string stands for null, meaning no sync yet or no error.
// The texts are inserted without escaping, so callers must not pass quotes or backslashes.
std::string registerJson(int i, const std::string& lastCleanSync, const std::string& error) {
    return "{\"number\": " + std::to_string(i) +
           ", \"worked\": true, \"probe\": \"answers\", \"lastTurn\": \"clean\", "
           "\"lastCleanSync\": " +
           (lastCleanSync.empty() ? "null" : "\"" + lastCleanSync + "\"") +
           ", \"today\": {\"lines\": 12, \"barcodes\": 2, \"invoices\": 1, \"refused\": 0}, "
           "\"linesWaiting\": 0, \"lastError\": " +
           (error.empty() ? "null" : "\"" + error + "\"") + ", \"errorSince\": null}";
}

// The limits seen here: a sync 40 s old is within 5 minutes and one 360 s old is not. In the stale
// case both syncs are 180 s old and would pass, yet the status is kStatusNoCycles, because the age
// of the cycle outweighs the syncs.
TEST(QorStatus, ExitStatusFollowsTheAgeOfTheCycleAndOfEachSync) {
    // Taken once and used both to write the times and to read them, so the ages are exact however
    // long the test runs.
    const std::time_t now = std::time(nullptr);
    const struct {
        const char* name;
        long cycleAgo;
        long syncAgo[2];  // -1: never
        // The start-up problem text is written to the file in all cases; only done = false may
        // turn it into the verdict.
        bool startupDone;
        int status;
        const char* verdict;
    } cases[] = {
        {"fresh", 10, {10, 40}, true, kStatusSynced, "every register synced within 5 minutes"},
        {"a register behind",
         10,
         {10, 6 * 60},
         true,
         kStatusLagging,
         "register 2 has not synced within 5 minutes"},
        {"a register never synced",
         10,
         {10, -1},
         true,
         kStatusLagging,
         "register 2 has not synced within 5 minutes"},
        {"start-up ended early", 10, {-1, -1}, false, kStatusLagging, "start-up ended early"},
        {"stale",
         3 * 60,
         {3 * 60, 3 * 60},
         true,
         kStatusNoCycles,
         "the last cycle is 3 min ago: the service is not cycling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qor3::testing::TempStore store;
        const fs::path path = store.root() / "qor3-status.json";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when runStatus opens it.
        std::ofstream(path)
            << "{\"program\": \"qor3 0.1.0\", \"time\": \"" << momentBefore(now, c.cycleAgo)
            << "\", \"startup\": {\"done\": " << (c.startupDone ? "true" : "false")
            << ", \"problem\": \"ERRORE : DB NON ESISTE \"}, "
               "\"registersConfigured\": 2, \"registers\": ["
            << registerJson(1, c.syncAgo[0] < 0 ? "" : momentBefore(now, c.syncAgo[0]), "") << ", "
            << registerJson(2, c.syncAgo[1] < 0 ? "" : momentBefore(now, c.syncAgo[1]),
                            "file not found")
            << "]}";
        std::ostringstream out;
        EXPECT_EQ(runStatus(path, now, out), c.status) << out.str();
        // The line end is included so that a verdict with extra text after it does not pass.
        EXPECT_NE(out.str().find("qor3 --status: " + std::string(c.verdict) + "\n"),
                  std::string::npos)
            << out.str();
        EXPECT_NE(out.str().find("\n1        answers"), std::string::npos) << out.str();
        // Register 2's last error is listed even when the verdict is that all is synced.
        EXPECT_NE(out.str().find("file not found"), std::string::npos) << out.str();
    }
}

// A file that is absent or breaks off in the middle must give the "no cycles" status, not an
// exception, since a monitoring caller sees only the exit status.
TEST(QorStatus, MissingOrUnreadableFile) {
    qor3::testing::TempStore store;
    std::ostringstream out;
    EXPECT_EQ(runStatus(store.root() / "none.json", std::time(nullptr), out), kStatusNoCycles);
    EXPECT_NE(out.str().find("no status file"), std::string::npos) << out.str();
    std::ofstream(store.root() / "half.json") << "{\"time\": \"2026-";
    EXPECT_EQ(runStatus(store.root() / "half.json", std::time(nullptr), out), kStatusNoCycles);
}

// Covers replacing an existing file, escaping an error text that is not valid JSON as it stands,
// and the error raised when the target folder does not exist.
TEST(StatusFile, WrittenWholeInPlaceOfTheOldOne) {
    qor3::testing::TestContext t(2);
    t.ctx->run.startupDone = true;
    t.ctx->run.lastCycleTime = "2025-03-10 09:15:02";
    // Not UTF-8, and a line end with a terminal's escape code: shown escaped, not refused.
    t.ctx->run.status[2].lastError = "caff\xE8\r\n\x1b[31m";
    const fs::path path = t.store.root() / "C" / "kelvo" / "bkp" / "qor3-status.json";
    // Earlier content for the write to replace.
    std::ofstream(path) << "old";
    writeStatusFile({&t.files, path, kMode}, statusJson(*t.ctx));
    std::ifstream in(path);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("\"time\": \"2025-03-10 09:15:02\""), std::string::npos) << text;
    // Escaping happens twice. The byte E8 first becomes the four characters \xe8, then JSON
    // doubles the backslash, so the file holds \\xe8.
    EXPECT_NE(text.find(R"("lastError": "caff\\xe8\\r\\n\\x1b[31m")"), std::string::npos) << text;
    // Counts the whole folder, so a temporary file under any name would raise the total to 3.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(path.parent_path())) ++files;
    EXPECT_EQ(files, 2u) << "the log and the status file, no temporary file left";

    // The message must name the path, so that an operator can tell which file could not be
    // written.
    try {
        writeStatusFile({&t.files, t.store.root() / "no-such-folder" / "s.json", kMode}, "{}");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-folder/s.json"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace qor3::app

namespace qor3::app {
namespace {

// Why registers do not answer reaches qor3 --status: the ping refused to this user, and a
// register's own reason in its row when it has no error standing.
TEST(QorStatus, TellsWhyRegistersDoNotAnswer) {
    // Register 2 has no lastError, so its probeProblem may fill that place in its row. Register 1
    // has a problem text too, but it answers, so the text must not appear.
    testing::TestContext t(2);
    t.ctx->run.startupDone = true;
    t.ctx->run.lastCycleTime = "2025-03-10 09:15:02";
    t.ctx->run.icmpRefusal = "This user may not send ICMP echo requests";
    t.ctx->run.status[2].probe = ProbeState::NotAnswering;
    t.ctx->run.status[2].probeProblem = "host \"kasse2\": not an IPv4 address";
    t.ctx->run.status[1].probe = ProbeState::Answering;
    t.ctx->run.status[1].probeProblem = "stale";  // an answering register shows none
    const fs::path file = t.store.root() / "status.json";
    writeStatusFile({&t.files, file, kMode}, statusJson(*t.ctx));
    std::ostringstream out;
    // The exit status is ignored: the cycle time is a fixed past date measured against the real
    // clock, and only the text matters here.
    runStatus(file, std::time(nullptr), out);
    const std::string text = out.str();
    EXPECT_NE(text.find("\nno register can answer: This user may not send ICMP echo requests\n"),
              std::string::npos)
        << text;
    // The quotes in the reason must survive being escaped in the JSON and read back.
    EXPECT_NE(text.find("  host \"kasse2\": not an IPv4 address\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("stale"), std::string::npos) << text;
}

}  // namespace
}  // namespace qor3::app
