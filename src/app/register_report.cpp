/*
 * Carries what happens during a register's turn into that register's status. The free functions
 * record probe answers and logged errors by register number; TurnOutput does the same for the
 * stages, using the turn it was built with, and tells the observer of recorded refusals.
 */
#include "app/register_report.h"

#include <optional>

#include "registers/error_log.h"
#include "registers/registers.h"

namespace qor3 {

bool registerAnswers(Context& ctx, const std::string& path, std::int16_t i) {
    // A number outside the registers, such as the default 0, still gets its probe, but no status
    // receives the result.
    const std::optional<RegisterNumber> n = RegisterNumber::ofRegister(i);
    return qor3::registerAnswers(ctx.platform.icmp, ctx.platform.paths, path,
                                 n ? &ctx.run.status[n->slot()] : nullptr);
}

void logRegisterError(Context& ctx, std::int16_t i, std::string_view what) {
    // The log line is written before the status is looked up, so an error is logged even for a
    // number that has no status.
    std::string kept = logRegisterError(ctx.log, i, what);
    if (RegisterStatus* s = statusOf(ctx, i)) s->lastError = std::move(kept);
}

void logRegisterError(Context& ctx, std::int16_t i, const std::exception& e) {
    std::string kept = logRegisterError(ctx.log, ctx.platform.paths, i, e);
    if (RegisterStatus* s = statusOf(ctx, i)) s->lastError = std::move(kept);
}

void TurnOutput::committed(long lines, long barcodes) {
    countToday(ctx_, turn_.number.value(), lines, barcodes);
}

void TurnOutput::invoiceCopied() {
    countInvoicesToday(ctx_.run.status[turn_.number.slot()], ctx_.platform.clock.now(), 1);
}

void TurnOutput::importFound(long found) { importBegins(ctx_, turn_.number.value(), found); }

log::RefusalMemory::Seen TurnOutput::meetRefusal(const std::string& key) {
    // Monotonic time keeps a change of the wall clock from disturbing the memory, which lives in
    // the context and so outlasts this object.
    return ctx_.refusals.meet(key, ctx_.platform.clock.monotonic());
}

void TurnOutput::recordRefused(const std::string& message) {
    RegisterStatus& s = ctx_.run.status[turn_.number.slot()];
    countRefusedToday(s, ctx_.platform.clock.now(), 1);
    // The register's place is worked out once a turn: it maps the register's path to its
    // host file. Register 0 has no database of its own to name.
    if (!refusalPlace_)
        refusalPlace_ = refusalPlace(ctx_.platform.paths,
                                     turn_.number.value() == 0 ? std::string() : turn_.path);
    const std::string told = refusalText(*refusalPlace_, message);
    s.lastRefusal = told;
    if (ctx_.observer != nullptr) ctx_.observer->recordRefused(ctx_, turn_.number.value(), told);
}

// Raises the day's count alone; the last refusal's text stays and the observer is not called.
void TurnOutput::refusalCounted() {
    countRefusedToday(ctx_.run.status[turn_.number.slot()], ctx_.platform.clock.now(), 1);
}

void TurnOutput::failed(const std::exception& e) {
    logRegisterError(ctx_, turn_.number.value(), e);
}

bool TurnOutput::loyaltyFileMissingFirst() {
    // The flag belongs to the run, not the turn: after the first true, later calls get false, from
    // other registers too.
    if (ctx_.run.loyaltyFileMissingShown) return false;
    ctx_.run.loyaltyFileMissingShown = true;
    return true;
}

}  // namespace qor3
