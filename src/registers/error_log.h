#pragma once
// How an error that no stage handles is reported: one timestamped log line that names the
// register and what failed, and the register's last error for the window.

#include <cstdint>
#include <exception>
#include <string_view>

#include "run/context.h"

namespace qor3 {

// Writes "- ERRORE cassa " + i + ": " + what, and keeps `what` as the register's last error.
void logRegisterError(Context& ctx, std::int16_t i, std::string_view what);
void logRegisterError(Context& ctx, std::int16_t i, const std::exception& e);

}  // namespace qor3
