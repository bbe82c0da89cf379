#pragma once
// What a run tells beside its run log: a line in the journal when it starts and stops, a
// line for a register only when something happened, a summary once an hour, and progress
// lines of a long receipt import; the status file after every cycle; READY, STATUS and
// WATCHDOG for the service manager.
//
// A register gets a line when its turn did work (barcodes, invoices, receipt lines, a day
// registered, a record refused), when its state changes (answers, does not answer, busy,
// failing, clean) and when it fails. A register that fails the same way cycle after cycle
// gets its line once; then one line every 30 cycles ("same failure for 30 cycles since
// 14:05"), and a line when it ends. A quiet store writes the hourly summary and nothing else.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/context.h"
#include "app/journal.h"
#include "app/service_notify.h"
#include "app/status_file.h"

namespace qor3::app {

// The journal line of register i's last turn, and its priority.
std::string turnLine(int i, const RegisterTurn& turn);
Priority turnPriority(const RegisterTurn& turn);
// The one-line summary of the last cycle, as STATUS= shows it.
std::string cycleSummary(const Context& ctx);

class RunReport : public RunObserver {
  public:
    // `journal` may be nullptr (no journal lines); a `statusFile` without a file system
    // writes no status file.
    RunReport(Journal* journal, ServiceNotifier& notifier, StatusFileTarget statusFile);

    void startupDone(Context& ctx) override;
    void cycleDone(Context& ctx) override;
    void importProgress(Context& ctx, int i, long done, long found) override;
    void recordRefused(Context& ctx, int i, const std::string& told) override;
    // The run ends: why, and with which exit status.
    void stopped(const std::string& why, int exitStatus);

    static constexpr int kRepeatLineEvery = 30;                 // cycles
    static constexpr std::chrono::seconds kProgressEvery{5};    // by the run's monotonic clock
    static constexpr std::chrono::seconds kSummaryEvery{3600};  // by the run's monotonic clock

  private:
    struct Repeat {
        std::string key;  // the register's state ("clean", "busy", a failure...); empty: none yet
        int cycles = 0;
        std::string since;  // HH:MM of its first cycle
    };
    struct Summary {
        std::optional<std::chrono::nanoseconds> shownAt;  // the monotonic reading then
        int cycles = 0;                                   // since it was shown
        std::string since;                                // HH:MM of that
    };
    struct Progress {
        long lastDone = 0, lastFound = 0;
        std::chrono::nanoseconds shown{};  // the monotonic reading when it was last shown
    };
    void write(Priority p, const std::string& text);
    void reportTurn(int i, const RegisterTurn& turn, const std::string& now);
    void writeStatusFile(const Context& ctx);
    void summarise(const Context& ctx);

    Journal* journal_;
    ServiceNotifier& notifier_;
    StatusFileTarget statusFile_;
    std::array<Repeat, kMaxRegisters + 1> repeats_{};
    std::array<Progress, kMaxRegisters + 1> progress_{};
    Summary summary_;
    std::string statusFileProblem_;  // the last failure to write it, reported once
};

}  // namespace qor3::app
