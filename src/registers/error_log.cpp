/*
 * Records a register's error in the run log, then in its status; exceptions go through the text
 * overload.
 */
#include "registers/error_log.h"

#include <string>

namespace qor3 {

void logRegisterError(Context& ctx, std::int16_t i, std::string_view what) {
    ctx.log.stamped("- ERRORE cassa " + std::to_string(i) + ": " + std::string(what));
    // The status array has slots 0 to 10, so an error for 11 or -1 is only logged.
    if (i >= 0 && i <= kMaxRegisters) ctx.run.status[static_cast<std::size_t>(i)].lastError = what;
}

void logRegisterError(Context& ctx, std::int16_t i, const std::exception& e) {
    logRegisterError(ctx, i, std::string_view(e.what()));
}

}  // namespace qor3
