/*
 * Decides, for each refusal met, whether to log it and whether to count it. The text passed to
 * meetRefusal is the refusal's identity, so a message must read the same each cycle to be
 * recognised.
 */
#include "stages/refusal.h"

namespace qor3 {

namespace {

using Seen = log::RefusalMemory::Seen;

// Meets the refusal and writes its line unless it was written within the hour.
Seen meetAndLog(log::RunLog& log, StageOutput& out, const std::string& message, LineKind kind) {
    const Seen seen = out.meetRefusal(message);
    if (seen == Seen::Quiet) return seen;
    if (kind == LineKind::Stamped)
        log.stamped(message);
    else
        log.plain(message);
    return seen;
}

}  // namespace

void refuseRecord(log::RunLog& log, StageOutput& out, const std::string& message, LineKind kind) {
    // A message met again after the hour is logged once more, but only its first meeting counts.
    if (meetAndLog(log, out, message, kind) == Seen::First) out.recordRefused(message);
}

void logRefusal(log::RunLog& log, StageOutput& out, const std::string& message, LineKind kind) {
    meetAndLog(log, out, message, kind);
}

void countRefusal(StageOutput& out, const std::string& key) {
    if (out.meetRefusal(key) == Seen::First) out.refusalCounted();
}

bool isRefusedValue(const db::DbError& e) { return e.kind() == db::ErrorKind::RefusedValue; }

}  // namespace qor3
