#include "app/register_chain.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/register_report.h"
#include "registers/registers.h"
#include "stages/articles/article_stage.h"
#include "stages/customers/customer_stage.h"
#include "stages/invoices/invoice_import.h"
#include "stages/receipts/receipt_import.h"
#include "stages/sales/day_flag.h"
#include "values/numeric.h"

namespace qor3 {

namespace {

// Probes the register of the turn again; the turn keeps the answer.
bool probeAgain(Context& ctx, Turn& turn) {
    turn.answered = registerAnswers(ctx, turn.path, turn.number.value());
    return turn.answered;
}

// The register's database path, read again from `casse` as each stage that opens the
// database begins (the directory's path is what the probes go to).
std::string databasePathOf(Context& ctx, const Turn& turn) {
    return registerDatabasePath(ctx.backOffice(), turn.number.value());
}

// Marks the register processed in this cycle: its article walk is through.
void markWalked(Context& ctx, const Turn& turn) {
    std::vector<bool>& worked = ctx.run.registerWorked;
    if (worked.size() <= turn.number.slot()) worked.resize(turn.number.slot() + 1, false);
    worked[turn.number.slot()] = true;
}

}  // namespace

bool runCustomerStage(Context& ctx, Turn& turn) {
    beginCustomerStage(ctx.log);
    if (!probeAgain(ctx, turn)) return false;
    (void)clearSentCustomers(ctx.backOffice(), ctx.log);
    return true;
}

void runInvoiceImport(Context& ctx, Turn& turn) {
    TurnOutput out(ctx, turn);
    const std::string path = databasePathOf(ctx, turn);
    if (!probeAgain(ctx, turn)) return;
    (void)importInvoices(ctx.backOffice(), ctx.log, out, turn, path);
}

Turn turnOf(Context& ctx, std::int16_t i) {
    const std::optional<RegisterNumber> n = RegisterNumber::of(i);
    return Turn::of(i, n ? ctx.run.registerPaths[n->slot()] : std::string());
}

std::int16_t runReceiptSteps(Context& ctx, Turn& turn) {
    TurnOutput out(ctx, turn);
    const BackOffice office = ctx.backOffice();
    beginReceiptImport(ctx.log);
    const std::string path = databasePathOf(ctx, turn);
    probeAgain(ctx, turn);
    const ReceiptPlatform parts{ctx.platform.files, ctx.platform.clock, ctx.platform.pump,
                                ctx.platform.box};
    const ReceiptImport import = importReceipts(office, ctx.log, parts, out, turn, path);
    // A day whose lines still wait is not registered: the flag stays for the next run.
    if (!import.stopped)
        (void)consumeDayFlag(office, ctx.log, ctx.platform.files, ctx.platform.pump,
                             import.registerPath, import.working, import.today);
    startCustomerLoader(ctx.platform.files, ctx.platform.launcher, ctx.log);
    return import.working;
}

void runFromCustomerStage(Context& ctx, Turn& turn) {
    if (!runCustomerStage(ctx, turn)) return;
    runInvoiceImport(ctx, turn);
    (void)runReceiptSteps(ctx, turn);  // the working register number is the import's own
}

void runRegisterChain(Context& ctx, Turn& turn) {
    TurnOutput out(ctx, turn);
    const BackOffice office = ctx.backOffice();
    // The article stage: switched off when the take-over flag is not a number above 0.
    if (values::leadingNumber(ctx.run.takeOverFlag) == 0) {
        runFromCustomerStage(ctx, turn);  // nothing was walked: nothing to recover
        return;
    }
    ArticleWalk walk = openArticleWalk(office, databasePathOf(ctx, turn));
    if (!probeAgain(ctx, turn)) {
        ctx.platform.pump.yield();
        runFromCustomerStage(ctx, turn);
        return;
    }
    try {
        const ArticleTakeOver takeOver =
            importArticles(office, ctx.log, ctx.platform.clock, out, turn, walk);
        markWalked(ctx, turn);
        if (takeOver.changed) startArticleLoader(ctx.platform.files, ctx.platform.launcher);
        ctx.platform.pump.yield();
    } catch (const std::exception& e) {
        logRegisterError(ctx, turn.number.value(), e);
        runFromCustomerStage(ctx, turn);  // the recovery is spent
        return;
    }
    try {
        runFromCustomerStage(ctx, turn);
    } catch (const std::exception& e) {
        logRegisterError(ctx, turn.number.value(), e);
        runFromCustomerStage(ctx, turn);
    }
}

void runRegisterChain(Context& ctx, std::int16_t i) {
    Turn turn = turnOf(ctx, i);
    runRegisterChain(ctx, turn);
}

void runFromCustomerStage(Context& ctx, std::int16_t i) {
    Turn turn = turnOf(ctx, i);
    runFromCustomerStage(ctx, turn);
}

std::int16_t runReceiptSteps(Context& ctx, std::int16_t i) {
    Turn turn = turnOf(ctx, i);
    return runReceiptSteps(ctx, turn);
}

}  // namespace qor3
