#pragma once
// The window of qor3, in its own library (src/app/window/), linked into the program when
// Qt is there; main calls it only when built with QOR3_WITH_WINDOW.
//
// runWindow is handed a context whose run log is not open yet. It builds the window, runs
// startUp(ctx) as the window loads (log::LogError from it ends the run: main reports it),
// owns a 5-second timer implementing qor3::Timer and calls onTimerTick(ctx, timer) on
// each tick, and returns the exit status when the window has closed; main then closes the
// log and every database. While it runs it sends the context's message boxes and event
// yields to the window with app::ScopedRoute / app::routeUserInterface (app/relay.h);
// ctx.window.closeRequested set during a cycle ends the cycle after the current register.

#include "app/context.h"

namespace qor3 {

int runWindow(AppContext& ctx, int argc, char** argv);

}  // namespace qor3
