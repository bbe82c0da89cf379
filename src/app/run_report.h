#pragma once
// What a run tells beside its run log: a line in the journal when it starts and stops, one
// per register and cycle, and progress lines of a long receipt import; the status file after
// every cycle; READY, STATUS and WATCHDOG for the service manager.
//
// A register that fails (or does not answer) the same way cycle after cycle gets its line
// once; then one line every 30 cycles ("same failure for 30 cycles since 14:05"), and a line
// when it ends.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/journal.h"
#include "app/service_notify.h"
#include "run/context.h"

namespace qor3::app {

// The journal line of register i's last turn, and its priority.
std::string turnLine(int i, const RegisterTurn& turn);
Priority turnPriority(const RegisterTurn& turn);
// The one-line summary of the last cycle, as STATUS= shows it.
std::string cycleSummary(const Context& ctx);

class RunReport : public RunObserver {
  public:
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    // `journal` may be nullptr (no journal lines); `statusFile` empty writes no status file.
    RunReport(Journal* journal, ServiceNotifier& notifier, std::filesystem::path statusFile,
              SteadyNow steadyNow = &std::chrono::steady_clock::now);

    void startupDone(Context& ctx) override;
    void cycleDone(Context& ctx) override;
    void importProgress(Context& ctx, int i, long done, long found) override;
    // The run ends: why, and with which exit status.
    void stopped(const std::string& why, int exitStatus);

    static constexpr int kRepeatLineEvery = 30;  // cycles
    static constexpr std::chrono::seconds kProgressEvery{5};

  private:
    struct Repeat {
        std::string key;  // what repeats; empty: nothing
        int cycles = 0;
        std::string since;  // HH:MM of its first cycle
    };
    struct Progress {
        long lastDone = 0, lastFound = 0;
        std::chrono::steady_clock::time_point shown{};
    };
    void write(Priority p, const std::string& text);
    void reportTurn(int i, const RegisterTurn& turn, const std::string& now);
    void writeStatusFile(const Context& ctx);

    Journal* journal_;
    ServiceNotifier& notifier_;
    std::filesystem::path statusFile_;
    SteadyNow steadyNow_;
    std::array<Repeat, kMaxRegisters + 1> repeats_{};
    std::array<Progress, kMaxRegisters + 1> progress_{};
    std::string statusFileProblem_;  // the last failure to write it, reported once
};

}  // namespace qor3::app
