// What a run tells beside its run log: the journal lines of start-up and of each register's
// turn, the status file after a cycle, the service manager's notifications, and exit
// status 3 when a register failed.

#include "app/run_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/check.h"
#include "app/cli.h"
#include "app/cycle.h"
#include "app/runner.h"
#include "app/startup.h"
#include "app/status_file.h"
#include "fixtures/log_lines.h"
#include "fixtures/test_context.h"
#include "run/register_status.h"

namespace qor3::app {
namespace {

namespace fs = std::filesystem;
using qor3::testing::TempStore;
using qor3::testing::TestContext;

// What the service manager was told.
struct RecordingNotifier : ServiceNotifier {
    // Notifications in the order they arrive, each spelled with the keys it stands for. Tests read
    // them by position, so one call too many or too few before an expected entry shifts it and
    // fails the test.
    std::vector<std::string> sent;
    void ready(const std::string& s) override { sent.push_back("READY=1 STATUS=" + s); }
    void status(const std::string& s) override { sent.push_back("STATUS=" + s); }
    void watchdog() override { sent.push_back("WATCHDOG=1"); }
    void stopping(const std::string& s) override { sent.push_back("STOPPING=1 STATUS=" + s); }
};

// Splits at line feeds only, so a carriage return stays in its line, where holdsControl can find
// it. A line feed at the very end adds no empty last line, so the size of the result is the number
// of messages.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// A store of three registers as main builds its context before start-up, with a report.
struct Reported : TestContext {
    // The base class builds a store of three registers with a ready context. Settings, run state
    // and window state are then put back to their defaults, so that start-up itself has to fill
    // them. The report member is already built when this body runs, so its address can be handed
    // over as observer.
    Reported() : TestContext(3) {
        ctx->settings = RunSettings{};
        ctx->run = RunState{};
        ctx->window = WindowState{};
        ctx->observer = &report;
    }
    // The journal lines of register i (those that begin "<p>register i:").
    std::vector<std::string> registerLines(int i) const {
        // The text must stand at position 3, right after a priority such as "<6>", so a summary
        // that mentions registers further on is not taken. The colon in the search text keeps
        // register 1 from matching register 10.
        std::vector<std::string> out;
        for (const std::string& l : linesOf(journalOut.str()))
            if (l.find("register " + std::to_string(i) + ":") == 3) out.push_back(l);
        return out;
    }
    // Reads the file afresh at each call, so a test sees what the latest cycle left. A missing or
    // broken file makes the parser throw, which fails the test at that point.
    nlohmann::json status() const {
        std::ifstream in(statusPath);
        return nlohmann::json::parse(in);
    }
    // The order of these members matters: the report is built last from the journal, the notifier
    // and this path, and the journal from the stream above it. Members are initialised in the
    // order of their declaration, so moving the report up would hand it objects not yet built.
    fs::path statusPath = store.root() / "status.json";
    std::ostringstream journalOut;
    Journal journal{journalOut, true};
    RecordingNotifier notifier;
    RunReport report{
        &journal, notifier, {&files, statusPath, fs::perms::owner_read | fs::perms::owner_write}};
};

// One cycle gives each register a different outcome: register 1 has a barcode to take over, the
// database of register 2 is removed, and register 3 sends no echo reply. The journal, the status
// file and the notifications are then checked against the same three outcomes.
TEST(RunReport, OneCleanOneFailingOneSilentRegister) {
    Reported r;
    r.icmp.setReachable(3, false);
    fs::remove(r.store.paths().toHost(TempStore::registerPath(2)));
    r.store.addRegisterBarcode(1, "8001234567890");
    // Register 1 has closed its day: its flag file is consumed by the cycle.
    const fs::path flag = r.store.paths().toHost("\\\\127.0.0.1\\cash\\cisonodati.txt");
    fs::create_directories(flag.parent_path());
    std::ofstream(flag) << "";
    const std::string logBefore = r.logText();

    // One failed register is enough for this exit status, although register 1 finished its turn
    // without an error. The silence of register 3 does not count as a failure, as
    // ExitStatusOfTheLastCycle shows with a register of its own.
    EXPECT_EQ(runCycles(*r.ctx, 1), kExitChainFailed);

    const auto lines = linesOf(r.journalOut.str());
    // An ASSERT, not an EXPECT, because the lines are indexed next. The whole journal is printed
    // when there are too few of them.
    ASSERT_GE(lines.size(), 4u) << r.journalOut.str();
    EXPECT_EQ(lines[0], "<6>qor3 " QOR3_VERSION " started: root " + r.store.root().string() +
                            ", 3 registers configured");
    const auto one = r.registerLines(1), two = r.registerLines(2), three = r.registerLines(3);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].starts_with("<6>register 1: answered, done in ")) << one[0];
    // The counts are those of this turn. One barcode is written in the singular and a count of
    // zero in the plural. The closing "day registered" belongs to the flag file created above,
    // which must be gone afterwards.
    EXPECT_TRUE(
        one[0].ends_with(" s: 1 barcode taken over, 0 invoices copied, 0 receipt lines "
                         "imported, 0 records refused, day registered"))
        << one[0];
    EXPECT_FALSE(fs::exists(flag));
    ASSERT_EQ(two.size(), 1u);
    EXPECT_TRUE(two[0].starts_with("<3>register 2: answered, failed in ")) << two[0];
    // The form of an operator's message: the path on the host, the Windows path from the store in
    // brackets, then the reason. The same string is expected inside the journal line and, word for
    // word, as lastError in the status file.
    const std::string missing = "cannot open record source: " +
                                r.store.paths().toHost(TempStore::registerPath(2)).string() + " (" +
                                TempStore::registerPath(2) +
                                "): file not found (No such file or directory)";
    EXPECT_NE(two[0].find("(" + missing + "): 0 barcodes"), std::string::npos) << two[0];
    EXPECT_EQ(two[0].find("select"), std::string::npos) << "no SQL text: " << two[0];
    EXPECT_EQ(three, std::vector<std::string>{"<4>register 3: did not answer: host "
                                              "\"127.0.0.3\": no echo reply within 200 ms"});

    const nlohmann::json s = r.status();
    EXPECT_EQ(s["time"], "2025-03-10 09:15:02");
    EXPECT_EQ(s["startup"]["done"], true);
    EXPECT_EQ(s["registersConfigured"], 3);
    ASSERT_EQ(s["registers"].size(), 3u);
    // The JSON array counts from 0, so register 1 is element 0. The run state's own status list is
    // indexed by the register's number instead, as the tests further down use it.
    const nlohmann::json& r1 = s["registers"][0];
    EXPECT_EQ(r1["probe"], "answers");
    EXPECT_EQ(r1["lastTurn"], "clean");
    EXPECT_EQ(r1["lastCleanSync"], "2025-03-10 09:15:02");
    EXPECT_EQ(r1["today"]["barcodes"], 1);
    EXPECT_EQ(r1["linesWaiting"], 0);
    EXPECT_TRUE(r1["lastError"].is_null());
    // A register that has not had a clean turn has null for lastCleanSync, not an empty text or a
    // made-up time. In the same way lastError is null for register 1, which had no error.
    const nlohmann::json& r2 = s["registers"][1];
    EXPECT_EQ(r2["lastTurn"], "failed");
    EXPECT_TRUE(r2["lastCleanSync"].is_null());
    EXPECT_EQ(r2["lastError"], missing);
    EXPECT_EQ(r2["errorSince"], "2025-03-10 09:15:02");
    EXPECT_EQ(s["registers"][2]["probe"], "does not answer");

    // The order counts: readiness is told once start-up is over, then the cycle's summary, then
    // the watchdog's sign of life.
    ASSERT_GE(r.notifier.sent.size(), 3u);
    EXPECT_EQ(r.notifier.sent[0], "READY=1 STATUS=start-up done, 3 registers");
    EXPECT_EQ(r.notifier.sent[1],
              "STATUS=cycle 09:15:02: registers clean: 1; failing: 2; not answering: 3");
    EXPECT_EQ(r.notifier.sent[2], "WATCHDOG=1");

    // The run log has only its own lines: nothing of the journal.
    EXPECT_EQ(qor3::testing::countContaining(qor3::testing::logLines(r.logText()), "register"), 0);
    // The run log tells the failure in its own Italian wording, so the check above for "register"
    // proves that no journal line slipped in, and this one that the failure was logged all the
    // same.
    EXPECT_NE(r.logText().find("- ERRORE cassa 2: "), std::string::npos) << logBefore;
}

// The status file is replaced through the run's file system, with the mode the report was
// given; a failure is told once, in the words an operator reads, and so is its end.
TEST(RunReport, StatusFileGoesThroughTheFileSystem) {
    // A plain context is enough here, because the test calls the report directly and runs no
    // cycle. The fake file system keeps what was written in memory, so the path need not exist on
    // the host, and the check with fs::exists proves that the real disk was left alone.
    TestContext t(2);
    t.ctx->run.startupDone = true;
    t.ctx->run.lastCycleTime = "2025-03-10 09:15:02";
    qor3::testing::FakeFileSystem files;
    const fs::path path = "/srv/qor3/status.json";
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    std::ostringstream out;
    Journal journal(out, true);
    RecordingNotifier notifier;
    RunReport report(&journal, notifier, {&files, path, mode});
    // Keeps only the lines about the status file, since cycleDone may write other lines to the
    // same journal. It reads the stream anew at each call.
    const auto statusLines = [&] {
        std::vector<std::string> lines;
        for (const std::string& l : linesOf(out.str()))
            if (l.find("status file") != std::string::npos) lines.push_back(l);
        return lines;
    };

    report.cycleDone(*t.ctx);
    ASSERT_EQ(files.replaced.count(path), 1u);
    EXPECT_EQ(files.replaced.at(path), statusJson(*t.ctx));
    EXPECT_EQ(files.replacedMode.at(path), mode);
    EXPECT_FALSE(fs::exists(path));

    // Two cycles in a row cannot write the file, yet one warning is expected for both. The cycle
    // time is changed first, so that the content still held under the path can be recognised as
    // the old one by the absence of 09:15:07.
    files.unwritable.insert(path);
    t.ctx->run.lastCycleTime = "2025-03-10 09:15:07";
    report.cycleDone(*t.ctx);
    report.cycleDone(*t.ctx);
    EXPECT_EQ(files.replaced.at(path).find("09:15:07"), std::string::npos)
        << "the old file stays when the new one cannot be written";
    // The next write succeeds and must carry the current state, not the one that failed. It also
    // brings the single line that tells the end of the trouble.
    files.unwritable.clear();
    report.cycleDone(*t.ctx);
    EXPECT_EQ(files.replaced.at(path), statusJson(*t.ctx));
    EXPECT_EQ(statusLines(),
              (std::vector<std::string>{
                  "<4>cannot write the status file /srv/qor3/status.json: No space left on device",
                  "<6>the status file is written again: /srv/qor3/status.json"}));
}

// Two cycles are run for each case. The last case removes the database of register 2 and silences
// the register as well: the missing file then does not make the run fail, because a register that
// does not answer is not a failed one.
TEST(RunReport, ExitStatusOfTheLastCycle) {
    const struct {
        const char* name;
        bool registerTwoMissing;
        bool registerTwoAnswers;
        int status;
    } cases[] = {
        {"all clean", false, true, kExitOk},
        {"register 2 fails", true, true, kExitChainFailed},
        {"register 2 does not answer", true, false, kExitOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reported r;
        r.icmp.setReachable(2, c.registerTwoAnswers);
        if (c.registerTwoMissing) fs::remove(r.store.paths().toHost(TempStore::registerPath(2)));
        EXPECT_EQ(runCycles(*r.ctx, 2), c.status);
    }
}

TEST(RunReport, StartupThatEndedEarlySaysSoAndWhy) {
    Reported r;
    fs::remove(r.store.paths().toHost(TestContext::kMain));
    EXPECT_EQ(runCycles(*r.ctx, 1), kExitStartupEnded);  // nothing was processed
    // The log's line as it stands; the operator is told the file and the reason besides.
    EXPECT_EQ(qor3::testing::countContaining(qor3::testing::logLines(r.logText()),
                                             "ERRORE : DB NON ESISTE "),
              1);
    // Built from the store's own path mapping, since the root folder differs from one store to the
    // next. The same text must appear in the journal, in the notification and in the status file.
    const std::string why =
        "ERRORE : DB NON ESISTE : " + r.store.paths().toHost("C:\\KELVO\\DATI.MDB").string() +
        " (C:\\KELVO\\DATI.MDB): file not found (No such file or directory)";
    const auto lines = linesOf(r.journalOut.str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "<3>qor3 " QOR3_VERSION
                        " started, but start-up ended early: nothing is processed: " +
                            why);
    // Readiness is told even when start-up ended early. The service manager sees a started
    // service, and the status text is what says that nothing is processed.
    EXPECT_EQ(r.notifier.sent.at(0),
              "READY=1 STATUS=nothing is processed: start-up ended early: " + why);
    const nlohmann::json s = r.status();
    EXPECT_EQ(s["startup"]["done"], false);
    EXPECT_EQ(s["startup"]["problem"], why);
}

// Each way start-up ends early names the file it concerns on the host, with why.
TEST(RunReport, StartupThatEndedEarlyNamesTheFile) {
    // The expected text is a function, not a string, because it holds the host path of a store
    // that is created only inside the loop, one for each case.
    const struct {
        const char* name;
        std::function<void(Reported&)> spoil;
        std::function<std::string(Reported&)> problem;
    } cases[] = {
        {"company database missing",
         [](Reported& r) { fs::remove(r.store.paths().toHost(TestContext::kCompany)); },
         [](Reported& r) {
             return "ERRORE : FILE c:\\vask\\kelvo.mdb NON ESISTE : " +
                    r.store.paths().toHost("c:\\vask\\kelvo.mdb").string() +
                    " (c:\\vask\\kelvo.mdb): file not found (No such file or directory)";
         }},
        {"no company record",
         [](Reported& r) { r.store.exec(TestContext::kCompany, "delete from società"); },
         [](Reported& r) {
             return "ERRORE : SOCIETA CON CODICE 1 NON ESISTE : " +
                    r.store.paths().toHost("c:\\vask\\kelvo.mdb").string() +
                    " (c:\\vask\\kelvo.mdb): no società record, codute 1";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reported r;
        c.spoil(r);
        EXPECT_EQ(runCycles(*r.ctx, 1), kExitStartupEnded);
        EXPECT_EQ(r.status()["startup"]["problem"], c.problem(r));
    }
}

// The same failure cycle after cycle: its line once, then a line every 30 cycles, and a
// line when it ends. A silent register has its line when it falls silent; a clean register
// with nothing to do has none.
TEST(RunReport, RepeatedFailuresAreSummarised) {
    Reported r;
    r.icmp.setReachable(3, false);
    fs::remove(r.store.paths().toHost(TempStore::registerPath(2)));
    // With 31 cycles the failing register has exactly two lines: the full one from the first cycle
    // and one summary for 30 cycles. The silent register has a single line for the whole stretch,
    // and register 1, with nothing to do, has none.
    EXPECT_EQ(runCycles(*r.ctx, 31), kExitChainFailed);
    const auto two = r.registerLines(2);
    ASSERT_EQ(two.size(), 2u) << r.journalOut.str();
    EXPECT_TRUE(two[0].starts_with("<3>register 2: answered, failed in ")) << two[0];
    EXPECT_TRUE(
        two[1].starts_with("<3>register 2: same failure for 30 cycles since 09:15: "
                           "cannot open "))
        << two[1];
    EXPECT_EQ(r.registerLines(3).size(), 1u) << r.journalOut.str();
    EXPECT_EQ(r.registerLines(1).size(), 0u) << r.journalOut.str();

    // Mended: the failure's end, then the clean line.
    r.store.createDatabase(TempStore::registerPath(2), "cassa");
    r.store.insert(TempStore::registerPath(2), "Semafori", {{"Flag1", 0}});
    // One more cycle is run by a timer tick on the same context, so the report still remembers the
    // failure it has to close. The tick count is set to 2 before each tick that is meant to run a
    // cycle, here and in the later tests.
    SwitchTimer timer;
    r.ctx->window.tickCount = 2;
    onTimerTick(*r.ctx, timer);
    const auto after = r.registerLines(2);
    ASSERT_EQ(after.size(), 4u);
    // All 31 failed cycles are counted, including those after the last summary. The clean line
    // follows even though register 2 has no work, because a register that has just recovered is
    // worth a line.
    EXPECT_EQ(after[2], "<6>register 2: the last failure ended after 31 cycles since 09:15");
    EXPECT_TRUE(after[3].starts_with("<6>register 2: answered, done in ")) << after[3];
}

TEST(RunReport, ProgressOfALongImportAtMostEveryFiveSeconds) {
    std::ostringstream out;
    Journal journal(out, true);
    RecordingNotifier notifier;
    RunReport report(&journal, notifier, {});
    TestContext t;
    // Each pair is the time in seconds since the start and the lines done so far. The batch at 0
    // starts the interval, 3 is too early, 6 prints 3000, 8 is only two seconds later, 11 is
    // exactly five seconds after 6 and prints 5000, and 12 prints nothing although the import is
    // complete.
    const struct {
        int seconds;
        long done;
    } batches[] = {{0, 1000}, {3, 2000}, {6, 3000}, {8, 4000}, {11, 5000}, {12, 6000}};
    for (const auto& b : batches) {
        t.clock.steps = std::chrono::seconds(b.seconds);
        report.importProgress(*t.ctx, 2, b.done, 6000);
    }
    EXPECT_EQ(out.str(),
              "<6>register 2: 3000 of 6000 receipt lines imported\n"
              "<6>register 2: 5000 of 6000 receipt lines imported\n");
    // The watchdog is told at each of the six batches, printed or not. The five-second limit holds
    // for the journal lines only, so a long import keeps giving signs of life.
    EXPECT_EQ(std::count(notifier.sent.begin(), notifier.sent.end(), "WATCHDOG=1"), 6);

    // A new import starts its own count: its first batch prints nothing.
    t.clock.steps += std::chrono::seconds(60);
    report.importProgress(*t.ctx, 2, 1000, 2000);
    EXPECT_EQ(linesOf(out.str()).size(), 2u);
}

// The receipt import's counts reach the observer as lines done of lines found waiting.
TEST(RunReport, ImportCountsAreProgressAndWaitingLines) {
    // Records only the progress calls, as register, lines done and lines found. The other two
    // notifications have empty bodies, as this test has no use for them.
    struct Recording : RunObserver {
        std::vector<std::array<long, 3>> seen;
        void startupDone(Context&) override {}
        void cycleDone(Context&) override {}
        void importProgress(Context&, int i, long done, long found) override {
            seen.push_back({i, done, found});
        }
    } observer;
    TestContext t;
    t.ctx->observer = &observer;
    const RegisterStatus& s = t.ctx->run.status[2];
    // The value -1 keeps "not known yet" apart from 0, which means that no line is waiting.
    EXPECT_EQ(s.linesWaiting, -1) << "unknown before an import";
    // The import starts with 2500 lines waiting. The first 1000 leave 1500, the three barcodes
    // change nothing, and the second 1000 leave 500. The observer gets the running total, 1000 and
    // then 2000, not the size of each batch.
    importBegins(*t.ctx, 2, 2500);
    countToday(*t.ctx, 2, 1000, 0);
    countToday(*t.ctx, 2, 0, 3);  // barcodes are no import progress
    countToday(*t.ctx, 2, 1000, 0);
    EXPECT_EQ(observer.seen, (std::vector<std::array<long, 3>>{{2, 1000, 2500}, {2, 2000, 2500}}));
    EXPECT_EQ(s.linesWaiting, 500);
    EXPECT_EQ(s.linesToday, 2000);
}

TEST(Journal, OneLineOfValidUtf8WithItsPriority) {
    // The priority becomes the number in front: 6 for Info, 4 for Warning, 3 for Error. Line ends
    // and the escape character turn into visible text. In the last case the lone byte E8 is not
    // valid UTF-8 and is written as \xe8, while the valid pair C3 A8 passes unchanged.
    const struct {
        Priority priority;
        std::string text;
        std::string line;
    } cases[] = {
        {Priority::Info, "register 1: done", "<6>register 1: done\n"},
        {Priority::Warning, "two\nlines\r", "<4>two\\nlines\\r\n"},
        {Priority::Warning, "key \x1b[2J\r\nnext", "<4>key \\x1b[2J\\r\\nnext\n"},
        {Priority::Error, "caff\xE8 \xC3\xA8", "<3>caff\\xe8 \xC3\xA8\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ostringstream out;
        Journal(out, true).write(c.priority, c.text);
        EXPECT_EQ(out.str(), c.line);
    }
    // Without the flag the priority is left out, which suits a terminal, but the line end is still
    // added.
    std::ostringstream plain;
    Journal(plain, false).write(Priority::Error, "on a terminal");
    EXPECT_EQ(plain.str(), "on a terminal\n");
}

TEST(Journal, JournalStreamNamesTheFileOnTheDescriptor) {
    TestContext t;
    const fs::path file = t.store.root() / "err.txt";
    std::ofstream(file) << "";
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The expected form is device number, colon, inode number, as systemd gives it in
    // JOURNAL_STREAM. Both parts must agree with the open descriptor: the same device with another
    // inode is refused, and so are an empty text and the null pointer that stands for an unset
    // variable.
    const std::string mine = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    EXPECT_TRUE(isJournalStream(fd, mine.c_str()));
    EXPECT_FALSE(isJournalStream(fd, (std::to_string(st.st_dev) + ":1").c_str()));
    EXPECT_FALSE(isJournalStream(fd, ""));
    EXPECT_FALSE(isJournalStream(fd, nullptr));
    ::close(fd);
}

}  // namespace
}  // namespace qor3::app

namespace qor3::app {
namespace {

// No byte of a line may be a control character but the CR LF that ends it.
bool holdsControl(const std::string& line) {
    // The cast to unsigned char is needed because plain char may be signed. A UTF-8 byte such as
    // 0xC3 would then be negative, compare as less than 0x20 and be taken for a control character.
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// Line ends and a terminal's escape codes in the store's data (a receipt line's number, an
// invoice's type and year, a register's path) stay inside their message: the run log, the
// journal, the status file and qor3 --status keep one line per message, the data shown
// escaped, and no line of the data's own appears.
TEST(RunReport, DataWithLineEndsAndEscapesStaysOnItsLine) {
    Reported r;
    // Text that looks like a log line of its own. It is placed right after a CR LF in each of the
    // three pieces of data, so if a line end got through unescaped, some output line would begin
    // with it.
    const std::string fake = "- Cassa 9 OK";
    r.store.insert(TempStore::registerPath(1), "movimenti",
                   {{"bflag3", "S"},
                    {"aggiornogiacenza", "N"},
                    {"bdator", "2025-03-10"},
                    {"bnumer", "77\r\n" + fake + "\r\n"},
                    {"bora", "14:05:09"},
                    {"bns", 1},
                    {"eanrig", "8009999999999"},
                    {"codrep", 3},
                    {"quantita", 1.0},
                    {"prezzo", 1.22},
                    {"totrig", 1.22},
                    {"tiporecord", 1},
                    {"numcassa", 1}});
    r.store.insert(
        TempStore::registerPath(1), "fatte",
        {{"fl1ts", "F"}, {"anno", "20\r\n" + fake}, {"numero", 7}, {"codtipdoc", "F\x1b[2J\r\nT"}});
    // The path is bound as a parameter, so its control characters reach the database as they are.
    // No database is created under that path, so the turn of register 2 fails and the path is
    // carried into the error messages checked below.
    r.store.exec(
        TestContext::kMain, "update casse set percorsoint = ? where numero = 2",
        {values::Value("\\\\127.0.0.2\\cassa\\archivi\x1b[31m\r\n" + fake + "\\cassa.mdb")});

    runCycles(*r.ctx, 1);

    const std::string log = r.logText();
    const auto lines = testing::logLines(log);
    for (const std::string& l : lines) {
        SCOPED_TRACE(l);
        EXPECT_FALSE(holdsControl(l));
        EXPECT_FALSE(l.starts_with(fake)) << "a line of the data's own";
    }
    EXPECT_EQ(testing::countContaining(lines, "<no CR LF>"), 0);
    // The doubled backslashes look for the visible characters \r\n in the log, not for a real line
    // end. A count of exactly 1 also shows that the refused receipt line is told once.
    EXPECT_EQ(testing::countContaining(lines, "77\\r\\n" + fake + "\\r\\n"), 1) << log;
    EXPECT_EQ(testing::countContaining(lines, "F\\x1b[2J\\r\\nT della cassa 1 non importata"), 1)
        << log;
    EXPECT_GE(testing::countContaining(lines, "archivi\\x1b[31m\\r\\n" + fake + "\\cassa.mdb"), 1)
        << log;

    const std::string journal = r.journalOut.str();
    for (const std::string& l : linesOf(journal)) {
        SCOPED_TRACE(l);
        EXPECT_FALSE(holdsControl(l));
        // An unescaped line feed would cut a message in two, and its second half would start
        // without a priority. This check finds such a half whatever its text is.
        EXPECT_TRUE(l.starts_with("<")) << "every journal line has its priority";
    }
    const auto two = r.registerLines(2);
    ASSERT_EQ(two.size(), 1u) << journal;
    EXPECT_NE(two[0].find("archivi\\x1b[31m\\r\\n" + fake), std::string::npos) << two[0];

    std::ifstream in(r.statusPath);
    const std::string statusText(std::istreambuf_iterator<char>(in), {});
    for (const std::string& l : linesOf(statusText)) {
        SCOPED_TRACE(l);
        EXPECT_FALSE(holdsControl(l));
    }
    // The raw file was checked above, but JSON escapes control characters by itself and the parser
    // turns them back. Checking the parsed value as well proves that the message was already
    // escaped before it was put into the document.
    const std::string error = r.status()["registers"][1]["lastError"].get<std::string>();
    EXPECT_FALSE(holdsControl(error)) << error;
    EXPECT_NE(error.find("archivi\\x1b[31m\\r\\n" + fake), std::string::npos) << error;

    std::ostringstream table;
    runStatus(r.statusPath, std::time(nullptr), table);
    const auto rows = linesOf(table.str());
    for (const std::string& l : rows) {
        SCOPED_TRACE(l);
        EXPECT_FALSE(holdsControl(l));
        EXPECT_FALSE(l.starts_with(fake));
    }
    // Exactly one row may start with the number 2 and its padding, so the long error of register 2
    // neither splits its row nor starts another.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& l) { return l.starts_with("2        "); }),
              1)
        << table.str();
}

// Every string of a JSON document, one to a line.
void stringsOf(const nlohmann::json& j, std::string& out) {
    // Takes the decoded values and goes down into arrays and objects; the keys of an object are
    // left out. Searching the raw file would miss Windows paths, since JSON doubles their
    // backslashes. The line feed after each string keeps a search from matching across two
    // neighbours.
    if (j.is_string()) out += j.get<std::string>() + "\n";
    if (j.is_structured())
        for (const auto& v : j) stringsOf(v, out);
}

// Moves the fake clock on by `seconds` (within one day).
void advance(platform::LocalTime& t, int seconds) {
    // Works in seconds since midnight: 09:15:02 is 33302, and 30 more give 33332, which is
    // 09:15:32. The date is not touched, so going past midnight would leave an hour of 24 or more.
    int s = t.hour * 3600 + t.minute * 60 + t.second + seconds;
    t.hour = s / 3600;
    t.minute = s / 60 % 60;
    t.second = s % 60;
}

// A failure an operator meets names the file on the host, the Windows path it came from and
// the system's reason, without SQL, in the journal, the status file and qor3 --check alike;
// the run ends with the exit status that tells a script what happened.
TEST(OperatorMessages, NameTheHostFileAndTheReasonEverywhere) {
    const bool root = ::geteuid() == 0;  // root reads through any permission bits
    const auto host = [](Reported& r, int i) {
        return r.store.paths().toHost(TempStore::registerPath(i)).string();
    };
    const struct {
        const char* name;
        bool needsPermissions;
        std::function<void(Reported&)> spoil;
        std::function<std::vector<std::string>(Reported&)> told;  // in all three
        Priority start;                                           // the journal's start line
        int status;
    } cases[] = {
        {"register file unreadable", true,
         [&](Reported& r) { fs::permissions(host(r, 2), fs::perms::none); },
         [&](Reported& r) -> std::vector<std::string> {
             return {host(r, 2) + " (" + TempStore::registerPath(2) +
                     "): cannot be read (Permission denied)"};
         },
         Priority::Info, kExitChainFailed},
        {"register file a folder", false,
         [&](Reported& r) {
             fs::remove(host(r, 2));
             fs::create_directory(host(r, 2));
         },
         [&](Reported& r) -> std::vector<std::string> {
             return {host(r, 2) + " (" + TempStore::registerPath(2) +
                     "): is a folder, not a database (Is a directory)"};
         },
         Priority::Info, kExitChainFailed},
        {"register given as a host name", false,
         [](Reported& r) {
             r.store.exec(TestContext::kMain,
                          "update casse set percorsoint = '\\\\kasse2\\cassa\\archivi\\cassa.mdb' "
                          "where numero = 2");
         },
         [](Reported& r) -> std::vector<std::string> {
             // The register is named by a host name where an IPv4 address is needed. The message
             // still gives the host path that the Windows path maps to. The trouble already shows
             // in the start line's priority, but the exit status stays at kExitOk.
             return {(r.store.root() / "UNC/kasse2/cassa/archivi/cassa.mdb").string() +
                     " (\\\\kasse2\\cassa\\archivi\\cassa.mdb): host \"kasse2\": not an IPv4 "
                     "address (four numbers with dots); host names are not looked up"};
         },
         Priority::Error, kExitOk},
        {"no permission to send ICMP", false,
         [](Reported& r) {
             r.icmp.refused =
                 "This user may not send ICMP echo requests (opening an ICMP socket: Operation "
                 "not permitted)";
         },
         [](Reported&) -> std::vector<std::string> {
             return {
                 "This user may not send ICMP echo requests (opening an ICMP socket: "
                 "Operation not permitted)"};
         },
         Priority::Error, kExitNoIcmp},
        {"refused receipt line", false,
         [](Reported& r) {
             // The price is the text "1,50" with a decimal comma, which is not accepted as a
             // number. Only this line is refused: the register's turn is not a failure, so the
             // exit status is kExitOk.
             r.store.insert(TempStore::registerPath(1), "movimenti",
                            {{"bflag3", "S"},
                             {"aggiornogiacenza", "N"},
                             {"bdator", "2025-03-10"},
                             {"bnumer", 7},
                             {"bora", "10:00:00"},
                             {"bns", 2},
                             {"eanrig", "8000000000017"},
                             {"descrizione", "X"},
                             {"quantita", 1.0},
                             {"prezzo", "1,50"},
                             {"totrig", 1.5},
                             {"tiporecord", 1},
                             {"numcassa", 1}});
         },
         [&](Reported& r) -> std::vector<std::string> {
             return {host(r, 1) + " (" + TempStore::registerPath(1) +
                     "): Scontrino 7 riga 2 della cassa 1 non importato: prezzo \"1,50\" is not "
                     "a number"};
         },
         Priority::Info, kExitOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Root would read the file despite its missing permissions, so the expected failure could
        // not occur. The case is passed over before a store is built for it.
        if (c.needsPermissions && root) continue;
        Reported r;
        c.spoil(r);
        EXPECT_EQ(runCycles(*r.ctx, 2), c.status);
        const std::string journal = r.journalOut.str();
        std::string status;
        stringsOf(r.status(), status);
        // The check gets a context of its own, sharing only the platform, the log and the session
        // with the run. It therefore has to find the problem by itself and cannot take it from the
        // state the cycles left behind.
        Context fresh(r.ctx->platform, *r.log, *r.session);
        std::ostringstream check;
        // The check returns 1 in each case, even where the run itself ends with kExitOk, as with
        // the host name or the refused receipt line.
        EXPECT_EQ(runCheck(fresh, check), 1);
        for (const std::string& text : c.told(r)) {
            EXPECT_NE(journal.find(text), std::string::npos) << text << "\n" << journal;
            EXPECT_NE(status.find(text), std::string::npos) << text << "\n" << status;
            EXPECT_NE(check.str().find(text), std::string::npos) << text << "\n" << check.str();
        }
        for (const std::string& out : {journal, status, check.str()})
            EXPECT_EQ(out.find("select"), std::string::npos) << out;
        // The first three characters of the journal are the priority of the start line, for
        // example "<3>" when start-up already met the problem and "<6>" when it came up only in a
        // register's turn.
        EXPECT_EQ(journal.substr(0, 3), "<" + std::to_string(static_cast<int>(c.start)) + ">")
            << journal;
    }
}

// A refused record has its own line the first time it is met; later cycles only count it.
TEST(OperatorMessages, ARefusedRecordIsToldOnceThenCounted) {
    Reported r;
    r.store.insert(TempStore::registerPath(1), "codean",
                   {{"eanare", "8000000000017"}, {"przpub", ""}, {"flagagg", "A"}});
    EXPECT_EQ(runCycles(*r.ctx, 3), kExitOk);
    const std::string told =
        "<4>register 1: record refused: " +
        r.store.paths().toHost(TempStore::registerPath(1)).string() + " (" +
        TempStore::registerPath(1) +
        "): - Barcode \"8000000000017\" della cassa 1 non importato: przpub \"\" is not a number";
    const auto one = r.registerLines(1);
    EXPECT_EQ(std::count(one.begin(), one.end(), told), 1) << r.journalOut.str();
    // The count stays at 1 after three cycles, so the same record is not added to the day's figure
    // again in each cycle.
    EXPECT_EQ(r.ctx->run.status[1].refusedToday, 1);
}

// A quiet store (three registers that answer and have nothing to do) writes its start line,
// a summary after the first cycle and then one summary an hour: at most two lines an hour.
TEST(QuietJournal, AQuietStoreWritesASummaryAnHour) {
    Reported r;
    startUp(*r.ctx);
    SwitchTimer timer;
    const int step = 30;  // seconds of the run's clock between cycles
    // This makes 241 cycles, 30 seconds apart. The first is at 09:15:32, the 121st at 10:15:32 and
    // the 241st at 11:15:32, each of which writes a summary. Without the added 1 the last cycle
    // would be at 11:15:02, and the third summary would not be due yet.
    for (int k = 0; k < 2 * 3600 / step + 1; ++k) {
        advance(r.clock.t, step);
        r.ctx->window.tickCount = 2;
        onTimerTick(*r.ctx, timer);
    }
    const auto lines = linesOf(r.journalOut.str());
    // The start line and three summaries are the whole journal of two hours. A single line from
    // any register's turn would break the count.
    ASSERT_EQ(lines.size(), 4u) << r.journalOut.str();
    EXPECT_TRUE(lines[0].starts_with("<6>qor3 " QOR3_VERSION " started: ")) << lines[0];
    EXPECT_EQ(lines[1],
              "<6>summary, first cycle: cycle 09:15:32: registers clean: 1,2,3; today: 0 "
              "barcodes taken over, 0 invoices copied, 0 receipt lines imported, 0 records "
              "refused");
    EXPECT_EQ(lines[2],
              "<6>summary, 120 cycles since 09:15: cycle 10:15:32: registers clean: 1,2,3; "
              "today: 0 barcodes taken over, 0 invoices copied, 0 receipt lines imported, 0 "
              "records refused");
    EXPECT_TRUE(lines[3].starts_with("<6>summary, 120 cycles since 10:15: cycle 11:15:32: "))
        << lines[3];
}

// What happened is told, what did not is not: work done, a register falling silent and
// answering again.
TEST(QuietJournal, ARegisterHasALineOnlyWhenSomethingHappened) {
    Reported r;
    startUp(*r.ctx);
    SwitchTimer timer;
    // Runs one cycle without moving the fake clock, so the messages below say "since 09:15"
    // however many cycles pass.
    auto cycle = [&] {
        r.ctx->window.tickCount = 2;
        onTimerTick(*r.ctx, timer);
    };
    cycle();
    EXPECT_TRUE(r.registerLines(1).empty()) << r.journalOut.str();
    r.store.addRegisterBarcode(1, "8001234567890");
    // The first of these cycles takes the barcode over and earns the line. The second finds
    // nothing new and must stay quiet, so the count remains 1.
    cycle();
    cycle();
    ASSERT_EQ(r.registerLines(1).size(), 1u) << r.journalOut.str();
    EXPECT_NE(r.registerLines(1)[0].find("1 barcode taken over"), std::string::npos);

    // Two silent cycles give one warning. The first cycle that answers again gives two lines, the
    // end of the silence with its length and the turn itself, and the one after it gives none:
    // three lines in all.
    r.icmp.setReachable(3, false);
    cycle();
    cycle();
    r.icmp.setReachable(3, true);
    cycle();
    cycle();
    const auto three = r.registerLines(3);
    ASSERT_EQ(three.size(), 3u) << r.journalOut.str();
    EXPECT_TRUE(three[0].starts_with("<4>register 3: did not answer: ")) << three[0];
    EXPECT_EQ(three[1], "<6>register 3: the last silence ended after 2 cycles since 09:15");
    EXPECT_TRUE(three[2].starts_with("<6>register 3: answered, done in ")) << three[2];
}

}  // namespace
}  // namespace qor3::app
