// The built qor3 program as an operator's script runs it: its exit status, and a headless
// run that SIGTERM ends cleanly. The program is looked for beside this test executable.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/log_lines.h"
#include "fixtures/other_writer.h"
#include "fixtures/store.h"
#include "platform/file_lock.h"
#include "platform/system.h"

namespace qor3 {
namespace {

namespace fs = std::filesystem;
using testing::countContaining;
using testing::logLines;

// Reads the Linux link to the running executable, so the result does not depend on the working
// directory. The error-code overload does not throw: on failure the path comes back empty and the
// result is the relative name "qor3", which SetUp() then tests for existence.
fs::path programPath() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path() / "qor3";
}

// Drives the program from outside: start() launches it against the fixture's store, the test polls
// the log or the captured output and may send signals, and finish() collects the exit status.
// spawn(), finish() and textOf() are static and public so that writeDemoStore(), which is no
// member, can use them on a store of its own.
class Qor3Binary : public ::testing::Test {
  public:
    // A skip raised here keeps the test body from running, but the macro returns from this
    // function alone. A derived SetUp() that calls this one therefore has to look at IsSkipped()
    // before it goes on.
    void SetUp() override {
        if (!fs::exists(programPath())) GTEST_SKIP() << "qor3 is not built beside the tests";
    }

    // Returns while the child is still running, so the caller owes a finish() on the process id.
    // Entries of `moreEnv` have the form NAME=value, for example "JOURNAL_STREAM=...". Successive
    // starts in one test share the same two output files, so what one run printed has to be read
    // before the next one starts.
    pid_t start(std::vector<std::string> args, const std::vector<std::string>& moreEnv = {}) {
        return spawn(programPath(), std::move(args), outPath(), errPath(), moreEnv);
    }

    // Starts `exe` with `args`, its standard output and error into the files given.
    static pid_t spawn(const fs::path& exe, std::vector<std::string> args, const fs::path& out,
                       const fs::path& err, const std::vector<std::string>& moreEnv = {}) {
        // By convention the first argument is the program itself, so it is put in front here and
        // callers pass nothing but the options.
        args.insert(args.begin(), exe.string());
        testing::ChildOptions options;
        options.out = out;
        options.err = err;
        options.moreEnv = moreEnv;
        const pid_t pid = testing::startChild(std::move(args), options);
        // A non-fatal check: the test is marked failed but goes on, and the caller still receives
        // the process id as it is.
        EXPECT_GT(pid, 0);
        return pid;
    }

    // Waits (bounded) for the program to end; its exit status, -1 when it did not end.
    static int finish(pid_t pid, int tenthsOfSecond = 300) {
        // The bound is in tenths of a second, so the default of 300 allows 30 seconds. A result of
        // -1 differs from the statuses 0 to 6 that the tests compare for equality, so a program
        // that hangs fails such a test instead of blocking it.
        return testing::waitChild(pid, tenthsOfSecond);
    }

    // Blocks until the program ends. Tests that send a signal or watch the log during the run use
    // start() and finish() separately.
    int run(std::vector<std::string> args) { return finish(start(std::move(args))); }

    fs::path outPath() const { return store.root() / "stdout.txt"; }
    fs::path errPath() const { return store.root() / "stderr.txt"; }
    static std::string textOf(const fs::path& p) { return testing::fileText(p); }
    std::string stdoutText() const { return textOf(outPath()); }
    std::string stderrText() const { return textOf(errPath()); }

    // GoogleTest builds a new fixture object for each test, so books, logs and output files do not
    // carry over from one test to the next.
    testing::TempStore store;
};

TEST_F(Qor3Binary, OnceExitsZeroAfterStartupAndOneCycle) {
    store.buildStandard(2);
    // 5: this user may not ping, so no register could answer.
    const int status = platform::SocketIcmpEcho::permitted(nullptr) ? 0 : 5;
    // `status` comes from the ping permission of the test process. The three log checks below
    // apply in both cases: without leave to ping, start-up and the one cycle are still expected to
    // be logged, and just the exit status differs.
    EXPECT_EQ(run({"--root", store.root().string(), "--once"}), status) << stderrText();
    const auto lines = logLines(store.logText());
    // Exact counts rather than "at least one": a count of 2 for the start or cycle line would mean
    // that --once ran more than one cycle, and 0 that it ended before reaching it.
    EXPECT_EQ(countContaining(lines, "- Avvio programma"), 1);
    EXPECT_EQ(countContaining(lines, "- Controllo  collegamento casse"), 1);
    EXPECT_EQ(countContaining(lines, "- Inizio elaborazione "), 1);
}

// A script tells from the exit status that start-up ended early and nothing was processed.
TEST_F(Qor3Binary, OnceExitsFourWhenStartUpEndsEarly) {
    store.buildStandard(1);
    // toHost() turns the Windows-style path that the program's data uses into the file inside the
    // temporary store. The main database is removed after buildStandard() has made it, so the rest
    // of the store is in place and this file is the one thing missing.
    fs::remove(store.paths().toHost("C:\\kelvo\\dati.mdb"));
    EXPECT_EQ(run({"--root", store.root().string(), "--once"}), 4) << stderrText();
    EXPECT_EQ(countContaining(logLines(store.logText()), "ERRORE : DB NON ESISTE "), 1);
}

TEST_F(Qor3Binary, LogThatCannotBeOpenedExitsNonZero) {
    // buildStandard() is deliberately not called, so the store is as its constructor leaves it.
    // The message is looked for on standard error, since a log that cannot be opened cannot carry
    // it; the start of the log's file name is enough to show which file was meant.
    EXPECT_NE(run({"--root", store.root().string(), "--cycles", "2"}), 0);
    EXPECT_NE(stderrText().find("logqor3_"), std::string::npos) << stderrText();
}

TEST_F(Qor3Binary, VersionAndHelp) {
    EXPECT_EQ(run({"--version"}), 0);
    // Compared as a whole, so any extra output would fail. It has to stand before the --help run,
    // which writes to the same output file.
    EXPECT_EQ(stdoutText(), std::string("qor3 ") + QOR3_VERSION + "\n");
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(stdoutText().find("--headless"), std::string::npos);
    // The spacing is part of the match, so realigning the help text means changing these lines
    // too. Statuses 4 and 5 are the ones the --once tests above expect from the program.
    for (const char* status : {"  3  --once, --cycles: a register's chain failed",
                               "  4  --once, --cycles: start-up ended early",
                               "  5  --once, --cycles: this user may not send ICMP"})
        EXPECT_NE(stdoutText().find(status), std::string::npos) << status << stdoutText();
    // Two things are asked of an unknown option: a status other than 0, so that a script notices,
    // and a message that repeats the option as it was typed.
    EXPECT_NE(run({"--no-such-option"}), 0);
    EXPECT_NE(stderrText().find("--no-such-option"), std::string::npos) << stderrText();
}

TEST_F(Qor3Binary, HeadlessStopsCleanlyOnSigterm) {
    store.buildStandard(1);
    const pid_t pid = start({"--root", store.root().string(), "--headless"});
    // Start-up is over once its last line is there.
    bool started = false;
    // Polls 300 times at 100 ms, thus for up to about 30 seconds, and leaves as soon as the line
    // appears. A fixed sleep would be either too short on a busy machine or wasted on a fast one.
    for (int k = 0; k < 300 && !started; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        started = countContaining(logLines(store.logText()), "- Cassa 1 ") > 0;
    }
    // Fatal on purpose: a SIGTERM sent before start-up is over would test another situation than
    // the one named here.
    ASSERT_TRUE(started) << store.logText();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // The default action of SIGTERM kills a process without an exit status of its own, so a 0
    // shows that the program caught the signal and returned normally.
    EXPECT_EQ(finish(pid), 0) << stderrText();
    const std::string text = store.logText();
    // Log lines end in CR LF. A write cut short by the signal would leave an unfinished last line;
    // the next check looks for the mark of such a line anywhere in the log, not just at its end.
    EXPECT_TRUE(text.ends_with("\r\n")) << "the log ends with a whole line";
    EXPECT_EQ(countContaining(logLines(text), "<no CR LF>"), 0);
}

// Run as the service runs it, with standard error on the journal: the journal gets its
// start line; SIGHUP only has a notice written; SIGTERM ends the run with its stop line.
TEST_F(Qor3Binary, HeadlessUnderTheJournalStartsSurvivesSighupAndStops) {
    store.buildStandard(1);
    // The file has to exist before the program starts, because its device and inode numbers go
    // into the child's environment. An empty file is enough for that.
    std::ofstream(errPath()) << "";
    struct stat st {};
    ASSERT_EQ(::stat(errPath().c_str(), &st), 0);
    // systemd sets JOURNAL_STREAM to the device and inode of the stream it connected, and a
    // program compares them with its own standard error. With st_dev 66306 and st_ino 1234 the
    // entry is "JOURNAL_STREAM=66306:1234". The match holds as long as the child's standard error
    // is this same file, opened and not replaced by a new one.
    const std::string journal =
        "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const pid_t pid = start({"--root", store.root().string(), "--headless"}, {journal});
    // Without leave to ping, the start line is an error line that says so.
    const bool ping = platform::SocketIcmpEcho::permitted(nullptr);
    // "<6>" and "<3>" are the journal's priority prefixes for information and error. With ping
    // allowed the expected text runs to the line's end; without it the text stops at "; ", so the
    // explanation that follows is not compared. QOR3_VERSION has to be a string literal, since it
    // is joined to "qor3 " by the compiler.
    const std::string started = (ping ? "<6>" : "<3>") + std::string("qor3 " QOR3_VERSION) +
                                " started: root " + store.root().string() +
                                ", 1 register configured" + (ping ? "\n" : "; ");
    bool up = false;
    for (int k = 0; k < 300 && !up; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        up = stderrText().find(started) != std::string::npos;
    }
    ASSERT_TRUE(up) << stderrText();

    // The default action of SIGHUP ends a process, so surviving it needs a handler or an ignored
    // signal; the notice awaited below tells that it was in fact handled.
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    bool noticed = false;
    // 50 rounds of 100 ms, so about 5 seconds: the program is already up and just has to react to
    // the signal. The prefix "<4>" in the expected text is the warning priority.
    for (int k = 0; k < 50 && !noticed; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        noticed = stderrText().find(
                      "<4>SIGHUP received: qor3 reads its configuration only at "
                      "start-up; restart it") != std::string::npos;
    }
    EXPECT_TRUE(noticed) << stderrText();
    // With WNOHANG, waitpid() returns 0 while the child is still running and the child's process
    // id once it has ended. The check comes after the wait for the notice, so the program has had
    // time to react.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "SIGHUP ended the program";

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(finish(pid), 0) << stderrText();
    // ends_with() makes the stop line the last thing written, so nothing may be reported after it.
    // The status named in the text has to agree with the real one checked just above.
    EXPECT_TRUE(stderrText().ends_with("<6>qor3 stops: SIGTERM received (exit status 0)\n"))
        << stderrText();
}

// The first column of the first row of a query on a database file, with other files
// attached (name, host file).
long long countOf(const fs::path& file, const std::string& sql,
                  const std::vector<std::pair<std::string, fs::path>>& attached = {}) {
    // Both start values matter. `n` stays -1 if the open, the query or the first step fails, which
    // no count can be, so a failure cannot pass for an empty table.
    sqlite3* db = nullptr;
    long long n = -1;
    // Read-only, so that checking cannot change the books; this mode also refuses a missing file
    // instead of creating an empty database.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Each file becomes a schema under the given name, so {"v", sales} lets the query say
        // v.venmo. The result of the attach is not looked at here: if it fails, preparing a query
        // that uses the name fails as well and the function returns -1.
        for (const auto& [name, host] : attached)
            sqlite3_exec(db, ("attach '" + host.string() + "' as " + name).c_str(), nullptr,
                         nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        // Finalizing has to come before the close, because sqlite3_close() refuses a connection
        // with an open statement. Finalizing a null statement, as after a failed prepare, does
        // nothing.
        sqlite3_finalize(st);
    }
    // Stands outside the `if` because a failed open may still leave a handle that has to be
    // released.
    sqlite3_close(db);
    return n;
}

// SIGTERM in the middle of a --cycles run over many waiting lines stops it as it stops the
// service: the receipt import ends after the batch under way (its lines committed and
// marked, the rest waiting), no other register and no other cycle starts, and the run ends
// with status 0 and its stop line. Every line marked imported has its sale line.
TEST_F(Qor3Binary, CyclesStopCleanlyOnSigterm) {
    const fs::path demo = programPath().parent_path() / "qor3-demo";
    if (!fs::exists(demo)) GTEST_SKIP() << "qor3-demo is not built beside the tests";
    if (!platform::SocketIcmpEcho::permitted(nullptr))
        GTEST_SKIP() << "this user may not ping: no register would answer";
    // The amount of lines is what makes the test work: the import of register 1 must still be
    // going on when the signal arrives. Barcodes and invoices are set to 0 so that receipt lines
    // are the work waiting.
    ASSERT_EQ(
        finish(spawn(demo,
                     {"--root", store.root().string(), "--registers", "2", "--lines", "60000",
                      "--barcodes", "0", "--invoices", "0", "--flag-register", "0", "--days", "3"},
                     outPath(), errPath())),
        0)
        << stderrText();
    fs::create_directories(store.root() / "C" / "kelvo" / "bkp");
    // The demo program wrote to this same file. Emptying it keeps its output out of the later
    // check, and truncating leaves the file in place, so the device and inode read next are those
    // the program will see.
    std::ofstream(errPath()) << "";
    struct stat st {};
    ASSERT_EQ(::stat(errPath().c_str(), &st), 0);
    const std::string journal =
        "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const pid_t pid = start({"--root", store.root().string(), "--cycles", "5"}, {journal});
    bool importing = false;
    // Steps of 10 ms instead of the 100 ms used elsewhere, still about 30 seconds in total: the
    // signal should go out soon after the import of register 1 begins, while many batches are
    // left.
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

    // Read together, these counts place the stop: one of the five cycles began, the import of
    // register 1 reported the interruption and still wrote its closing line, and register 2 was
    // not reached.
    const auto lines = logLines(store.logText());
    EXPECT_EQ(countContaining(lines, "<no CR LF>"), 0);
    EXPECT_EQ(countContaining(lines, "- Inizio elaborazione "), 1) << "no other cycle";
    EXPECT_EQ(countContaining(lines, "interrotto su richiesta di arresto"), 1);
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
        // Counts marked receipt lines without a sale line. A sale line has its own number and
        // position in bnumer and bns and keeps the receipt's in numsco and numscons, so it is
        // those two that are matched with the register's bnumer and bns, together with date and
        // register.
        const long long unbacked = countOf(
            reg,
            "select count(*) from movimenti m where aggiornogiacenza = 'S' and not exists "
            "(select 1 from v.venmo s where s.bdator = m.bdator and s.numsco = m.bnumer and "
            "s.numscons = m.bns and s.cassa = m.numcassa)",
            {{"v", sales}});
        const long long written =
            countOf(sales, "select count(*) from venmo where cassa = " + std::to_string(i));
        // The two checks cover both directions. No unbacked line means that nothing was marked
        // without being booked; equal counts mean that no sale line was written for a receipt line
        // still waiting, which the next run would import again.
        EXPECT_EQ(unbacked, 0);
        EXPECT_EQ(marked, written);
        if (i == 1) {
            // At least one batch must have been committed and some lines must be left. A batch is
            // 1000 lines: 3000 marked out of 60000 passes, 2500 would mean that a batch was
            // committed in part.
            EXPECT_GT(marked, 0);
            EXPECT_LT(marked, 60000) << "the import ends at a batch's end";
            EXPECT_EQ(marked % 1000, 0) << "whole batches only";
        } else {
            EXPECT_EQ(marked, 0);
        }
    }
}

TEST_F(Qor3Binary, StatusAfterARun) {
    store.buildStandard(1);
    // Taken before any run, when no status file can exist yet, and expected to give 2. The same
    // command after the run gives 0 or 1, so the three outcomes are told apart by status alone.
    EXPECT_EQ(run({"--root", store.root().string(), "--status"}), 2) << stdoutText();
    EXPECT_NE(stdoutText().find("no status file"), std::string::npos) << stdoutText();
    // 127.0.0.1 synced when this user may ping; else it never answered.
    const bool ping = platform::SocketIcmpEcho::permitted(nullptr);
    ASSERT_EQ(run({"--root", store.root().string(), "--once"}), ping ? 0 : 5) << stderrText();
    if (ping) {
        // Has to be read before the next run, which uses the same error file.
        EXPECT_EQ(stderrText(), "") << "no journal lines for a script";
    }
    const int synced = ping ? 0 : 1;
    EXPECT_EQ(run({"--root", store.root().string(), "--status"}), synced) << stdoutText();
    // The leading line break ties the match to the start of a row, so it is the row of register 1
    // and not a 1 somewhere else in the table.
    EXPECT_NE(stdoutText().find("\n1        "), std::string::npos) << stdoutText();
}

// --metrics-file: written after the cycle, readable by the exporter's user whatever the
// umask; without the option no such file appears.
TEST_F(Qor3Binary, MetricsFileAfterACycle) {
    store.buildStandard(2);
    const fs::path metrics = store.root() / "qor3.prom";
    ASSERT_EQ(run({"--root", store.root().string(), "--once"}), 0) << stderrText();
    // The run without the option comes first on the same store; after the second run the absence
    // of the file could no longer be checked.
    EXPECT_FALSE(fs::exists(metrics));
    // The mask is inherited by the child. 027 takes every right from others, so a file created
    // with 0666 would come out as 0640 and the exporter's user could not read it. The program has
    // to grant that right itself for the last check to pass.
    const mode_t umaskBefore = ::umask(027);
    // The status is kept and checked after the mask is restored: a fatal assertion placed here
    // would leave the changed mask in force for the whole test process.
    const int status =
        run({"--root", store.root().string(), "--cycles", "2", "--metrics-file", metrics.string()});
    ::umask(umaskBefore);
    ASSERT_EQ(status, 0) << stderrText();
    const std::string text = textOf(metrics);
    const std::string answered = platform::SocketIcmpEcho::permitted(nullptr) ? "1" : "0";
    for (const char* reg : {"1", "2"}) {
        SCOPED_TRACE(reg);
        // The line breaks on both sides make this a match of a whole line, so an expected 1 is not
        // satisfied by a value such as 10.
        EXPECT_NE(text.find(std::string("\nqor3_register_answering{register=\"") + reg + "\"} " +
                            answered + "\n"),
                  std::string::npos)
            << text;
    }
    // The store has two registers, so a third one in the metrics would be invented.
    EXPECT_EQ(text.find("register=\"3\""), std::string::npos) << text;
    EXPECT_NE(text.find("\nqor3_startup_done 1\n"), std::string::npos) << text;
    EXPECT_EQ(fs::status(metrics).permissions() & fs::perms::others_read, fs::perms::others_read);
}

// A demo store with register data waiting: receipt lines, invoices and new barcodes at
// every register. Written by qor3-demo, built beside the tests.
void writeDemoStore(const testing::TempStore& store, int registers, int lines, unsigned seed) {
    // A fatal assertion leaves this function but not the test that called it, so callers check
    // HasFatalFailure() before they use the store.
    const fs::path demo = programPath().parent_path() / "qor3-demo";
    ASSERT_TRUE(fs::exists(demo)) << "qor3-demo is not built beside the tests";
    // The store passed in is not the fixture's, so the output goes into that store's own root,
    // under names that differ from those of the later runs there.
    const pid_t pid = Qor3Binary::spawn(
        demo,
        {"--root", store.root().string(), "--registers", std::to_string(registers), "--lines",
         std::to_string(lines), "--invoices", "10", "--barcodes", "20", "--articles", "2000",
         "--seed", std::to_string(seed)},
        store.root() / "demo.out", store.root() / "demo.err");
    ASSERT_EQ(Qor3Binary::finish(pid), 0) << Qor3Binary::textOf(store.root() / "demo.err");
}

// Paths as the program's data spells them. The store's query() takes them in this form, and
// toHost() gives the file behind them.
constexpr const char* kMainDb = "C:\\kelvo\\dati.mdb";
constexpr const char* kSalesDb = "C:\\kelvo\\vendite.mdb";

// What is left waiting at the registers: receipt lines not imported, barcodes not taken over.
long waitingAtRegisters(testing::TempStore& store, int registers) {
    long waiting = 0;
    for (int n = 1; n <= registers; ++n) {
        const std::string reg = testing::TempStore::registerPath(n);
        // One row comes back for each match, so the size of the result is the count. 'N' marks a
        // receipt line and 'A' a barcode still to be taken over; once handled they carry 'S' and
        // 'T', as the booking test checks at its end.
        waiting += static_cast<long>(
            store.query(reg, "select 1 from movimenti where aggiornogiacenza = 'N'").size() +
            store.query(reg, "select 1 from codean where flagagg = 'A'").size());
    }
    return waiting;
}

// The rows of the back-office tables that the cycle writes, and the keys found more than
// once: an invoice header, a sale line of one receipt line, a barcode.
std::map<std::string, long> backOfficeRows(testing::TempStore& store) {
    // A map, so that the results of two stores can be compared with a single ==, and a difference
    // is printed with the table's name.
    std::map<std::string, long> rows;
    for (const char* table : {"fatte", "fatmo", "listi01", "codean"})
        rows[table] =
            static_cast<long>(store.query(kMainDb, std::string("select 1 from ") + table).size());
    for (const char* table : {"vente", "venmo"})
        rows[table] =
            static_cast<long>(store.query(kSalesDb, std::string("select 1 from ") + table).size());
    // Grouping yields one row per repeated key, not per extra copy: an invoice stored three times
    // counts 1 here, and 0 means that no key is repeated. The extra copies themselves show in the
    // plain row counts above.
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
    // The barcode alone is the key: the same code under two articles counts as repeated too.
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
        // Each of the three back-office files gets a store of its own, because a finished run
        // leaves nothing waiting for the next one.
        testing::TempStore held;
        writeDemoStore(held, kRegisters, 2000, 1);
        if (HasFatalFailure()) return;
        // Makes sure that there is work at all. With exactly the amounts asked for, 3 registers x
        // (2000 lines + 20 barcodes) gives 6060, so the bound of 6000 is passed just when barcodes
        // are waiting beside the receipt lines.
        ASSERT_GT(waitingAtRegisters(held, kRegisters), 6000);
        testing::OtherWriter other(held.paths().toHost(file), 5000);
        // Started before the program, so that the holds also fall into its start-up. After the run
        // the writer is stopped and joined before holds() is read, so the count no longer moves.
        other.loop(std::chrono::milliseconds(50), std::chrono::milliseconds(150));
        const int status = finish(spawn(programPath(), {"--root", held.root().string(), "--once"},
                                        held.root() / "out.txt", held.root() / "err.txt"));
        other.stop();
        other.join();
        const std::string log = held.logText();
        EXPECT_EQ(status, 0) << textOf(held.root() / "err.txt") << log;
        // Without this the test could pass with no contention at all, if the run ended before the
        // writer got hold of the file.
        EXPECT_GE(other.holds(), 2) << "the writer held the file during the run";
        // SQLite's text for a busy file is "database is locked", so the word in the log would mean
        // that a wait was given up.
        EXPECT_EQ(countContaining(logLines(log), "locked"), 0) << log;
        EXPECT_EQ(countContaining(logLines(log), "ERRORE"), 0) << log;
        EXPECT_EQ(waitingAtRegisters(held, kRegisters), 0);
        // 10 invoices from each of 3 registers make 30. Fewer would be a lost invoice, more a
        // copied one.
        EXPECT_EQ(held.query(kMainDb, "select 1 from fatte").size(), 10u * kRegisters);
    }
}

// Two `qor3 --once` started together on one root: the second one stops at once, saying
// which process holds the root, and the store ends as after one run alone.
TEST_F(Qor3Binary, TwoStartedTogetherOnOneRootCopyNothingTwice) {
    if (!platform::SocketIcmpEcho::permitted(nullptr))
        GTEST_SKIP() << "this user may not ping, so no register would answer";
    // How two processes overlap differs from one start to the next, so the race is repeated 12
    // times, each time with fresh stores and another seed.
    constexpr int kRegisters = 5;
    constexpr int kTrials = 12;
    for (int trial = 1; trial <= kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const unsigned seed = static_cast<unsigned>(trial);
        testing::TempStore alone, both;
        // Both stores are written with the same seed and amounts. The first is run by a single
        // program and serves as the reference for the second.
        writeDemoStore(alone, kRegisters, 600, seed);
        writeDemoStore(both, kRegisters, 600, seed);
        if (HasFatalFailure()) return;
        ASSERT_EQ(finish(spawn(programPath(), {"--root", alone.root().string(), "--once"},
                               alone.root() / "out.txt", alone.root() / "err.txt")),
                  0)
            << textOf(alone.root() / "err.txt");

        // Separate error files, because the message of the refused process is compared word for
        // word and must not mix with the other's output.
        const fs::path err[2] = {both.root() / "err1.txt", both.root() / "err2.txt"};
        pid_t pid[2];
        // Both are started before either is waited for; a finish() inside the loop would run them
        // one after the other and remove the race.
        for (int k = 0; k < 2; ++k)
            pid[k] = spawn(programPath(), {"--root", both.root().string(), "--once"},
                           both.root() / "out.txt", err[k]);
        // Waiting in this order is harmless even if the second ends first: its status is kept by
        // the system until it is collected.
        const int status[2] = {finish(pid[0]), finish(pid[1])};
        // Either process may win, so the holder is recognised by its status 0. If both ended with
        // 0, the first is taken as holder and the check for 6 fails on the other; if neither did,
        // the assertion on the holder fails.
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
        // The log holds the same sentence without the leading "qor3: ", which is 6 characters, and
        // without the final line break, hence the length minus 7. Exactly one such line is
        // expected, written to the log of the shared root.
        EXPECT_EQ(countContaining(logLines(both.logText()), line.substr(6, line.size() - 7)), 1)
            << both.logText();
        EXPECT_EQ(countContaining(logLines(both.logText()), "- Avvio programma"), 1)
            << "the second did not start up";

        EXPECT_EQ(backOfficeRows(both), backOfficeRows(alone));
        // What is left at the registers has to agree too: equal back-office rows alone would not
        // show a line that was booked but left unmarked.
        EXPECT_EQ(waitingAtRegisters(both, kRegisters), waitingAtRegisters(alone, kRegisters));
        // Equality with the reference is not enough, since both stores could hold the same
        // duplicates; these keys are therefore checked against 0 as well.
        const std::map<std::string, long> rows = backOfficeRows(both);
        for (const char* twice : {"twice: invoice", "twice: sale line", "twice: barcode"})
            EXPECT_EQ(rows.at(twice), 0) << twice;
    }
}

// --check and --status take no lock: they run beside a qor3 that holds the root.
TEST_F(Qor3Binary, CheckAndStatusRunBesideTheHolder) {
    store.buildStandard(1);
    // The test process itself takes the lock, on the same file the program names in its refusal,
    // and keeps the object through the runs below.
    platform::FileLock holder(store.root() / "C" / "kelvo" / "bkp" / "qor3.lock");
    ASSERT_TRUE(holder.held());
    EXPECT_NE(run({"--root", store.root().string(), "--check"}), 6) << stdoutText();
    EXPECT_NE(stdoutText().find("all is well"), std::string::npos) << stdoutText();
    // The status 2 is the one given when no run has written a status file yet, so the command did
    // its normal work and was not turned away by the lock.
    EXPECT_EQ(run({"--root", store.root().string(), "--status"}), 2) << stdoutText();
    // The counterpart to the checks above: with the same lock held, a run that would write is
    // refused. The process named in the message is this test, which shows that the holder's id is
    // read from the lock and not assumed.
    EXPECT_EQ(run({"--root", store.root().string(), "--once"}), 6) << stderrText();
    EXPECT_NE(stderrText().find("(process " + std::to_string(::getpid()) + ")"), std::string::npos)
        << stderrText();
}

// ---- a store with data, through the built program ------------------------------------

// libfaketime, which moves the program's clock without touching the machine's
// (scripts/install-deps.sh installs the faketime package); empty when it is not there.
fs::path fakeTimeLibrary() {
    std::error_code ec;
    // Looks one level below /usr/lib, where the library lies in a directory named after the
    // machine's architecture, such as x86_64-linux-gnu. With the error code passed, a missing or
    // unreadable /usr/lib gives an empty loop instead of an exception.
    for (const auto& dir : fs::directory_iterator("/usr/lib", ec)) {
        const fs::path lib = dir.path() / "faketime" / "libfaketime.so.1";
        if (fs::exists(lib, ec)) return lib;
    }
    return {};
}

using testing::Row;
using testing::TempStore;
using values::Value;

constexpr const char* kMain = "C:\\kelvo\\dati.mdb";
constexpr const char* kSales = "C:\\kelvo\\vendite.mdb";
constexpr const char* kLoyalty = "C:\\kelvo\\fidel.mdb";

// An amount rounded to cents, halves away from zero, as the sale line's "#,###,##0.00".
double cents(double x) { return std::round(x * 100) / 100; }

// Each field of `want` as `got` holds it: a number as a number, a text as that text, Null
// as Null.
void expectFields(const Row& got, const Row& want) {
    // Goes through the expected fields, so other fields that `got` holds are ignored and a test
    // names just what it cares about. A fatal assertion in here ends this comparison, not the
    // calling test.
    for (const auto& [field, expected] : want) {
        SCOPED_TRACE(field);
        const auto it = got.find(field);
        ASSERT_NE(it, got.end()) << "no field " << field;
        const Value& v = it->second;
        if (expected.isNull()) {
            EXPECT_TRUE(v.isNull()) << v.debugString();
        } else if (expected.isNumber()) {
            ASSERT_TRUE(v.isNumber()) << v.debugString();
            // Compared as doubles with a small tolerance, so a whole number and a real one of the
            // same size agree, as 15 and 15.0, and the rounding of sums and products does no harm.
            EXPECT_NEAR(v.toDouble(), expected.toDouble(), 1e-6);
        } else {
            // Value's == needs the same kind and content. An expected text "10" is thus not met by
            // the number 10, and a blank text is neither Null nor the empty text.
            EXPECT_EQ(v, expected) << v.debugString();
        }
    }
}

// Every row of every table the program writes, in a fixed order.
std::vector<Row> everything(TempStore& s) {
    // Rows are collected into one list so that two states of the books can be compared with ==.
    // Ordering by rowid makes the position of each row repeatable; a row added, lost or changed
    // makes the lists differ.
    std::vector<Row> rows;
    auto add = [&](const std::string& file, const std::string& sql) {
        for (Row& r : s.query(file, sql)) rows.push_back(std::move(r));
    };
    add(kSales, "select * from venmo order by rowid");
    add(kSales, "select * from vente order by rowid");
    for (const char* table : {"listi01", "codean", "clienti", "numeri", "casse", "fatte", "fatmo"})
        add(kMain, std::string("select * from ") + table + " order by rowid");
    add(kLoyalty, "select * from movtessere order by rowid");
    // Fixed to registers 1 and 2, so the store has to be built with two of them. Their tables are
    // included because the marks on lines and barcodes are part of what a run changes.
    for (int reg = 1; reg <= 2; ++reg) {
        add(TempStore::registerPath(reg), "select * from movimenti order by rowid");
        add(TempStore::registerPath(reg), "select * from codean order by rowid");
    }
    return rows;
}

class Qor3Books : public Qor3Binary {
  protected:
    void SetUp() override {
        Qor3Binary::SetUp();
        // The skip in the base function returned from there alone; without this line the checks
        // below would go on although the program is not built.
        if (IsSkipped()) return;
        if (fakeTimeLibrary().empty())
            GTEST_SKIP() << "needs libfaketime (the faketime package, which "
                            "scripts/install-deps.sh installs) to set the program's day";
        if (!platform::SocketIcmpEcho::permitted(nullptr))
            GTEST_SKIP() << "needs a user that may send ICMP echoes to 127.0.0.1 and 127.0.0.2";
    }

    // qor3 --once on 12 March 2025 at 10:00.
    int runOnce() {
        // The "@" lets the clock start at the given moment and run on instead of standing still.
        // The monotonic clock is left real, so that waits and timeouts measured with it last as
        // long as they should. A fixed day is needed because the expected dates and the year of
        // the counters are written out in the test.
        return finish(start({"--root", store.root().string(), "--once"},
                            {"LD_PRELOAD=" + fakeTimeLibrary().string(),
                             "FAKETIME=@2025-03-12 10:00:00", "FAKETIME_DONT_FAKE_MONOTONIC=1"}));
    }

    void addLine(int reg, Row fields) {
        // Defaults for a waiting line: marked "N", dated on the day runOnce() sets, and carrying
        // the register's own number. A test then gives just what matters for its case.
        Row row{{"bflag3", "S"},
                {"aggiornogiacenza", "N"},
                {"bdator", "2025-03-12"},
                {"bns", 1},
                {"codrep", 3},
                {"descrizione", "VARIE"},
                {"sconto", 0.0},
                {"operatore", 7},
                {"tiporecord", 1},
                {"numcassa", reg},
                {"bflag1", " "}};
        // Assignment rather than insertion, so a field given by the caller replaces the default,
        // as tiporecord 23 does for the points line, and a field without default is added.
        for (auto& [k, v] : fields) row[k] = v;
        store.insert(TempStore::registerPath(reg), "movimenti", row);
    }
    // With no row found, an empty one is returned: expectFields() then reports the missing field
    // instead of the test reading past the end of the list. More than one row is a failure too,
    // but the first is still compared.
    Row one(const std::string& file, const std::string& sql) {
        auto rows = store.query(file, sql);
        EXPECT_EQ(rows.size(), 1u) << sql;
        return rows.empty() ? Row{} : rows[0];
    }
};

// Thirteen NUL characters, a text of length 13 and not an empty one. It is built by count because
// a text made from a plain character pointer would end at the first NUL.
const std::string kNoCode(13, '\0');

// Two registers, each with receipt lines of the day, an invoice and a barcode; register 2
// has closed its day. Every value below is worked out from the store's data.
TEST_F(Qor3Books, OneRunBooksEveryKindOfLineAndASecondChangesNothing) {
    store.buildStandard(2);
    // Articles: a pack of 6 (VAT 10), a cheese sold by price-embedded code (VAT 4), bread
    // sold without a code and found by its description (VAT 4).
    store.insert(
        kMain,
        {{"listi01",
          {{"codart", 100},
           {"desart", "ACQUA X6"},
           {"umart", "CF"},
           {"przpub", 0.5},
           {"ivart", 10},
           {"cofart", 0.25},
           {"cosmp", 0.25},
           {"codrep", 2},
           {"desrep", "BEVANDE"},
           {"qinv", 100.0},
           {"qven", 0.0},
           {"qultven", 0.0}}},
         {"listi01",
          {{"codart", 200},
           {"desart", "FORMAGGIO"},
           {"umart", "KG"},
           {"przpub", 12.0},
           {"ivart", 4},
           {"cofart", 8.0},
           {"cosmp", 8.0},
           {"codrep", 1},
           {"desrep", "ALIMENTARI"},
           {"qinv", 20.0},
           {"qven", 0.0},
           {"qultven", 0.0}}},
         {"listi01",
          {{"codart", 300},
           {"desart", "PANE"},
           {"umart", "KG"},
           {"przpub", 2.0},
           {"ivart", 4},
           {"cofart", 1.0},
           {"cosmp", 1.0},
           {"codrep", 1},
           {"desrep", "ALIMENTARI"},
           {"qinv", 30.0},
           {"qven", 0.0},
           {"qultven", 0.0}}},
         {"codean",
          {{"eanare", "8001234567890"},
           {"codare", 100},
           {"desart", "ACQUA X6"},
           {"pezzix", 6.0},
           {"prezzo", 0.5},
           {"prezzox", 3.0},
           {"einv", 50.0},
           {"even", 0.0},
           {"aggi", "A"}}},
         {"codean", {{"eanare", "2001234000007"}, {"codare", 200}, {"desart", "FORMAGGIO"}}},
         {"codean", {{"eanare", "8000000000024"}, {"codare", 300}, {"desart", "PANE COMUNE"}}},
         {"clienti",
          {{"codice", 1},
           {"tessera", "CARD1"},
           {"punticum", 100},
           {"puntisca", 20},
           {"puntisal", 80},
           {"trasmesso", "T"}}},
         {"numeri", {{"codutente", 1}, {"anno", 2025}, {"tipo", "VE"}, {"ultnum", 41}}},
         {"numeri", {{"codutente", 1}, {"anno", 2025}, {"tipo", "FT"}, {"ultnum", 9}}}});

    // Register 1: receipt 1 (two packs; 0.250 kg of cheese at 12.00), receipt 2 (a code the
    // back office does not know, a returned pack, 15 points on the card, bread without a
    // code).
    addLine(1, {{"bnumer", 1},
                {"bns", 1},
                {"bora", "08:30:00"},
                {"eanrig", "8001234567890"},
                {"quantita", 2.0},
                {"prezzo", 3.0},
                {"totrig", 6.0},
                {"descrizione", "ACQUA X6"}});
    // The code shares its first seven digits with 2001234000007 in the back office; the digits
    // 00300 that follow match the line's price of 3.00. The quantity of 1.0 is not what gets
    // booked: 3.00 at 12.00 per kg gives 0.25 kg.
    addLine(1, {{"bnumer", 1},
                {"bns", 2},
                {"bora", "08:30:00"},
                {"eanrig", "2001234003008"},
                {"quantita", 1.0},
                {"prezzo", 3.0},
                {"totrig", 3.0},
                {"descrizione", "FORMAGGIO"}});
    // Keeps the default description "VARIE", so neither code nor description leads to an article.
    // The line is still expected to be booked, under article 0, with unit PZ and VAT 22.
    addLine(1, {{"bnumer", 2},
                {"bns", 1},
                {"bora", "09:00:00"},
                {"eanrig", "8009999999999"},
                {"quantita", 1.0},
                {"prezzo", 1.22},
                {"totrig", 1.22}});
    // A return is a line with negative quantity and total, expected to come back as -6 pieces and
    // -1 pack.
    addLine(1, {{"bnumer", 2},
                {"bns", 2},
                {"bora", "09:00:00"},
                {"eanrig", "8001234567890"},
                {"quantita", -1.0},
                {"prezzo", 3.0},
                {"totrig", -3.0},
                {"descrizione", "RESO"}});
    // Here the quantity holds the points and there is no amount. The card is expected to go from
    // 100 to 115 points earned and, with 20 used, to a balance of 95.
    addLine(1, {{"bnumer", 2},
                {"bns", 3},
                {"bora", "09:00:00"},
                {"eanrig", "8009999999999"},
                {"quantita", 15.0},
                {"prezzo", 0.0},
                {"totrig", 0.0},
                {"tiporecord", 23},
                {"tessera", "CARD1"},
                {"descrizione", "PUNTI"}});
    // The description matches the text in the barcode table, "PANE COMUNE", and not the article's
    // own "PANE", so finding article 300 depends on the barcode table's wording.
    addLine(1, {{"bnumer", 2},
                {"bns", 4},
                {"bora", "09:00:00"},
                {"eanrig", kNoCode},
                {"quantita", 1.5},
                {"prezzo", 2.0},
                {"totrig", 3.0},
                {"descrizione", "PANE COMUNE"}});
    // Register 2: one pack, and the day closed.
    addLine(2, {{"bnumer", 7},
                {"bns", 1},
                {"bora", "10:00:00"},
                {"eanrig", "8001234567890"},
                {"quantita", 1.0},
                {"prezzo", 3.0},
                {"totrig", 3.0},
                {"descrizione", "ACQUA X6"}});
    // The file is empty: its presence alone says that the day is closed.
    store.writeFile(TempStore::flagFilePath(2), "");
    // Invoices: FT 10 with two lines at register 1, FT 11 with one at register 2.
    for (int reg = 1; reg <= 2; ++reg) {
        // Gives 10 and 11, following on from the counter, which stands at 9. The loop below writes
        // 3 - reg lines, thus two for register 1 and one for register 2.
        const int numero = 9 + reg;
        store.insert(TempStore::registerPath(reg), "fatte",
                     {{"anno", 2025},
                      {"numero", numero},
                      {"codtipdoc", "FT"},
                      {"fl1ts", "F"},
                      {"dataor", "2025-03-12"},
                      {"totale", 12.2 * reg}});
        for (int bns = 1; bns <= 3 - reg; ++bns)
            store.insert(TempStore::registerPath(reg), "fatmo",
                         {{"bnumer", numero},
                          {"bannoc", 2025},
                          {"codtipdoc", "FT"},
                          {"bns", bns},
                          {"descrizione", "RIGA " + std::to_string(bns)},
                          {"quantita", 1.0 * bns},
                          {"prezzo", 10.0},
                          {"totrig", 10.0 * bns}});
    }
    // Barcodes: a new one at register 1, a new price of the pack at register 2.
    store.insert(TempStore::registerPath(1), "codean",
                 {{"eanare", "8000000000017"},
                  {"desart", "NUOVO"},
                  {"przpub", 2.5},
                  {"ivart", 22},
                  {"codrep", 3},
                  {"tipart", "0"},
                  {"flagagg", "A"}});
    // The code is already known to the back office, so this must update the price from 0.50 to
    // 0.55 and add no article; the code inserted just before is the new one.
    store.insert(TempStore::registerPath(2), "codean",
                 {{"eanare", "8001234567890"},
                  {"desart", "ACQUA X6"},
                  {"przpub", 0.55},
                  {"ivart", 10},
                  {"codrep", 2},
                  {"tipart", "0"},
                  {"flagagg", "A"}});

    ASSERT_EQ(runOnce(), 0) << stderrText() << store.logText();

    // The sale lines, in the order written: register 1 under sale 42 (the counter stood at
    // 41), register 2 under sale 43.
    const double pack = 6;
    auto lines = store.query(kSales, "select * from venmo order by rowid");
    // Six lines from register 1 and one from register 2. Fatal, because the loop further down
    // reads lines[k] for each of the seven expected rows.
    ASSERT_EQ(lines.size(), 7u) << store.logText();
    // In these rows totiva is the gross amount and totrig the net: 6.00 at VAT 10 gives 6.00 /
    // 1.10 = 5.45. Quantities are in pieces, 2 packs x 6 = 12 with colli 2, and the cost is 0.25 x
    // 12 = 3.00. bns runs on through the whole sale, so the first line of receipt 2 is number 3,
    // while numsco and numscons keep the receipt's own numbering.
    const std::vector<Row> want = {
        {{"bnumer", 42},
         {"bns", 1},
         {"articoli", 100},
         {"quantita", 2 * pack},
         {"colli", 2.0},
         {"tipmov", "AR"},
         {"iva", "10"},
         {"totrig", cents(6.0 / 1.10)},
         {"totiva", 6.0},
         {"totcos", 0.25 * 2 * pack},
         {"unitam", "CF"},
         {"numsco", 1},
         {"numscons", 1}},
        {{"bnumer", 42},
         {"bns", 2},
         {"articoli", 200},
         {"quantita", 3.0 / 12.0},
         {"tipmov", "AR"},
         {"iva", "04"},
         {"totrig", cents(3.0 / 1.04)},
         {"totiva", 3.0},
         {"totcos", 8.0 * 0.25},
         {"numsco", 1},
         {"numscons", 2}},
        {{"bnumer", 42},
         {"bns", 3},
         {"articoli", 0},
         {"quantita", 1.0},
         {"unitam", "PZ"},
         {"tipmov", "AR"},
         {"iva", "22"},
         {"totrig", cents(1.22 / 1.22)},
         {"totiva", 1.22},
         {"numsco", 2},
         {"numscons", 1}},
        {{"bnumer", 42},
         {"bns", 4},
         {"articoli", 100},
         {"quantita", -pack},
         {"colli", -1.0},
         {"tipmov", "AR"},
         {"iva", "10"},
         {"totrig", cents(-3.0 / 1.10)},
         {"totiva", -3.0},
         {"numsco", 2},
         {"numscons", 2}},
        {{"bnumer", 42},
         {"bns", 5},
         {"articoli", 0},
         {"quantita", 15.0},
         {"tipmov", " "},
         {"iva", "22"},
         {"totrig", 0.0},
         {"tessera", "CARD1"},
         {"numsco", 2},
         {"numscons", 3}},
        {{"bnumer", 42},
         {"bns", 6},
         {"articoli", 300},
         {"quantita", 1.5},
         {"tipmov", "AR"},
         {"iva", "04"},
         {"totrig", cents(3.0 / 1.04)},
         {"totiva", 3.0},
         {"totcos", 1.5},
         {"eanrig", kNoCode},
         {"numsco", 2},
         {"numscons", 4}},
        {{"bnumer", 43},
         {"bns", 1},
         {"articoli", 100},
         {"quantita", pack},
         {"tipmov", "AR"},
         {"iva", "10"},
         {"totrig", cents(3.0 / 1.10)},
         {"totiva", 3.0},
         {"cassa", 2},
         {"numsco", 7},
         {"numscons", 1}},
    };
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE("sale line " + std::to_string(k + 1));
        Row w = want[k];
        // try_emplace() adds a field when the row does not name it yet, so the defaults for
        // register 1 leave the "cassa" 2 of the last row alone.
        w.try_emplace("bannoc", 2025);
        w.try_emplace("bdator", "2025-03-12");
        w.try_emplace("codute", 1);
        w.try_emplace("cassa", 1);
        w.try_emplace("bflag1", "E");
        expectFields(lines[k], w);
    }

    // The headers: register 2's day is registered from its one line.
    auto headers = store.query(kSales, "select * from vente order by numero");
    ASSERT_EQ(headers.size(), 2u);
    // Register 1 has no closing file, so its header is written but regis stays Null.
    expectFields(headers[0], {{"anno", 2025},
                              {"numero", 42},
                              {"agente", 1},
                              {"dataor", "2025-03-12"},
                              {"regis", Value()}});
    // 3.00 / 1.10 rounds to 2.73, and the narrowing to float gives the value in the precision
    // expected of imp01. In a header totiva is the tax itself, 3.00 - 2.73 = 0.27, unlike the
    // gross amount that the field of the same name holds in a sale line. The unused second rate is
    // expected as two blanks, not Null.
    const float net43 = static_cast<float>(cents(3.0 / 1.10));
    expectFields(headers[1], {{"anno", 2025},
                              {"numero", 43},
                              {"agente", 2},
                              {"dataor", "2025-03-12"},
                              {"regis", "R"},
                              {"totale", 3.0},
                              {"iva01", "10"},
                              {"imp01", static_cast<double>(net43)},
                              {"totimp", cents(net43)},
                              {"totiva", 0.27},
                              {"iva02", "  "}});
    // The closing file must be gone after the run, or the next one would find the day closed
    // again.
    EXPECT_FALSE(store.fileExists(TempStore::flagFilePath(2)));

    // Stock and last sale: the pack sold 2 x 6, returned 6, sold 6 at register 2.
    const double packsSold = (2 - 1 + 1) * pack;
    // packsSold is in pieces: (2 - 1 + 1) x 6 = 12. The stock is then 100 - 12 = 88, worth 88 x
    // 0.25 = 22.00 at cost. The price of 0.55 comes from the barcode waiting at register 2, not
    // from the sales.
    expectFields(one(kMain, "select * from listi01 where codart = 100"),
                 {{"qven", packsSold},
                  {"qgia", 100 - packsSold},
                  {"valgia", (100 - packsSold) * 0.25},
                  {"cosmp", 0.25},
                  {"dultven", "2025-03-12"},
                  {"qultven", packsSold},
                  {"przpub", 0.55},
                  {"datagg", "2025-03-12"}});
    // The barcode keeps its own stock, 50 - 12 = 38. prezzo is the price of a piece and prezzox
    // that of the pack, so the new price must reach both: 6 x 0.55 = 3.30.
    expectFields(one(kMain, "select * from codean where eanare = '8001234567890'"),
                 {{"even", packsSold},
                  {"egia", 50 - packsSold},
                  {"flagean", " "},
                  {"prezzo", 0.55},
                  {"prezzox", 6 * 0.55},
                  {"stato", "R"}});
    expectFields(one(kMain, "select * from listi01 where codart = 200"),
                 {{"qven", 0.25},
                  {"qgia", 19.75},
                  {"valgia", 19.75 * 8},
                  {"qultven", 0.25},
                  {"dultven", "2025-03-12"}});
    // The article's stock moved by 0.25 kg just above, but the count on this barcode stays at 0:
    // the code read at the register carries a price and differs from the stored one.
    expectFields(one(kMain, "select * from codean where eanare = '2001234000007'"),
                 {{"even", 0.0}});
    // This movement can come from the line without a code alone, so it confirms that the article
    // was found by description: 30 - 1.5 = 28.5.
    expectFields(one(kMain, "select * from listi01 where codart = 300"),
                 {{"qven", 1.5}, {"qgia", 28.5}, {"qultven", 1.5}});

    // The card: 15 points earned, the register marked for the customer loader.
    expectFields(one(kMain, "select * from clienti where tessera = 'CARD1'"),
                 {{"punticum", 115},
                  {"puntisca", 20},
                  {"puntisal", 95},
                  {"flagagg", "A"},
                  {"trasmesso", "R"},
                  {"dataagg", "2025-03-12"}});
    expectFields(one(kMain, "select * from casse where numero = 1"),
                 {{"aggiornopuntidacassa", "NONFA"}, {"datauap", "2025-03-12"}});
    // Exactly one movement is expected, since a single line of the receipts is a points line;
    // ordinary sales must leave nothing in this table.
    expectFields(one(kLoyalty, "select * from movtessere"), {{"tipo", 23},
                                                             {"data", "2025-03-12"},
                                                             {"ora", "09:00:00"},
                                                             {"tessera", "CARD1"},
                                                             {"numcassa", 1},
                                                             {"numsco", 2},
                                                             {"punti", 15.0}});

    // The new barcode's article takes the next code after the highest.
    expectFields(one(kMain, "select * from listi01 where codart = 301"),
                 {{"desart", "NUOVO"},
                  {"przpub", 2.5},
                  {"ivart", 22},
                  {"codrep", 3},
                  {"qven", 0},
                  {"datreg", "2025-03-12"}});
    // Ties the new barcode to article 301, one above the highest code 300 in the test's data. With
    // no pack size given, prezzox equals the price of the single piece.
    expectFields(one(kMain, "select * from codean where eanare = '8000000000017'"),
                 {{"codare", 301}, {"even", 0}, {"prezzox", 2.5}, {"aggi", "A"}});

    // Invoices and their counter.
    auto invoices = store.query(kMain, "select * from fatte order by numero");
    ASSERT_EQ(invoices.size(), 2u);
    expectFields(
        invoices[0],
        {{"numero", 10}, {"anno", 2025}, {"codtipdoc", "FT"}, {"codutente", 1}, {"totale", 12.2}});
    expectFields(invoices[1], {{"numero", 11}, {"totale", 24.4}});
    auto invoiceLines = store.query(kMain, "select * from fatmo order by bnumer, bns");
    ASSERT_EQ(invoiceLines.size(), 3u);
    expectFields(invoiceLines[0], {{"bnumer", 10},
                                   {"bns", 1},
                                   {"descrizione", "RIGA 1"},
                                   {"colli", 1.0},
                                   {"totrig", 10.0},
                                   {"codute", 1}});
    expectFields(
        invoiceLines[1],
        {{"bnumer", 10}, {"bns", 2}, {"descrizione", "RIGA 2"}, {"colli", 2.0}, {"totrig", 20.0}});
    expectFields(invoiceLines[2], {{"bnumer", 11}, {"bns", 1}, {"descrizione", "RIGA 1"}});
    // The invoice counter ends at the highest number taken over, 11, although the invoices were
    // numbered by the registers. The sale counter rises by one per register with sales, from 41 to
    // 43.
    expectFields(one(kMain, "select * from numeri where tipo = 'FT'"), {{"ultnum", 11}});
    expectFields(one(kMain, "select * from numeri where tipo = 'VE'"), {{"ultnum", 43}});

    // The registers: every line and barcode marked.
    for (int reg = 1; reg <= 2; ++reg) {
        SCOPED_TRACE("register " + std::to_string(reg));
        for (const Row& r : store.query(TempStore::registerPath(reg), "select * from movimenti"))
            EXPECT_EQ(r.at("aggiornogiacenza"), Value("S"));
        for (const Row& r : store.query(TempStore::registerPath(reg), "select * from codean"))
            EXPECT_EQ(r.at("flagagg"), Value("T"));
    }

    // Taken after the checks above, so the state that the second run must leave alone is known to
    // be right. That run starts at the same faked time and finds nothing waiting; a counter
    // raised, a date rewritten or a stock moved again would show as a difference.
    const std::vector<Row> afterFirst = everything(store);
    ASSERT_EQ(runOnce(), 0) << stderrText();
    EXPECT_EQ(everything(store), afterFirst) << "a second run changed the books";
}

}  // namespace
}  // namespace qor3
