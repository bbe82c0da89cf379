#pragma once
// The ways a run goes without a window.

#include <chrono>
#include <functional>

#include "app/context.h"
#include "app/cycle.h"

namespace qor3::app {

// Start-up, then `cycles` processing cycles back to back, each run as the tick handler
// runs it (logged "- Inizio elaborazione "), whatever start-up found. SIGTERM or SIGINT
// stops the run as it stops runHeadless: the cycle under way ends after the current
// register, and no other cycle starts. Returns the exit status (cycleExitStatus).
// log::LogError from start-up goes to the caller.
int runCycles(AppContext& ctx, int cycles);

// What a run of cycles came to, for a script: 4 (kExitStartupEnded) when start-up ended
// early, so nothing was processed; 5 (kExitNoIcmp) when this user may not send ICMP, so no
// register could answer; 3 (kExitChainFailed) when a register's chain failed in the last
// cycle; else 0: every register worked on was clean.
int cycleExitStatus(const Context& ctx);

// Whether a register that the cycle works on failed in the last cycle.
bool lastCycleFailed(const Context& ctx);

// Start-up, then the 5-second timer until SIGTERM or SIGINT: a cycle on every second
// tick, the timer off during a cycle. A signal during a cycle ends it after the current
// register (at the next point where a stage lets events through). Returns 0.
int runHeadless(AppContext& ctx);

// The tick loop of runHeadless: calls the tick handler every `tick` while the timer is on,
// until `stop` answers true. The wait is the run's clock's sleep, cut into slices of at most
// 100 ms, so that a stop is seen promptly. An error that escapes a tick (the log cannot be written)
// is reported on standard error and the loop goes on.
void runTicks(AppContext& ctx, Timer& timer, std::chrono::milliseconds tick,
              const std::function<bool()>& stop);

}  // namespace qor3::app
