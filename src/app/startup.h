#pragma once
// Start-up: runs once, as the window loads (or before the first cycle without a window).
// Opens the run log, reads the company and main databases, records each register's database
// path and probes every register once. What it settles stays in ctx for the whole run.

#include "app/context.h"

namespace qor3 {

// Fails only when the run log cannot be opened (log::LogError naming the file). Every
// later error is written to the log as "- ERRORE avvio: " + what and ends start-up, as a
// configuration that start-up refuses does: the cycles then run as for a start-up that
// ended early.
void startUp(AppContext& ctx);

}  // namespace qor3
