#pragma once
// The shared state of a run that the stages and the register link read: the globals and
// the register fields that start-up settles, each register's status, the platform the
// procedures act through, the run log and the open databases. Built once by main (or
// afresh by each test) and passed by reference. The window's own state is app's
// (app/context.h).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "db/session.h"
#include "log/refusals.h"
#include "log/run_log.h"
#include "platform/interfaces.h"
#include "platform/paths.h"
#include "run/register_number.h"

namespace qor3 {

struct RunSettings {
    std::string mainDbPath, salesDbPath, loyaltyDbPath;
    std::int16_t companyCode = 0;
    std::int32_t registerCount = 0;
    std::string logFile;
    std::string driveFolder;
};

// What the window shows of a register beyond the fixed elements.
enum class ProbeState { Unknown, Answering, NotAnswering, Busy };

// What a register's turn in a cycle came to.
enum class TurnOutcome {
    None,          // no turn yet (or not among the registers the cycle works on)
    NotAnswering,  // the probe had no answer
    Busy,          // its semaphore said busy: skipped
    AlreadyDone,   // worked on earlier in the same cycle
    Clean,         // the chain ran without an error
    Failed,        // an error reached the cycle or the article stage's recovery
};

// A register's last turn: its outcome and what the turn added to the day's counts.
struct RegisterTurn {
    TurnOutcome outcome = TurnOutcome::None;
    long barcodes = 0, invoices = 0, lines = 0, refused = 0;
    bool dayRegistered = false;  // the register's day flag was consumed: its day's sale registered
    double seconds = 0;
    std::string failure;  // the last error of the turn
};

struct RegisterStatus {
    ProbeState probe = ProbeState::Unknown;
    // Why the last probe had no answer, as an operator is told it ("" when it answered).
    std::string probeProblem;
    long linesToday = 0;     // receipt lines imported today
    long barcodesToday = 0;  // barcodes taken over today
    long refusedToday = 0;   // register records refused today for a value their field cannot take
    long invoicesToday = 0;  // register invoices copied today
    std::string lastError;
    std::string lastRefusal;     // the log line of the last record refused (first time in this run)
    std::int32_t countsDay = 0;  // the day the counts belong to, as yyyymmdd (0: none yet)

    // Receipt lines waiting at the register: as its last import found them, less the lines
    // that import wrote; -1 while unknown. `importFound` is what the import under way (or
    // the last one) found waiting, `importDone` the lines it has written so far.
    long linesWaiting = -1;
    long importFound = 0, importDone = 0;

    RegisterTurn lastTurn;
    std::string lastCleanSync;  // local time of the last turn without an error, ISO form
    std::string errorSince;     // local time since when lastError has stood, ISO form
};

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
    RunSettings g;
    RunState run;
    Platform platform;
    log::RunLog& log;
    db::Session& db;
    log::RefusalMemory refusals;      // refused records already logged in this run
    RunObserver* observer = nullptr;  // none in most tests
};

}  // namespace qor3
