#include "registers/error_log.h"

#include <string>

namespace qor3 {

void Registro_errore(Context& ctx, std::int16_t i, std::string_view what) {
    ctx.log.stamped("- ERRORE cassa " + std::to_string(i) + ": " + std::string(what));
    if (i >= 0 && i <= kMaxRegisters) ctx.form.status[static_cast<std::size_t>(i)].lastError = what;
}

void Registro_errore(Context& ctx, std::int16_t i, const std::exception& e) {
    Registro_errore(ctx, i, std::string_view(e.what()));
}

}  // namespace qor3
