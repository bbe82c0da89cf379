// The tick handler and the processing cycle, with a fake prober. The registers' own tables
// are empty and takeOverFlag is "0", so the chain of stages finds nothing to do for them.

#include "app/cycle.h"

#include <gtest/gtest.h>

#include "fixtures/fault_vfs.h"
#include "fixtures/log_lines.h"
#include "fixtures/test_context.h"
#include "run/register_status.h"

namespace qor3 {
namespace {

using testing::FakeIcmp;
using testing::kStamp;
using testing::logLines;
using testing::TempStore;
using testing::TestContext;
using values::Value;

// Records every switch of the timer.
class RecordingTimer : public Timer {
  public:
    // An entry is added for each call, even one that leaves the state as it was, so comparing with
    // {false, true} checks the order and also that there was no extra call.
    std::vector<bool> switches;
    void setEnabled(bool on) override {
        switches.push_back(on);
        on_ = on;
    }
    bool enabled() const override { return on_; }

  private:
    // The timer starts switched on without an entry in switches, so the record holds nothing but
    // what is called after construction.
    bool on_ = true;
};

struct Cycle : TestContext {
    explicit Cycle(int registers, const std::string& vfs = {}) : TestContext(registers, true, vfs) {
        ctx->run.takeOverFlag = "0";
    }
    // The lines come from the whole log of this context, not just the latest cycle; a test that
    // runs several cycles has to subtract what was there before.
    std::vector<std::string> run() {
        cycleRegisters(*ctx, timer);
        return logLines(logText());
    }
    // Reads the register's own database, past the code under test. An empty table gives null,
    // which keeps "no row" apart from a stored 0.
    Value flag(int n) {
        auto rows = store.query(TempStore::registerPath(n), "SELECT Flag1 FROM Semafori");
        return rows.empty() ? Value::null() : rows.front().at("flag1");
    }
    // The UPDATE has no WHERE and inserts nothing, so it needs the row that the fixture's table
    // starts with; after a DELETE it would change nothing.
    void setFlag(int n, int v) {
        store.exec(TempStore::registerPath(n), "UPDATE Semafori SET Flag1 = ?", {Value(v)});
    }
    RecordingTimer timer;
};

// Matched as a whole line, stamp included: for register 1 it is "10/03/2025-09:15:02- Cassa 1 OK".
// A test that moves the clock cannot find its registers this way.
std::string processed(int i) { return kStamp + "- Cassa " + std::to_string(i) + " OK"; }

// The registers handed to the chain, in the order they were.
std::vector<int> processedRegisters(const std::vector<std::string>& lines) {
    std::vector<int> out;
    for (int i = 1; i <= kMaxRegisters; ++i)
        if (testing::indexOf(lines, processed(i)) >= 0) out.push_back(i);
    // The loop above collects by number, so this sort restores the log's order; without it a cycle
    // that ran 3 before 1 would look right. Each number collected has a line, so indexOf cannot
    // return -1 here. A register logged twice still appears once.
    std::sort(out.begin(), out.end(), [&](int a, int b) {
        return testing::indexOf(lines, processed(a)) < testing::indexOf(lines, processed(b));
    });
    return out;
}

TEST(CycleRegisters, UnreachableRegisterIsSkippedSilently) {
    Cycle c(3);
    c.icmp.setReachable(2, false);
    // 2 is a value that a release sets back to 0, so finding 2 afterwards shows that the release
    // was skipped too. Starting from 0 would prove nothing.
    c.setFlag(2, 2);
    const auto lines = c.run();
    EXPECT_EQ(processedRegisters(lines), (std::vector<int>{1, 3}));
    // Without its first letter the text matches both "Cassa 2" and "cassa 2", so progress lines
    // and error lines are both ruled out.
    EXPECT_EQ(testing::countContaining(lines, "assa 2"), 0);
    EXPECT_EQ(c.flag(2), Value(2)) << "an unreachable register's semaphore is not touched";
    EXPECT_EQ(c.timer.switches, (std::vector<bool>{false, true}));
    EXPECT_EQ(c.ctx->run.status[2].probe, ProbeState::NotAnswering);
}

TEST(CycleRegisters, SemaphoreOfRegistersFourAndFive) {
    const struct {
        // Index 0 belongs to register 1, hence the i - 1 below.
        int flag[5];  // Flag1 of registers 1..5 before the cycle
        std::vector<int> processed;
        int after[5];
    } cases[] = {
        {{0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}},
        {{2, 2, 2, 2, 2}, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}},
        // Busy on registers 1 to 3 is not read: processed, and kept.
        {{1, 1, 3, 0, 0}, {1, 2, 3, 4, 5}, {1, 1, 3, 0, 0}},
        // Busy on 4 and 5: skipped, and kept.
        {{0, 0, 0, 1, 7}, {1, 2, 3}, {0, 0, 0, 1, 7}},
        {{0, 0, 0, 1, 2}, {1, 2, 3, 5}, {0, 0, 0, 1, 0}},
    };
    for (const auto& k : cases) {
        std::string name;
        for (int f : k.flag) name += std::to_string(f) + " ";
        SCOPED_TRACE("Flag1 " + name);
        // A new context for each case, so that neither flags nor log lines carry over from the one
        // before.
        Cycle c(5);
        for (int i = 1; i <= 5; ++i) c.setFlag(i, k.flag[i - 1]);
        const auto lines = c.run();
        EXPECT_EQ(processedRegisters(lines), k.processed);
        for (int i = 1; i <= 5; ++i) {
            SCOPED_TRACE("register " + std::to_string(i));
            EXPECT_EQ(c.flag(i), Value(k.after[i - 1]));
        }
        // Skipping a busy register is no error: it is neither logged as one nor shown to the
        // operator.
        EXPECT_EQ(testing::countContaining(lines, "ERRORE"), 0);
        EXPECT_TRUE(c.box.shown.empty());
    }
}

TEST(CycleRegisters, BusyRegisterShowsAsBusy) {
    Cycle c(4);
    c.setFlag(4, 1);
    c.run();
    EXPECT_EQ(c.ctx->run.status[4].probe, ProbeState::Busy);
    EXPECT_EQ(c.ctx->run.status[3].probe, ProbeState::Answering);
}

// Register 4's semaphore is looked at twice, before the chain and again at the release, and each
// look finds no row and shows the box. The missing row does not count as busy, so the register is
// still processed.
TEST(CycleRegisters, EmptySemaphoreTableGivesTheMessageTwice) {
    Cycle c(4);
    c.store.exec(TempStore::registerPath(4), "DELETE FROM Semafori");
    const auto lines = c.run();
    EXPECT_EQ(c.box.shown, (std::vector<std::string>{"Semaforo cassa 4 non inizializzato!",
                                                     "Semaforo cassa 4 non inizializzato!"}));
    EXPECT_EQ(processedRegisters(lines), (std::vector<int>{1, 2, 3, 4}));
}

TEST(CycleRegisters, SemaphoreThatCouldNotBeReadIsNotReleased) {
    testing::FaultVfs vfs;  // outlives the session's connections
    Cycle c(4, vfs.name());
    // Set before the fault is armed; otherwise this write would use up the single failing open.
    c.setFlag(4, 2);
    // Register 4's database cannot be opened once: the read of its semaphore fails; a
    // release would then find the file again and set 2 back to 0.
    vfs.arm({testing::FaultVfs::Op::Open, 1, SQLITE_CANTOPEN, false, "/127.0.0.4/"});
    const auto lines = c.run();
    // Disarmed before flag(4) below opens the same database for the test's own check.
    vfs.disarm();
    // Proves that the fault really struck, so the test cannot pass on a cycle in which nothing
    // failed.
    EXPECT_EQ(vfs.failures(), 1);
    EXPECT_EQ(testing::countContaining(lines, "- ERRORE cassa 4: "), 1);
    EXPECT_EQ(processedRegisters(lines), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c.flag(4), Value(2));
}

TEST(CycleRegisters, NoRegisters) {
    Cycle c(0);
    // At 2 the next tick runs a cycle; at 1 it would pass idle and the log would lack the start
    // line.
    c.ctx->window.tickCount = 2;
    onTimerTick(*c.ctx, c.timer);
    // Compared unsplit, so the blank before CR LF and the absence of further lines are checked as
    // well.
    EXPECT_EQ(c.logText(), kStamp + "- Inizio elaborazione \r\n");
    EXPECT_EQ(c.timer.switches, (std::vector<bool>{false, true}));
    EXPECT_TRUE(c.icmp.sent.empty());
}

TEST(CycleRegisters, OnlyRegistersOneToFive) {
    Cycle c(8);
    for (int i = 1; i <= 8; ++i) c.setFlag(i, 2);
    const auto lines = c.run();
    EXPECT_EQ(processedRegisters(lines), (std::vector<int>{1, 2, 3, 4, 5}));
    for (std::uint32_t a : c.icmp.sent)
        for (int i = 6; i <= 8; ++i) EXPECT_NE(a, FakeIcmp::loopback(i));
    for (int i = 6; i <= 8; ++i) EXPECT_EQ(c.flag(i), Value(2));
}

TEST(CycleRegisters, MissingMainDatabasePath) {
    Cycle c(2);
    c.ctx->settings.mainDbPath = "";
    // Starts with the timer off and the record empty: the single true expected below then shows
    // that this early exit switches the timer on without first switching it off.
    c.timer.setEnabled(false);
    c.timer.switches.clear();
    EXPECT_EQ(c.run(), std::vector<std::string>{"ERRORE :NOME DB NON ESISTE...."});
    EXPECT_EQ(c.timer.switches, std::vector<bool>{true});
    EXPECT_TRUE(c.icmp.sent.empty());
}

TEST(CycleRegisters, ErrorInOneRegisterIsLoggedAndTheNextOneIsProcessed) {
    Cycle c(5);
    for (int i = 1; i <= 5; ++i) c.setFlag(i, 2);
    // Register 2 fails inside its chain, register 4 already when its semaphore is read.
    c.store.writeFile(TempStore::registerPath(2), "not a database");
    c.store.writeFile(TempStore::registerPath(4), "not a database");
    const auto lines = c.run();
    // Register 2 is listed because its line is logged before its chain fails; register 4 fails
    // earlier, at the semaphore, and never gets one.
    EXPECT_EQ(processedRegisters(lines), (std::vector<int>{1, 2, 3, 5}));
    const std::string error2 = kStamp + "- ERRORE cassa 2: ";
    const std::string error4 = kStamp + "- ERRORE cassa 4: ";
    int at2 = -1, at4 = -1;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // rfind with position 0 is a prefix test, needed because the engine's own text follows.
        // The at2 < 0 condition keeps the first match.
        if (lines[k].rfind(error2, 0) == 0 && at2 < 0) at2 = static_cast<int>(k);
        if (lines[k].rfind(error4, 0) == 0 && at4 < 0) at4 = static_cast<int>(k);
    }
    // These must stop the test: a missing error leaves -1, which would satisfy the "less than"
    // checks below.
    ASSERT_GE(at2, 0);
    ASSERT_GE(at4, 0);
    EXPECT_EQ(testing::countContaining(lines, "- ERRORE cassa "), 2);
    EXPECT_LT(testing::indexOf(lines, processed(2)), at2);
    EXPECT_LT(at2, testing::indexOf(lines, processed(3)));
    EXPECT_LT(at4, testing::indexOf(lines, processed(5)));
    EXPECT_FALSE(c.ctx->run.status[2].lastError.empty());
    EXPECT_FALSE(c.ctx->run.status[4].lastError.empty());
    // Registers 2 and 4 are left out since their files are no longer databases that flag() could
    // query.
    for (int i : {1, 3, 5}) EXPECT_EQ(c.flag(i), Value(0)) << "register " << i;
    EXPECT_EQ(c.timer.switches, (std::vector<bool>{false, true}));
}

TEST(CycleRegisters, RegisterAlreadyDoneIsNotHandedOverAgainButReleased) {
    Cycle c(2);
    c.setFlag(1, 2);
    c.ctx->run.registerWorked[1] = true;
    const auto lines = c.run();
    EXPECT_EQ(processedRegisters(lines), std::vector<int>{2});
    EXPECT_EQ(c.flag(1), Value(0));
    // Three entries for two registers, as the vector is indexed by register number and index 0 is
    // spare. The marks are cleared by the end of the cycle, so register 1 is due again in the
    // next.
    EXPECT_EQ(c.ctx->run.registerWorked, std::vector<bool>(3, false));
}

TEST(CycleRegisters, CloseRequestEndsTheCycleAfterTheCurrentRegister) {
    // A box that the operator answers by closing the program.
    struct ClosingBox : platform::MessageBox {
        WindowState* window = nullptr;
        void show(const std::string&, platform::BoxIcon) override { window->closeRequested = true; }
    } box;
    Cycle c(3);
    // A second context is needed to put in the closing box; it shares the store, log and session
    // of c.
    AppContext ctx(Platform{c.store.paths(), c.files, c.icmp, box, c.pump, c.launcher, c.clock},
                   *c.log, *c.session);
    ctx.settings = c.ctx->settings;
    ctx.run = c.ctx->run;
    ctx.window = c.ctx->window;
    // Has to point at the window of the context passed to the cycle; the one in c is a separate
    // copy.
    box.window = &ctx.window;
    // Releasing register 2's semaphore shows the box.
    c.store.exec(TempStore::registerPath(2), "DELETE FROM Semafori");
    cycleRegisters(ctx, c.timer);
    // Register 2 was handed over before its release showed the box, so it is listed; register 3 is
    // never started.
    EXPECT_EQ(processedRegisters(logLines(c.logText())), (std::vector<int>{1, 2}));
}

// The text the log gives after "- ERRORE cassa N: ", "" when there is none.
std::string loggedError(const std::vector<std::string>& lines, int i) {
    const std::string head = kStamp + "- ERRORE cassa " + std::to_string(i) + ": ";
    for (const auto& l : lines)
        if (l.rfind(head, 0) == 0) return l.substr(head.size());
    return {};
}

TEST(CycleRegisters, LastErrorStaysUntilTheRegistersChainRunsWithoutOne) {
    Cycle c(5);
    for (int i = 1; i <= 5; ++i) c.ctx->run.status[i].lastError = "old error";
    c.icmp.setReachable(2, false);                                    // not reached
    c.store.writeFile(TempStore::registerPath(3), "not a database");  // fails this cycle
    c.setFlag(4, 1);                                                  // busy: not worked on
    // Six entries give indexes 0 to 5, so register 5 can be marked.
    c.ctx->run.registerWorked.assign(6, false);
    c.ctx->run.registerWorked[5] = true;  // already handed over: only released
    const auto lines = c.run();

    // The log has the engine's message with the source text; the register's last error is
    // the operator's: the host file, the Windows path and what is wrong, without SQL.
    ASSERT_NE(loggedError(lines, 3).find("select * from fatte"), std::string::npos);
    const std::string failure = "cannot open record source: " +
                                c.store.paths().toHost(TempStore::registerPath(3)).string() + " (" +
                                TempStore::registerPath(3) + "): is not an SQLite database";
    // Register 1 runs clean and loses its old error, and register 3 replaces it. Registers 2, 4
    // and 5 keep theirs because their chains do not run.
    const struct {
        int i;
        std::string lastError;
    } expected[] = {{1, ""}, {2, "old error"}, {3, failure}, {4, "old error"}, {5, "old error"}};
    for (const auto& e : expected) {
        SCOPED_TRACE("register " + std::to_string(e.i));
        EXPECT_EQ(c.ctx->run.status[e.i].lastError, e.lastError);
    }
}

TEST(CycleRegisters, CountersStartAgainOnTheFirstCycleOfANewDay) {
    const struct {
        const char* name;
        platform::LocalTime cycleAt;
        long lines, barcodes;  // expected after the cycle
    } cases[] = {
        {"same day", {2025, 3, 10, 23, 59, 59}, 5, 7},
        {"next day", {2025, 3, 11, 0, 0, 0}, 0, 0},
        {"next year", {2026, 1, 1, 0, 0, 5}, 0, 0},
        {"clock set back a day", {2025, 3, 9, 12, 0, 0}, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Cycle c(2);
        // The counts must be booked under 10 March before the clock moves to the time of the
        // cycle. One second before midnight they stay 5 and 7; at 00:00:00 they are 0. An earlier
        // day resets them too, so any different day counts as new.
        c.clock.t = {2025, 3, 10, 9, 15, 2};
        countToday(*c.ctx, 1, 5, 7);
        c.clock.t = k.cycleAt;
        c.run();
        EXPECT_EQ(c.ctx->run.status[1].linesToday, k.lines);
        EXPECT_EQ(c.ctx->run.status[1].barcodesToday, k.barcodes);
        EXPECT_EQ(c.ctx->run.status[1].countsDay, dayKey(k.cycleAt));
    }
}

TEST(TimerTick, CycleOnEverySecondTick) {
    const struct {
        std::int16_t counter;  // after start-up: 1, or 0 when it ended early
        // One entry per tick. From 1, ticks 2, 4 and 6 run a cycle; from 0 there is one more idle
        // tick at the start, so it is ticks 3 and 5.
        std::vector<bool> cycles;
    } cases[] = {
        {1, {false, true, false, true, false, true}},
        {0, {false, false, true, false, true}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("counter " + std::to_string(k.counter));
        Cycle c(0);
        c.ctx->window.tickCount = k.counter;
        int before = 0;
        for (std::size_t t = 0; t < k.cycles.size(); ++t) {
            SCOPED_TRACE("tick " + std::to_string(t + 1));
            onTimerTick(*c.ctx, c.timer);
            const int now =
                testing::countContaining(logLines(c.logText()), "- Inizio elaborazione ");
            // The log keeps growing, so the difference from the previous count tells whether this
            // very tick started a cycle.
            EXPECT_EQ(now - before, k.cycles[t] ? 1 : 0);
            before = now;
        }
    }
}

}  // namespace
}  // namespace qor3
