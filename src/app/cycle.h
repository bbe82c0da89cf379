#pragma once
// The timer-driven processing cycle: on every second tick of the 5-second timer, the
// registers 1 to 5 that answer (and whose semaphore allows it) go through the per-register
// chain of stages (app/register_chain.h), one after the other.

#include <cstdint>

#include "app/context.h"

namespace qor3 {

// The cycle works on registers 1 to 5 only; those above are probed at start-up and no more.
inline constexpr std::int16_t kCycleRegisters = 5;

// The timer that drives the cycles: the window's own, or the headless loop's. The cycle
// switches it off while it runs, so that cycles never overlap.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void setEnabled(bool on) = 0;
    virtual bool enabled() const = 0;
};

// A timer that is only a switch, for a loop that does its own waiting.
class SwitchTimer : public Timer {
  public:
    void setEnabled(bool on) override { on_ = on; }
    bool enabled() const override { return on_; }

  private:
    bool on_ = true;
};

// The tick handler: counts ticks and runs a cycle on every second one.
void onTimerTick(AppContext& ctx, Timer& timer);

// One processing cycle. No error of a register ends it: what no stage handles is written
// to the log as "- ERRORE cassa N: ..." and the cycle goes on with the next register.
// A close requested during a register (ctx.window.closeRequested) ends the cycle after it.
void cycleRegisters(AppContext& ctx, Timer& timer);

}  // namespace qor3
