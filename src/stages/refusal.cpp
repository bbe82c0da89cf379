#include "stages/refusal.h"

#include "registers/error_log.h"
#include "run/register_status.h"

namespace qor3 {

namespace {

using Seen = log::RefusalMemory::Seen;

// Meets the refusal and writes its line unless it was written within the hour.
Seen meetAndLog(Context& ctx, const std::string& message, LineKind kind) {
    const Seen seen = ctx.refusals.meet(message, ctx.platform.clock.monotonic());
    if (seen == Seen::Quiet) return seen;
    if (kind == LineKind::Stamped)
        ctx.log.stamped(message);
    else
        ctx.log.plain(message);
    return seen;
}

}  // namespace

void refuseRecord(Context& ctx, std::int16_t i, const std::string& message, LineKind kind) {
    if (meetAndLog(ctx, message, kind) != Seen::First) return;
    countRefusedToday(ctx, i, 1);
    // Worked out once: it maps the register's path to its host file.
    const std::string told = refusalText(ctx, i, message);
    if (RegisterStatus* s = statusOf(ctx, i)) s->lastRefusal = told;
    if (ctx.observer != nullptr) ctx.observer->recordRefused(ctx, i, told);
}

void logRefusal(Context& ctx, const std::string& message, LineKind kind) {
    meetAndLog(ctx, message, kind);
}

void countRefusal(Context& ctx, std::int16_t i, const std::string& key) {
    if (ctx.refusals.meet(key, ctx.platform.clock.monotonic()) == Seen::First)
        countRefusedToday(ctx, i, 1);
}

bool isRefusedValue(const db::DbError& e) { return e.kind() == db::ErrorKind::RefusedValue; }

}  // namespace qor3
