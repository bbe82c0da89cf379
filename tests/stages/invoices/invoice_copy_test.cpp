// The invoice import on its own: it returns and tells its output the invoices it committed,
// and an invoice it cannot copy is refused once per run.

#include <gtest/gtest.h>

#include <string>

#include "fixtures/stage_output.h"
#include "fixtures/test_context.h"
#include "stages/invoices/invoice_import.h"

namespace qor3::testing {
namespace {

void addInvoice(TestContext& t, int numero, const values::Value& bns) {
    const std::string reg = TempStore::registerPath(1);
    t.store.insert(reg, "fatte",
                   {{"anno", 2025}, {"codtipdoc", "FT"}, {"fl1ts", "F"}, {"numero", numero}});
    t.store.insert(reg, "fatmo",
                   {{"bannoc", 2025},
                    {"codtipdoc", "FT"},
                    {"articoli", 5},
                    {"descrizione", "riga"},
                    {"bnumer", numero},
                    {"bns", bns}});
}

TEST(ImportInvoices, CountsTheCommittedInvoicesAndRefusesTheOthersOnce) {
    TestContext t(1);
    addInvoice(t, 7, 1);
    addInvoice(t, 8, 1);
    addInvoice(t, 9, "uno");  // a line number that is not a number
    RecordedOutput out(t.clock);
    const Turn turn = t.turn(1);

    const struct {
        const char* name;
        long copied;  // returned by this pass
        long told;    // told to the output, all passes
    } passes[] = {{"first pass", 2, 2}, {"second pass: nothing new", 0, 2}};
    for (const auto& p : passes) {
        SCOPED_TRACE(p.name);
        const InvoiceImport done =
            importInvoices(t.office(), *t.log, out, turn, TempStore::registerPath(1));
        EXPECT_EQ(done.copied, p.copied);
        EXPECT_EQ(out.invoices, p.told);
        ASSERT_EQ(out.refused.size(), 1u);
        EXPECT_NE(out.refused[0].find("9"), std::string::npos) << out.refused[0];
    }
    EXPECT_EQ(t.store.query(TestContext::kMain, "select numero from fatte order by numero").size(),
              2u);
}

}  // namespace
}  // namespace qor3::testing
