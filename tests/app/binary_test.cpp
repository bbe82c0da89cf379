// The built qor3 program as an operator's script runs it: its exit status, and a headless
// run that SIGTERM ends cleanly. The program is looked for beside this test executable.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/log_lines.h"
#include "fixtures/other_writer.h"
#include "fixtures/store.h"
#include "platform/file_lock.h"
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
  public:
    void SetUp() override {
        if (!fs::exists(programPath())) GTEST_SKIP() << "qor3 is not built beside the tests";
    }

    pid_t start(std::vector<std::string> args, const std::vector<std::string>& moreEnv = {}) {
        return spawn(programPath(), std::move(args), outPath(), errPath(), moreEnv);
    }

    // Starts `exe` with `args`, its standard output and error into the files given.
    static pid_t spawn(const fs::path& exe, std::vector<std::string> args, const fs::path& out,
                       const fs::path& err, const std::vector<std::string>& moreEnv = {}) {
        args.insert(args.begin(), exe.string());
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
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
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

// The first column of the first row of a query on a database file, with other files
// attached (name, host file).
long long countOf(const fs::path& file, const std::string& sql,
                  const std::vector<std::pair<std::string, fs::path>>& attached = {}) {
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        for (const auto& [name, host] : attached)
            sqlite3_exec(db, ("attach '" + host.string() + "' as " + name).c_str(), nullptr,
                         nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// SIGTERM in the middle of a --cycles run over many waiting lines stops it as it stops the
// service: the register being worked on finishes (its lines committed and marked), no other
// register and no other cycle starts, and the run ends with status 0 and its stop line.
// Every line marked imported has its sale line.
TEST_F(Qor3Binary, CyclesStopCleanlyOnSigterm) {
    const fs::path demo = programPath().parent_path() / "qor3-demo";
    if (!fs::exists(demo)) GTEST_SKIP() << "qor3-demo is not built beside the tests";
    if (!platform::SocketIcmpEcho::permitted(nullptr))
        GTEST_SKIP() << "this user may not ping: no register would answer";
    ASSERT_EQ(
        finish(spawn(demo,
                     {"--root", store.root().string(), "--registers", "2", "--lines", "60000",
                      "--barcodes", "0", "--invoices", "0", "--flag-register", "0", "--days", "3"},
                     outPath(), errPath())),
        0)
        << stderrText();
    fs::create_directories(store.root() / "C" / "kelvo" / "bkp");
    std::ofstream(errPath()) << "";
    struct stat st {};
    ASSERT_EQ(::stat(errPath().c_str(), &st), 0);
    const std::string journal =
        "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const pid_t pid = start({"--root", store.root().string(), "--cycles", "5"}, {journal});
    bool importing = false;
    for (int k = 0; k < 3000 && !importing; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        importing =
            countContaining(logLines(store.logText()), "Controllo Scontrini vendita CASSA 1") > 0;
    }
    ASSERT_TRUE(importing) << store.logText();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(finish(pid), 0) << stderrText();
    EXPECT_TRUE(stderrText().ends_with("<6>qor3 stops: SIGTERM received (exit status 0)\n"))
        << stderrText();

    const auto lines = logLines(store.logText());
    EXPECT_EQ(countContaining(lines, "<no CR LF>"), 0);
    EXPECT_EQ(countContaining(lines, "- Inizio elaborazione "), 1) << "no other cycle";
    EXPECT_EQ(countContaining(lines, "- Fine travaso scontrini 1"), 1);
    EXPECT_EQ(countContaining(lines, "Controllo Scontrini vendita CASSA 2"), 0)
        << "no other register";
    const fs::path sales = store.root() / "C" / "kelvo" / "vendite.mdb";
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE("register " + std::to_string(i));
        const fs::path reg = store.root() / "UNC" / ("127.0.0." + std::to_string(i)) / "cassa" /
                             "archivi" / "cassa.mdb";
        const long long marked =
            countOf(reg, "select count(*) from movimenti where aggiornogiacenza = 'S'");
        const long long unbacked = countOf(
            reg,
            "select count(*) from movimenti m where aggiornogiacenza = 'S' and not exists "
            "(select 1 from v.venmo s where s.bdator = m.bdator and s.numsco = m.bnumer and "
            "s.numscons = m.bns and s.cassa = m.numcassa)",
            {{"v", sales}});
        const long long written =
            countOf(sales, "select count(*) from venmo where cassa = " + std::to_string(i));
        EXPECT_EQ(unbacked, 0);
        EXPECT_EQ(marked, written);
        EXPECT_EQ(marked, i == 1 ? 60000 : 0);
    }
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

// --metrics-file: written after the cycle, readable by the exporter's user whatever the
// umask; without the option no such file appears.
TEST_F(Qor3Binary, MetricsFileAfterACycle) {
    store.buildStandard(2);
    const fs::path metrics = store.root() / "qor3.prom";
    ASSERT_EQ(run({"--root", store.root().string(), "--once"}), 0) << stderrText();
    EXPECT_FALSE(fs::exists(metrics));
    const mode_t umaskBefore = ::umask(027);
    const int status =
        run({"--root", store.root().string(), "--cycles", "2", "--metrics-file", metrics.string()});
    ::umask(umaskBefore);
    ASSERT_EQ(status, 0) << stderrText();
    const std::string text = textOf(metrics);
    const std::string answered = platform::SocketIcmpEcho::permitted(nullptr) ? "1" : "0";
    for (const char* reg : {"1", "2"}) {
        SCOPED_TRACE(reg);
        EXPECT_NE(text.find(std::string("\nqor3_register_answering{register=\"") + reg + "\"} " +
                            answered + "\n"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(text.find("register=\"3\""), std::string::npos) << text;
    EXPECT_NE(text.find("\nqor3_startup_done 1\n"), std::string::npos) << text;
    EXPECT_EQ(fs::status(metrics).permissions() & fs::perms::others_read, fs::perms::others_read);
}

// A demo store with register data waiting: receipt lines, invoices and new barcodes at
// every register. Written by qor3-demo, built beside the tests.
void writeDemoStore(const testing::TempStore& store, int registers, int lines, unsigned seed) {
    const fs::path demo = programPath().parent_path() / "qor3-demo";
    ASSERT_TRUE(fs::exists(demo)) << "qor3-demo is not built beside the tests";
    const pid_t pid = Qor3Binary::spawn(
        demo,
        {"--root", store.root().string(), "--registers", std::to_string(registers), "--lines",
         std::to_string(lines), "--invoices", "10", "--barcodes", "20", "--articles", "2000",
         "--seed", std::to_string(seed)},
        store.root() / "demo.out", store.root() / "demo.err");
    ASSERT_EQ(Qor3Binary::finish(pid), 0) << Qor3Binary::textOf(store.root() / "demo.err");
}

constexpr const char* kMainDb = "C:\\kelvo\\dati.mdb";
constexpr const char* kSalesDb = "C:\\kelvo\\vendite.mdb";

// What is left waiting at the registers: receipt lines not imported, barcodes not taken over.
long waitingAtRegisters(testing::TempStore& store, int registers) {
    long waiting = 0;
    for (int n = 1; n <= registers; ++n) {
        const std::string reg = testing::TempStore::registerPath(n);
        waiting += static_cast<long>(
            store.query(reg, "select 1 from movimenti where aggiornogiacenza = 'N'").size() +
            store.query(reg, "select 1 from codean where flagagg = 'A'").size());
    }
    return waiting;
}

// The rows of the back-office tables that the cycle writes, and the keys found more than
// once: an invoice header, a sale line of one receipt line, a barcode.
std::map<std::string, long> backOfficeRows(testing::TempStore& store) {
    std::map<std::string, long> rows;
    for (const char* table : {"fatte", "fatmo", "listi01", "codean"})
        rows[table] =
            static_cast<long>(store.query(kMainDb, std::string("select 1 from ") + table).size());
    for (const char* table : {"vente", "venmo"})
        rows[table] =
            static_cast<long>(store.query(kSalesDb, std::string("select 1 from ") + table).size());
    rows["twice: invoice"] = static_cast<long>(
        store
            .query(kMainDb,
                   "select 1 from fatte group by numero, anno, codtipdoc having count(*) > 1")
            .size());
    rows["twice: sale line"] = static_cast<long>(
        store
            .query(kSalesDb,
                   "select 1 from venmo group by cassa, numsco, numscons, orainsec, bdator, "
                   "bns having count(*) > 1")
            .size());
    rows["twice: barcode"] = static_cast<long>(
        store.query(kMainDb, "select 1 from codean group by eanare having count(*) > 1").size());
    return rows;
}

// Another program holding a back-office file for 50 ms every 150 ms through a whole run of
// a few thousand lines: the run waits for it each time, and nothing is left waiting.
TEST_F(Qor3Binary, AWriterHoldingABackOfficeFileIsWaitedFor) {
    if (!platform::SocketIcmpEcho::permitted(nullptr))
        GTEST_SKIP() << "this user may not ping, so no register would answer";
    constexpr int kRegisters = 3;
    for (const char* file :
         {"C:\\kelvo\\dati.mdb", "C:\\kelvo\\vendite.mdb", "C:\\kelvo\\fidel.mdb"}) {
        SCOPED_TRACE(file);
        testing::TempStore held;
        writeDemoStore(held, kRegisters, 2000, 1);
        if (HasFatalFailure()) return;
        ASSERT_GT(waitingAtRegisters(held, kRegisters), 6000);
        testing::OtherWriter other(held.paths().toHost(file), 5000);
        other.loop(std::chrono::milliseconds(50), std::chrono::milliseconds(150));
        const int status = finish(spawn(programPath(), {"--root", held.root().string(), "--once"},
                                        held.root() / "out.txt", held.root() / "err.txt"));
        other.stop();
        other.join();
        const std::string log = held.logText();
        EXPECT_EQ(status, 0) << textOf(held.root() / "err.txt") << log;
        EXPECT_GE(other.holds(), 2) << "the writer held the file during the run";
        EXPECT_EQ(countContaining(logLines(log), "locked"), 0) << log;
        EXPECT_EQ(countContaining(logLines(log), "ERRORE"), 0) << log;
        EXPECT_EQ(waitingAtRegisters(held, kRegisters), 0);
        EXPECT_EQ(held.query(kMainDb, "select 1 from fatte").size(), 10u * kRegisters);
    }
}

// Two `qor3 --once` started together on one root: the second one stops at once, saying
// which process holds the root, and the store ends as after one run alone.
TEST_F(Qor3Binary, TwoStartedTogetherOnOneRootCopyNothingTwice) {
    if (!platform::SocketIcmpEcho::permitted(nullptr))
        GTEST_SKIP() << "this user may not ping, so no register would answer";
    constexpr int kRegisters = 5;
    constexpr int kTrials = 12;
    for (int trial = 1; trial <= kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const unsigned seed = static_cast<unsigned>(trial);
        testing::TempStore alone, both;
        writeDemoStore(alone, kRegisters, 600, seed);
        writeDemoStore(both, kRegisters, 600, seed);
        if (HasFatalFailure()) return;
        ASSERT_EQ(finish(spawn(programPath(), {"--root", alone.root().string(), "--once"},
                               alone.root() / "out.txt", alone.root() / "err.txt")),
                  0)
            << textOf(alone.root() / "err.txt");

        const fs::path err[2] = {both.root() / "err1.txt", both.root() / "err2.txt"};
        pid_t pid[2];
        for (int k = 0; k < 2; ++k)
            pid[k] = spawn(programPath(), {"--root", both.root().string(), "--once"},
                           both.root() / "out.txt", err[k]);
        const int status[2] = {finish(pid[0]), finish(pid[1])};
        const int holder = status[0] == 0 ? 0 : 1;
        const int second = 1 - holder;
        ASSERT_EQ(status[holder], 0) << textOf(err[holder]);
        EXPECT_EQ(status[second], 6) << textOf(err[second]);
        const std::string line = "qor3: another qor3 (process " + std::to_string(pid[holder]) +
                                 ") is working on the root " + both.root().string() +
                                 ": it holds " +
                                 (both.root() / "C" / "kelvo" / "bkp" / "qor3.lock").string() +
                                 "; this one stops without doing anything\n";
        EXPECT_EQ(textOf(err[second]), line);
        EXPECT_EQ(countContaining(logLines(both.logText()), line.substr(6, line.size() - 7)), 1)
            << both.logText();
        EXPECT_EQ(countContaining(logLines(both.logText()), "- Avvio programma"), 1)
            << "the second did not start up";

        EXPECT_EQ(backOfficeRows(both), backOfficeRows(alone));
        EXPECT_EQ(waitingAtRegisters(both, kRegisters), waitingAtRegisters(alone, kRegisters));
        const std::map<std::string, long> rows = backOfficeRows(both);
        for (const char* twice : {"twice: invoice", "twice: sale line", "twice: barcode"})
            EXPECT_EQ(rows.at(twice), 0) << twice;
    }
}

// --check and --status take no lock: they run beside a qor3 that holds the root.
TEST_F(Qor3Binary, CheckAndStatusRunBesideTheHolder) {
    store.buildStandard(1);
    platform::FileLock holder(store.root() / "C" / "kelvo" / "bkp" / "qor3.lock");
    ASSERT_TRUE(holder.held());
    EXPECT_NE(run({"--root", store.root().string(), "--check"}), 6) << stdoutText();
    EXPECT_NE(stdoutText().find("all is well"), std::string::npos) << stdoutText();
    EXPECT_EQ(run({"--root", store.root().string(), "--status"}), 2) << stdoutText();
    EXPECT_EQ(run({"--root", store.root().string(), "--once"}), 6) << stderrText();
    EXPECT_NE(stderrText().find("(process " + std::to_string(::getpid()) + ")"), std::string::npos)
        << stderrText();
}

}  // namespace
}  // namespace qor3
