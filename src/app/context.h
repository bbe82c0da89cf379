#pragma once
// The whole state of a run, which only the application holds: the settings start-up
// settles, the register directory and each register's status, the platform the run acts
// through, the run log, the open databases, the memory of refusals and the window's own
// state. Built once by main (or afresh by each test) and passed by reference within app/;
// the stages get the parts they use (run/turn.h).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/session.h"
#include "log/refusals.h"
#include "log/run_log.h"
#include "platform/interfaces.h"
#include "platform/paths.h"
#include "run/register_number.h"
#include "run/register_status.h"
#include "run/settings.h"
#include "run/turn.h"

namespace qor3 {

// The run's register fields and progress: the register paths, which registers this cycle
// has worked on, each register's status, and how start-up and the last cycle ended.
struct RunState {
    std::array<std::string, 11> registerPaths{};
    std::vector<bool> registerWorked = std::vector<bool>(1, false);
    std::string takeOverFlag = "0";
    std::string dataFolder;
    std::array<RegisterStatus, 11> status{};
    bool loyaltyFileMissingShown = false;  // the missing loyalty file was reported this cycle

    // Why start-up ended before the registers were probed (the log line or the message that
    // said so); empty when it ran to its end, or has not run.
    std::string startupProblem;
    bool startupDone = false;
    // Why this process may not send ICMP echoes, as start-up found it; "" when it may.
    std::string icmpRefusal;
    std::string lastCycleTime;    // local time of the end of the last cycle, ISO form
    double lastCycleSeconds = 0;  // how long the last cycle took
    std::string stopReason;       // what ended the run, once known ("SIGTERM received", ...)
};

// What the run acts through. The stages and the register link reach files only through
// `files`; `paths` maps Windows paths for the database session and the operator's reports.
struct Platform {
    const platform::PathMapper& paths;
    platform::FileSystem& files;
    platform::IcmpEcho& icmp;
    platform::MessageBox& box;
    platform::EventPump& pump;
    platform::Launcher& launcher;
    platform::Clock& clock;
};

struct Context;

// Told what the run does as it goes, beside the run log: the journal on standard error, the
// status file and the service manager (app/run_report.h). Every call is optional to act on.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void startupDone(Context& ctx) = 0;
    virtual void cycleDone(Context& ctx) = 0;
    // A receipt import of register i has written `done` of the `found` lines it found waiting.
    virtual void importProgress(Context& ctx, int i, long done, long found) = 0;
    // A record of register i was refused for the first time in this run; `told` is its log
    // line as an operator is told it (the register's file, the record, the field and the
    // value: refusalText).
    virtual void recordRefused(Context& ctx, int i, const std::string& told) {
        (void)ctx, (void)i, (void)told;
    }
};

struct Context {
    Context(Platform p, log::RunLog& l, db::Session& s) : platform(p), log(l), db(s) {}
    RunSettings settings;
    RunState run;
    Platform platform;
    log::RunLog& log;
    db::Session& db;
    log::RefusalMemory refusals;      // refused records already logged in this run
    RunObserver* observer = nullptr;  // none in most tests

    // The back office as the stages see it.
    BackOffice backOffice() { return BackOffice{db, settings}; }
};

struct WindowState {
    std::int16_t tickCount = 0;
    std::string registerCountText = "Text1";  // the register-count box (design-time content)
    bool closeRequested = false;              // the exit button was pressed during a cycle
};

struct AppContext : Context {
    using Context::Context;
    WindowState window;
    // With the back office on a server: before each cycle, "" when this run still holds the
    // back office's lock, else why not (the cycle is then skipped). Unset: nothing to confirm.
    std::function<std::string()> confirmBackOffice;
};

// Register i's status; nullptr outside 0..kMaxRegisters: those registers have no status,
// and every count below leaves them alone.
inline RegisterStatus* statusOf(Context& ctx, int i) {
    const std::optional<RegisterNumber> n = RegisterNumber::of(i);
    return n ? &ctx.run.status[n->slot()] : nullptr;
}

// Starts the counts of register i afresh when they belong to a day other than the clock's.
inline void rollCountsDay(Context& ctx, int i) {
    if (RegisterStatus* s = statusOf(ctx, i)) rollCountsDay(*s, ctx.platform.clock.now());
}

// Adds to register i's counts of today, and tells the observer of the import's progress.
inline void countToday(Context& ctx, int i, long lines, long barcodes) {
    RegisterStatus* s = statusOf(ctx, i);
    if (s == nullptr) return;
    if (countToday(*s, ctx.platform.clock.now(), lines, barcodes) && ctx.observer != nullptr)
        ctx.observer->importProgress(ctx, i, s->importDone, s->importFound);
}

// A receipt import of register i begins with `found` lines waiting.
inline void importBegins(Context& ctx, int i, long found) {
    if (RegisterStatus* s = statusOf(ctx, i)) importBegins(*s, found);
}

}  // namespace qor3
