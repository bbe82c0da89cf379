#include "app/cycle.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/register_chain.h"
#include "app/register_report.h"
#include "registers/error_log.h"
#include "registers/registers.h"
#include "run/register_status.h"
#include "stages/sales/day_flag.h"

namespace qor3 {
namespace {

// Only these registers have their semaphore read before they are worked on.
bool readsSemaphore(std::int16_t i) { return i == 4 || i == 5; }

// Whatever happens in the cycle, the timer is switched back on and the databases the
// cycle opened are closed, so that the next cycle starts afresh.
class CycleEnd {
  public:
    CycleEnd(Context& ctx, Timer& timer) : ctx_(ctx), timer_(timer) {}
    ~CycleEnd() {
        try {
            ctx_.db.closeAll();
        } catch (...) {
        }
        timer_.setEnabled(true);
    }
    CycleEnd(const CycleEnd&) = delete;
    CycleEnd& operator=(const CycleEnd&) = delete;

  private:
    Context& ctx_;
    Timer& timer_;
};

// A register's last error stays on show until its chain runs to the end with no error. The
// error is set aside while the register is worked on: an error of this cycle takes its place,
// and when the chain does not run (busy, already done, failed first) the old one comes back.
class LastErrorScope {
  public:
    explicit LastErrorScope(RegisterStatus& s) : status_(s), previous_(std::move(s.lastError)) {
        status_.lastError.clear();
    }
    ~LastErrorScope() {
        if (!chainDone_ && status_.lastError.empty()) status_.lastError = std::move(previous_);
    }
    void chainDone() { chainDone_ = true; }
    const std::string& previous() const { return previous_; }
    LastErrorScope(const LastErrorScope&) = delete;
    LastErrorScope& operator=(const LastErrorScope&) = delete;

  private:
    RegisterStatus& status_;
    std::string previous_;
    bool chainDone_ = false;
};

// Seconds by the run's monotonic clock since its reading `started`.
double secondsSince(platform::Clock& clock, std::chrono::nanoseconds started) {
    return std::chrono::duration<double>(clock.monotonic() - started).count();
}

bool dayFlagThere(Context& ctx, const std::optional<std::string>& flag) {
    return flag && ctx.platform.files.fileExists(*flag);
}

// The day's counts of a register, to tell what one turn added.
struct Counts {
    std::int32_t day;
    long barcodes, invoices, lines, refused;
    explicit Counts(const RegisterStatus& s)
        : day(s.countsDay),
          barcodes(s.barcodesToday),
          invoices(s.invoicesToday),
          lines(s.linesToday),
          refused(s.refusedToday) {}
};

// What register i's turn added to its counts (all of them when the day turned meanwhile).
void addedCounts(RegisterTurn& turn, const Counts& before, const RegisterStatus& s) {
    const Counts after(s);
    const bool sameDay = after.day == before.day;
    turn.barcodes = after.barcodes - (sameDay ? before.barcodes : 0);
    turn.invoices = after.invoices - (sameDay ? before.invoices : 0);
    turn.lines = after.lines - (sameDay ? before.lines : 0);
    turn.refused = after.refused - (sameDay ? before.refused : 0);
}

// Runs the register's turn; returns what it came to.
RegisterTurn runTurn(Context& ctx, Turn& turn, LastErrorScope& lastError) {
    const std::int16_t i = turn.number.value();
    const std::string& path = turn.path;
    RegisterStatus& status = ctx.run.status[static_cast<std::size_t>(i)];
    RegisterTurn done;
    bool chainRan = false;
    const std::optional<std::string> flag = dayFlagFile(path);
    bool flagBefore = false;
    // A semaphore that could not be read is left as it is: releasing it would tell the
    // register that its data was taken when nothing ran.
    bool release = !readsSemaphore(i);
    try {
        if (readsSemaphore(i)) {
            const bool busy = readSemaphore(ctx.db, ctx.platform.box, turn) != 0;
            release = true;
            if (busy) {
                status.probe = ProbeState::Busy;
                ctx.db.close(path);
                done.outcome = TurnOutcome::Busy;
                return done;
            }
        }
        if (!ctx.run.registerWorked.at(static_cast<std::size_t>(i))) {
            flagBefore = dayFlagThere(ctx, flag);
            ctx.log.stamped("- Cassa " + std::to_string(i) + " OK");
            runRegisterChain(ctx, turn);
            lastError.chainDone();
            chainRan = true;
        }
    } catch (const std::exception& e) {
        logRegisterError(ctx, i, e);
    } catch (...) {
        logRegisterError(ctx, i, "unknown error");
    }

    if (release) releaseSemaphore(ctx.db, ctx.platform.box, turn);
    // The register's database is let go at once, so that a share that goes away takes
    // nothing of the next register with it.
    try {
        ctx.db.close(path);
    } catch (const std::exception& e) {
        logRegisterError(ctx, i, e);
    }
    // The flag file is deleted only after the registration's commit: gone means registered.
    done.dayRegistered = flagBefore && !dayFlagThere(ctx, flag);
    if (!status.lastError.empty()) {
        done.outcome = TurnOutcome::Failed;
        done.failure = status.lastError;
    } else {
        done.outcome = chainRan ? TurnOutcome::Clean : TurnOutcome::AlreadyDone;
    }
    return done;
}

void processRegister(Context& ctx, std::int16_t i) {
    Turn turn = turnOf(ctx, i);
    RegisterStatus& status = ctx.run.status[turn.number.slot()];
    const std::chrono::nanoseconds started = ctx.platform.clock.monotonic();
    turn.answered = registerAnswers(ctx, turn.path, i);
    if (!turn.answered) {
        status.lastTurn = RegisterTurn{};
        status.lastTurn.outcome = TurnOutcome::NotAnswering;
        status.lastTurn.failure = status.probeProblem;
        return;
    }
    const Counts before(status);
    LastErrorScope lastError(status);
    RegisterTurn done = runTurn(ctx, turn, lastError);
    addedCounts(done, before, status);
    done.seconds = secondsSince(ctx.platform.clock, started);

    const std::string now = isoMoment(ctx.platform.clock.now());
    if (done.outcome == TurnOutcome::Clean) {
        status.lastCleanSync = now;
        status.errorSince.clear();
    } else if (done.outcome == TurnOutcome::Failed &&
               (lastError.previous() != status.lastError || status.errorSince.empty())) {
        status.errorSince = now;
    }
    status.lastTurn = std::move(done);
}

}  // namespace

void onTimerTick(AppContext& ctx, Timer& timer) {
    if (ctx.window.tickCount < 2) {
        ++ctx.window.tickCount;
        return;
    }
    ctx.log.stamped("- Inizio elaborazione ");
    const std::chrono::nanoseconds started = ctx.platform.clock.monotonic();
    cycleRegisters(ctx, timer);
    ctx.run.lastCycleSeconds = secondsSince(ctx.platform.clock, started);
    ctx.window.tickCount = 1;
    ctx.run.lastCycleTime = isoMoment(ctx.platform.clock.now());
    if (ctx.observer != nullptr) ctx.observer->cycleDone(ctx);
}

void cycleRegisters(AppContext& ctx, Timer& timer) {
    if (ctx.settings.mainDbPath.empty()) {
        ctx.log.plain("ERRORE :NOME DB NON ESISTE....");
        timer.setEnabled(true);
        return;
    }
    if (ctx.confirmBackOffice) {
        // Two runs on one back office would book the registers' lines twice.
        if (const std::string why = ctx.confirmBackOffice(); !why.empty()) {
            ctx.log.stamped("- ERRORE back office: " + why + ": the cycle is skipped");
            timer.setEnabled(true);
            return;
        }
    }
    timer.setEnabled(false);
    CycleEnd end(ctx, timer);
    // The window shows zero for every register from the first cycle of a new day on.
    for (int i = 1; i <= kMaxRegisters; ++i) {
        rollCountsDay(ctx, i);
        ctx.run.status[static_cast<std::size_t>(i)].lastTurn = RegisterTurn{};
    }
    ctx.run.loyaltyFileMissingShown = false;  // told once in every cycle

    for (std::int16_t i = 1; i <= kCycleRegisters && i <= ctx.settings.registerCount; ++i) {
        if (ctx.window.closeRequested) break;
        processRegister(ctx, i);
    }
    for (std::int32_t i = 1; i <= ctx.settings.registerCount; ++i)
        if (static_cast<std::size_t>(i) < ctx.run.registerWorked.size())
            ctx.run.registerWorked[static_cast<std::size_t>(i)] = false;
}

}  // namespace qor3
