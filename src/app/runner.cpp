#include "app/runner.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>

#include "app/cli.h"
#include "app/relay.h"
#include "app/startup.h"
#include "values/text.h"

namespace qor3::app {
namespace {

constexpr std::chrono::milliseconds kTimerInterval{5000};
constexpr std::chrono::milliseconds kStopCheck{100};

// The number of the SIGTERM or SIGINT received, 0 before. A signal handler can reach
// nothing else, so this one flag lives outside the context.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int signal) { stopSignal = signal; }

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Where a stage lets events through, a pending stop asks the cycle to end after the
// current register, as the exit button of the window does: its work so far is committed and
// marked (or rolled back) as at the end of any turn.
class StopRequestPump : public platform::EventPump {
  public:
    explicit StopRequestPump(WindowState& window) : window_(window) {}
    void yield() override {
        if (stopSignal != 0) window_.closeRequested = true;
    }
    // Asked by a stage that would end early: the cycle then also ends after this register.
    bool stopRequested() override {
        yield();
        return stopSignal != 0;
    }

  private:
    WindowState& window_;
};

std::string stopReasonOf(int signal) {
    return signal == SIGINT ? "SIGINT received" : "SIGTERM received";
}

void sleepUnlessStopped(platform::Clock& clock, std::chrono::milliseconds span,
                        const std::function<bool()>& stop) {
    const std::chrono::nanoseconds until = clock.monotonic() + span;
    while (!stop()) {
        const std::chrono::nanoseconds left = until - clock.monotonic();
        if (left <= std::chrono::nanoseconds::zero()) return;
        clock.sleep(std::min<std::chrono::nanoseconds>(left, kStopCheck));
    }
}

}  // namespace

bool lastCycleFailed(const Context& ctx) {
    for (int i = 1; i <= kCycleRegisters && i <= ctx.settings.registerCount; ++i)
        if (ctx.run.status[static_cast<std::size_t>(i)].lastTurn.outcome == TurnOutcome::Failed)
            return true;
    return false;
}

int runCycles(AppContext& ctx, int cycles) {
    installStopSignals();
    StopRequestPump pump(ctx.window);
    ScopedRoute route(ctx, nullptr, &pump);
    startUp(ctx);
    SwitchTimer timer;
    int done = 0;
    for (; done < cycles && stopSignal == 0; ++done) {
        ctx.window.tickCount = 2;  // no waiting: every call of the tick handler is a cycle
        onTimerTick(ctx, timer);
    }
    ctx.run.stopReason = stopSignal != 0
                             ? stopReasonOf(stopSignal)
                             : std::to_string(done) + (done == 1 ? " cycle" : " cycles") + " done";
    return cycleExitStatus(ctx);
}

int cycleExitStatus(const Context& ctx) {
    if (!ctx.run.startupDone) return kExitStartupEnded;
    if (!ctx.run.icmpRefusal.empty()) return kExitNoIcmp;
    return lastCycleFailed(ctx) ? kExitChainFailed : kExitOk;
}

void runTicks(AppContext& ctx, Timer& timer, std::chrono::milliseconds tick,
              const std::function<bool()>& stop) {
    while (!stop()) {
        sleepUnlessStopped(ctx.platform.clock, tick, stop);
        if (stop()) return;
        if (!timer.enabled()) continue;
        try {
            onTimerTick(ctx, timer);
        } catch (const std::exception& e) {
            std::cerr << "qor3: " << values::printable(e.what()) << "\n";
            timer.setEnabled(true);
        }
    }
}

int runHeadless(AppContext& ctx) {
    installStopSignals();
    StopRequestPump pump(ctx.window);
    ScopedRoute route(ctx, nullptr, &pump);
    startUp(ctx);
    SwitchTimer timer;
    runTicks(ctx, timer, kTimerInterval, [] { return stopSignal != 0; });
    ctx.run.stopReason = stopReasonOf(stopSignal);
    return kExitOk;
}

}  // namespace qor3::app
