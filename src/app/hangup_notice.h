#pragma once
// SIGHUP does not end a long-running qor3: the configuration is read only at start-up, so
// the signal only has a line written on standard error saying that a restart re-reads it.

#include <string>

namespace qor3::app {

// Installs the handler; `line` (a whole line, newline included) is what it writes. The line
// is kept in static storage, the only place a signal handler can reach.
void installHangupNotice(const std::string& line);

}  // namespace qor3::app
