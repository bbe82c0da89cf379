// Runs without a window: start-up followed by cycles at once, the tick loop, and the whole
// program in this process on a store of its own.

#include "app/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/cli.h"
#include "app/program.h"
#include "fixtures/log_lines.h"
#include "fixtures/test_context.h"
#include "platform/system.h"

namespace qor3 {
namespace {

namespace fs = std::filesystem;
using testing::countContaining;
using testing::logLines;
using testing::TestContext;

// A context as main builds it before start-up, on a test store.
struct Fresh : TestContext {
    explicit Fresh(int registers, bool standard = true) : TestContext(registers, standard) {
        ctx->settings = RunSettings{};
        ctx->run = RunState{};
        ctx->window = WindowState{};
    }
};

TEST(RunCycles, StartupThenEachCycleAtOnce) {
    const struct {
        const char* name;
        bool standard;
        int cycles;
        const char* perCycle;  // a line that each cycle writes
        int status;
    } cases[] = {
        {"standard store", true, 3, "- Cassa 2 OK", app::kExitOk},
        {"one cycle", true, 1, "- Cassa 2 OK", app::kExitOk},
        {"start-up ended early", false, 2, "ERRORE :NOME DB NON ESISTE....",
         app::kExitStartupEnded},
        {"start-up only", true, 0, "- Inizio elaborazione ", app::kExitOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh f(2, c.standard);
        EXPECT_EQ(app::runCycles(*f.ctx, c.cycles), c.status);
        const auto lines = logLines(f.logText());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), testing::kStamp + "- Avvio programma");
        EXPECT_EQ(countContaining(lines, "- Inizio elaborazione "), c.cycles);
        // Start-up writes one "- Cassa 2 OK" of its own.
        const int fromStartup = c.standard && std::string(c.perCycle) == "- Cassa 2 OK" ? 1 : 0;
        EXPECT_EQ(countContaining(lines, c.perCycle) - fromStartup, c.cycles);
    }
}

TEST(RunTicks, StopsWhenAskedAndTicksOnlyWhileTheTimerIsOn) {
    Fresh f(1);
    app::runCycles(*f.ctx, 0);  // start-up only: the counter stands at 1
    const std::string afterStartup = f.logText();

    SwitchTimer timer;
    timer.setEnabled(false);
    int asked = 0;
    app::runTicks(*f.ctx, timer, std::chrono::milliseconds(1), [&] { return ++asked > 50; });
    EXPECT_EQ(f.logText(), afterStartup) << "no tick while the timer is off";
    EXPECT_EQ(f.ctx->window.tickCount, 1);

    timer.setEnabled(true);
    app::runTicks(*f.ctx, timer, std::chrono::milliseconds(1), [&] {
        return countContaining(logLines(f.logText()), "- Inizio elaborazione ") >= 2;
    });
    const auto lines = logLines(f.logText());
    EXPECT_EQ(countContaining(lines, "- Inizio elaborazione "), 2);
    EXPECT_EQ(countContaining(lines, "- Cassa 1 OK"), 3);  // start-up and two cycles
    EXPECT_TRUE(timer.enabled());
}

// The loop waits on the run's clock (here a fake one, whose sleep returns at once), in
// slices of at most 100 ms: every cycle follows a whole tick of waiting, and a stop asked in
// the middle of a wait is seen within a slice, before the cycle.
TEST(RunTicks, WaitsEachTickOnTheRunsClock) {
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        milliseconds tick;
        int cycles;           // cycles run before the stop
        milliseconds stopAt;  // the stop, by the time slept; 0: after `cycles` cycles
        milliseconds slept;   // what the loop slept in all
        int sleeps;
    } cases[] = {
        {"three 5-second ticks (a cycle on every second tick)", milliseconds(5000), 3,
         milliseconds(0), milliseconds(6 * 5000), 6 * 50},
        {"a tick shorter than a slice", milliseconds(30), 2, milliseconds(0), milliseconds(4 * 30),
         4},
        {"a stop in the middle of the wait", milliseconds(5000), 0, milliseconds(250),
         milliseconds(300), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh f(1);
        f.ctx->window.tickCount = 1;  // as start-up leaves it: a cycle on every second tick
        SwitchTimer timer;
        app::runTicks(*f.ctx, timer, c.tick, [&] {
            if (c.stopAt > milliseconds(0)) return f.clock.slept >= c.stopAt;
            return countContaining(logLines(f.logText()), "- Inizio elaborazione ") >= c.cycles;
        });
        EXPECT_EQ(countContaining(logLines(f.logText()), "- Inizio elaborazione "), c.cycles);
        EXPECT_EQ(f.clock.slept, c.slept);
        EXPECT_EQ(f.clock.sleeps, c.sleeps);
    }
}

// The whole program in this process, with the real prober (loopback only), launcher and
// clock.
struct Program {
    testing::TempStore store;
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "qor3");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStderr();
        const int status = app::runProgram(static_cast<int>(args.size()), argv.data(), nullptr);
        stderrText = ::testing::internal::GetCapturedStderr();
        return status;
    }
    std::string stderrText;
};

TEST(RunProgram, OnceOnAStore) {
    Program p;
    p.store.buildStandard(2);
    EXPECT_EQ(p.run({"--root", p.store.root().string(), "--once"}), 0) << p.stderrText;
    const auto lines = logLines(p.store.logText());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("- Avvio programma"), std::string::npos);
    EXPECT_EQ(countContaining(lines, "- Inizio elaborazione "), 1);
    EXPECT_EQ(countContaining(lines, "DB OK  "), 1);
    if (platform::SocketIcmpEcho::permitted(nullptr)) {
        // 127.0.0.1 and 127.0.0.2 answer: at start-up and in the cycle.
        EXPECT_EQ(countContaining(lines, "- Cassa 1 OK"), 2);
        EXPECT_EQ(countContaining(lines, "- Cassa 2 OK"), 2);
        EXPECT_EQ(p.stderrText, "");
    } else {
        EXPECT_EQ(countContaining(lines, "- Cassa 1 NON COLLEGATA"), 1);
        EXPECT_EQ(countContaining(lines, "ping non permesso"), 1);
        EXPECT_NE(p.stderrText.find("setcap"), std::string::npos);
    }
    EXPECT_EQ(countContaining(lines, "ERRORE"), 0);
}

// The status file gets the permissions a new file gets under the umask (as the run log
// does): readable by the group under the service's 0027, by everyone under 0022.
TEST(RunProgram, StatusFileModeFollowsTheUmask) {
    const struct {
        mode_t umask;
        fs::perms mode;
    } cases[] = {
        {027, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
        {022, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read},
        {077, fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        Program p;
        p.store.buildStandard(1);
        const mode_t before = ::umask(c.umask);
        const int status = p.run({"--root", p.store.root().string(), "--once"});
        ::umask(before);
        EXPECT_EQ(status, app::kExitOk) << p.stderrText;
        const fs::path file = p.store.root() / "C" / "kelvo" / "bkp" / "qor3-status.json";
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::status(file).permissions(), c.mode);
    }
}

TEST(RunProgram, LogThatCannotBeOpened) {
    Program p;  // an empty root: no C:\kelvo\bkp
    EXPECT_NE(p.run({"--root", p.store.root().string(), "--once"}), 0);
    EXPECT_NE(p.stderrText.find("logqor3_"), std::string::npos) << p.stderrText;
    EXPECT_EQ(std::count(p.stderrText.begin(), p.stderrText.end(), '\n'), 1) << p.stderrText;
}

TEST(RunProgram, NoWindowInThisBuild) {
    Program p;
    p.store.buildStandard(1);
    EXPECT_EQ(p.run({"--root", p.store.root().string()}), 2);
    EXPECT_EQ(p.stderrText, "qor3: this build has no window; --headless runs without one\n");
    EXPECT_EQ(p.store.logText(), "") << "nothing ran";
}

TEST(RunProgram, CommandLineMistake) {
    Program p;
    EXPECT_NE(p.run({"--once", "--cycles", "2"}), 0);
    EXPECT_FALSE(p.stderrText.empty());
}

}  // namespace
}  // namespace qor3
