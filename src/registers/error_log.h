#pragma once
// How an error that no stage handles is reported: one timestamped log line that names the
// register and what failed (the engine's message, SQL text included), and the register's
// last error as an operator is shown it (operatorText) for the journal, the status file and
// the window.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "log/run_log.h"
#include "platform/paths.h"

namespace qor3 {

// A failure as an operator is told it, on one printable line: a failure of the database
// layer names the operation, the host file and the Windows path it came from, the field, the
// engine's message and the system's reason, and leaves the SQL text out; any other error
// reads as its own message (which names no SQL).
std::string operatorText(const platform::PathMapper& paths, const std::exception& e);

// "HOST (WINDOWS): " of a Windows path, the path alone when it cannot be mapped: how an
// operator's text names a file.
std::string placeOf(const platform::PathMapper& paths, const std::string& windowsPath);

// Why there is no file at a Windows path, as an operator is told it: placeOf and the
// system's reason ("file not found (No such file or directory)", "cannot be read
// (Permission denied)").
std::string missingFile(const platform::PathMapper& paths, const std::string& windowsPath);

// A record of a register refused for a value its field cannot take, as an operator is told
// it: the register's database at `registerPath` (placeOf; nothing when "") and the
// refusal's log line (`message`).
std::string refusalText(const platform::PathMapper& paths, const std::string& registerPath,
                        const std::string& message);
// The same in two steps, for many refusals of one register: how they name its database
// (placeOf; "" for none), worked out once, and the text of each refusal with it.
std::string refusalPlace(const platform::PathMapper& paths, const std::string& registerPath);
std::string refusalText(const std::string& place, const std::string& message);

// Writes "- ERRORE cassa " + i + ": " + what; returns `what` as the register's last error.
std::string logRegisterError(log::RunLog& log, std::int16_t i, std::string_view what);
// Writes the log line with e.what(); returns operatorText(e) as the register's last error.
std::string logRegisterError(log::RunLog& log, const platform::PathMapper& paths, std::int16_t i,
                             const std::exception& e);

}  // namespace qor3
