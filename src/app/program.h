#pragma once
// The whole program: the command line, the context on this host, the chosen way of running,
// and the closing of the log and the databases at the end.

#include "app/context.h"

namespace qor3::app {

using WindowEntry = int (*)(AppContext& ctx, int argc, char** argv);

// Returns the exit status (app/cli.h): 0 after a normal end; 1 when the run log cannot be
// opened (or written, or another error escapes the run), with one line on standard error;
// 2 for a command-line mistake, or when a window is asked for and `window` is nullptr (a
// build without one); 3 from --once and --cycles when the last cycle left a register
// failed; 6 when another qor3 holds the root (the lock file ROOT/C/kelvo/bkp/qor3.lock),
// with one line on standard error and in the run log; --check's and --status's own
// statuses. --check and --status take no lock.
int runProgram(int argc, char** argv, WindowEntry window);

}  // namespace qor3::app
