// The built qor3 program as an operator's script runs it: its exit status, and a headless
// run that SIGTERM ends cleanly. The program is looked for beside this test executable.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/log_lines.h"
#include "fixtures/store.h"
#include "platform/system.h"

extern char** environ;

namespace qor3 {
namespace {

namespace fs = std::filesystem;
using testing::countContaining;
using testing::logLines;

fs::path programPath() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path() / "qor3";
}

class Qor3Binary : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(programPath())) GTEST_SKIP() << "qor3 is not built beside the tests";
    }

    pid_t start(std::vector<std::string> args, const std::vector<std::string>& moreEnv = {}) {
        args.insert(args.begin(), programPath().string());
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
        std::vector<std::string> extra = moreEnv;
        for (auto& e : extra) env.push_back(e.data());
        env.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        return pid;
    }

    // Waits (bounded) for the program to end; its exit status, -1 when it did not end.
    static int finish(pid_t pid, int tenthsOfSecond = 300) {
        for (int k = 0; k < tenthsOfSecond; ++k) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }

    int run(std::vector<std::string> args) { return finish(start(std::move(args))); }

    fs::path outPath() const { return store.root() / "stdout.txt"; }
    fs::path errPath() const { return store.root() / "stderr.txt"; }
    static std::string textOf(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string stdoutText() const { return textOf(outPath()); }
    std::string stderrText() const { return textOf(errPath()); }

    testing::TempStore store;
};

TEST_F(Qor3Binary, OnceExitsZeroAfterStartupAndOneCycle) {
    store.buildStandard(2);
    // 5: this user may not ping, so no register could answer.
    const int status = platform::SocketIcmpEcho::permitted(nullptr) ? 0 : 5;
    EXPECT_EQ(run({"--root", store.root().string(), "--once"}), status) << stderrText();
    const auto lines = logLines(store.logText());
    EXPECT_EQ(countContaining(lines, "- Avvio programma"), 1);
    EXPECT_EQ(countContaining(lines, "- Controllo  collegamento casse"), 1);
    EXPECT_EQ(countContaining(lines, "- Inizio elaborazione "), 1);
}

// A script tells from the exit status that start-up ended early and nothing was processed.
TEST_F(Qor3Binary, OnceExitsFourWhenStartUpEndsEarly) {
    store.buildStandard(1);
    fs::remove(store.paths().toHost("C:\\kelvo\\dati.mdb"));
    EXPECT_EQ(run({"--root", store.root().string(), "--once"}), 4) << stderrText();
    EXPECT_EQ(countContaining(logLines(store.logText()), "ERRORE : DB NON ESISTE "), 1);
}

TEST_F(Qor3Binary, LogThatCannotBeOpenedExitsNonZero) {
    EXPECT_NE(run({"--root", store.root().string(), "--cycles", "2"}), 0);
    EXPECT_NE(stderrText().find("logqor3_"), std::string::npos) << stderrText();
}

TEST_F(Qor3Binary, VersionAndHelp) {
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(stdoutText(), std::string("qor3 ") + QOR3_VERSION + "\n");
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(stdoutText().find("--headless"), std::string::npos);
    for (const char* status : {"  3  --once, --cycles: a register's chain failed",
                               "  4  --once, --cycles: start-up ended early",
                               "  5  --once, --cycles: this user may not send ICMP"})
        EXPECT_NE(stdoutText().find(status), std::string::npos) << status << stdoutText();
    EXPECT_NE(run({"--no-such-option"}), 0);
    EXPECT_NE(stderrText().find("--no-such-option"), std::string::npos) << stderrText();
}

TEST_F(Qor3Binary, HeadlessStopsCleanlyOnSigterm) {
    store.buildStandard(1);
    const pid_t pid = start({"--root", store.root().string(), "--headless"});
    // Start-up is over once its last line is there.
    bool started = false;
    for (int k = 0; k < 300 && !started; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        started = countContaining(logLines(store.logText()), "- Cassa 1 ") > 0;
    }
    ASSERT_TRUE(started) << store.logText();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(finish(pid), 0) << stderrText();
    const std::string text = store.logText();
    EXPECT_TRUE(text.ends_with("\r\n")) << "the log ends with a whole line";
    EXPECT_EQ(countContaining(logLines(text), "<no CR LF>"), 0);
}

// Run as the service runs it, with standard error on the journal: the journal gets its
// start line; SIGHUP only has a notice written; SIGTERM ends the run with its stop line.
TEST_F(Qor3Binary, HeadlessUnderTheJournalStartsSurvivesSighupAndStops) {
    store.buildStandard(1);
    std::ofstream(errPath()) << "";
    struct stat st {};
    ASSERT_EQ(::stat(errPath().c_str(), &st), 0);
    const std::string journal =
        "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const pid_t pid = start({"--root", store.root().string(), "--headless"}, {journal});
    // Without leave to ping, the start line is an error line that says so.
    const bool ping = platform::SocketIcmpEcho::permitted(nullptr);
    const std::string started = (ping ? "<6>" : "<3>") + std::string("qor3 " QOR3_VERSION) +
                                " started: root " + store.root().string() +
                                ", 1 register configured" + (ping ? "\n" : "; ");
    bool up = false;
    for (int k = 0; k < 300 && !up; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        up = stderrText().find(started) != std::string::npos;
    }
    ASSERT_TRUE(up) << stderrText();

    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    bool noticed = false;
    for (int k = 0; k < 50 && !noticed; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        noticed = stderrText().find(
                      "<4>SIGHUP received: qor3 reads its configuration only at "
                      "start-up; restart it") != std::string::npos;
    }
    EXPECT_TRUE(noticed) << stderrText();
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "SIGHUP ended the program";

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(finish(pid), 0) << stderrText();
    EXPECT_TRUE(stderrText().ends_with("<6>qor3 stops: SIGTERM received (exit status 0)\n"))
        << stderrText();
}

TEST_F(Qor3Binary, StatusAfterARun) {
    store.buildStandard(1);
    EXPECT_EQ(run({"--root", store.root().string(), "--status"}), 2) << stdoutText();
    EXPECT_NE(stdoutText().find("no status file"), std::string::npos) << stdoutText();
    // 127.0.0.1 synced when this user may ping; else it never answered.
    const bool ping = platform::SocketIcmpEcho::permitted(nullptr);
    ASSERT_EQ(run({"--root", store.root().string(), "--once"}), ping ? 0 : 5) << stderrText();
    if (ping) EXPECT_EQ(stderrText(), "") << "no journal lines for a script";
    const int synced = ping ? 0 : 1;
    EXPECT_EQ(run({"--root", store.root().string(), "--status"}), synced) << stdoutText();
    EXPECT_NE(stdoutText().find("\n1        "), std::string::npos) << stdoutText();
}

}  // namespace
}  // namespace qor3
