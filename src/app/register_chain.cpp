#include "app/register_chain.h"

#include <exception>
#include <optional>

#include "registers/error_log.h"
#include "registers/registers.h"
#include "stages/articles/article_stage.h"
#include "stages/customers/customer_stage.h"
#include "stages/invoices/invoice_import.h"
#include "stages/receipts/receipt_import.h"
#include "stages/sales/day_flag.h"

namespace qor3 {

std::int16_t runReceiptSteps(Context& ctx, std::int16_t i) {
    const ReceiptImport import = importReceipts(ctx, i);
    // A day whose lines still wait is not registered: the flag stays for the next run.
    if (!import.stopped) consumeDayFlag(ctx, import.registerPath, import.working, import.today);
    startCustomerLoader(ctx);
    return import.working;
}

void runFromCustomerStage(Context& ctx, std::int16_t i) {
    if (!sendCustomersToRegister(ctx, i)) return;
    copyInvoices(ctx, i);
    (void)runReceiptSteps(ctx, i);  // the working register number is the import's own
}

void runRegisterChain(Context& ctx, std::int16_t i) {
    std::optional<ArticleWalk> walk = openArticleWalk(ctx, i);
    if (!walk) {
        // Nothing was walked, so there is nothing to recover.
        runFromCustomerStage(ctx, i);
        return;
    }
    try {
        importArticles(ctx, *walk);
    } catch (const std::exception& e) {
        logRegisterError(ctx, i, e);
        runFromCustomerStage(ctx, i);  // the recovery is spent
        return;
    }
    try {
        runFromCustomerStage(ctx, i);
    } catch (const std::exception& e) {
        logRegisterError(ctx, i, e);
        runFromCustomerStage(ctx, i);
    }
}

}  // namespace qor3
