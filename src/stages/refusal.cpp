#include "stages/refusal.h"

#include "app/register_status.h"

namespace qor3 {

void refuseRecord(Context& ctx, std::int16_t i, const std::string& message, LineKind kind) {
    const log::RefusalMemory::Seen seen = ctx.refusals.meet(message, ctx.platform.clock.now());
    if (seen == log::RefusalMemory::Seen::Quiet) return;
    if (seen == log::RefusalMemory::Seen::First) countRefusedToday(ctx, i, 1);
    if (kind == LineKind::Stamped)
        ctx.log.stamped(message);
    else
        ctx.log.plain(message);
}

void countRefusal(Context& ctx, std::int16_t i, const std::string& key) {
    if (ctx.refusals.meet(key, ctx.platform.clock.now()) == log::RefusalMemory::Seen::First)
        countRefusedToday(ctx, i, 1);
}

bool isRefusedValue(const db::DbError& e) {
    // The layer's refusal of an assignment: "wrong type: the text ... is not a number".
    return e.operation() == "cannot assign field" && e.detail().rfind("wrong type", 0) == 0;
}

}  // namespace qor3
