// The register chain beside another program that writes the back office: an invoice that
// the other program copies while the chain waits for the write lock is not copied twice.

#include "fixtures/other_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/register_chain.h"
#include "fixtures/test_context.h"
#include "stages/invoices/invoice_import.h"

namespace qor3 {
namespace {

using namespace std::chrono_literals;
using testing::OtherWriter;
using testing::Row;
using testing::TempStore;
using testing::TestContext;

TEST(OtherWriter, AnInvoiceCopiedMeanwhileByAnotherWriterIsNotCopiedAgain) {
    TestContext t{1};
    const std::string reg = TempStore::registerPath(1);
    t.store.insert(TestContext::kMain, "numeri",
                   {{"codutente", 1}, {"anno", 2025}, {"tipo", "FT"}, {"ultnum", 3}});
    for (int numero : {7, 8}) {
        t.store.insert(reg, "fatte",
                       {{"anno", 2025}, {"numero", numero}, {"codtipdoc", "FT"}, {"fl1ts", "F"}});
        t.store.insert(reg, "fatmo",
                       {{"bannoc", 2025},
                        {"bnumer", numero},
                        {"codtipdoc", "FT"},
                        {"bns", 1},
                        {"articoli", 5}});
    }
    // The other program has copied invoice 7 but not committed yet when the import looks
    // for it; it commits while the import waits for the write lock.
    OtherWriter other(t.store.paths().toHost(TestContext::kMain), 5000);
    ASSERT_TRUE(other
                    .holdOnce("BEGIN IMMEDIATE",
                              "INSERT INTO fatte (codutente, anno, numero, codtipdoc, fl1ts) "
                              "VALUES (1, 2025, 7, 'FT', 'F'); "
                              "INSERT INTO fatmo (codute, bannoc, bnumer, codtipdoc, bns, "
                              "articoli) VALUES (1, 2025, 7, 'FT', 1, 5); "
                              "UPDATE numeri SET ultnum = 7 WHERE tipo = 'FT'",
                              300ms)
                    .get());
    Turn turn = t.turn(1);
    runInvoiceImport(*t.ctx, turn);
    EXPECT_TRUE(other.join());

    const std::vector<Row> headers = t.store.query(
        TestContext::kMain, "select numero, count(*) as n from fatte group by numero order by 1");
    ASSERT_EQ(headers.size(), 2u);
    for (const Row& h : headers) {
        SCOPED_TRACE(h.at("numero").debugString());
        EXPECT_EQ(h.at("n").toDouble(), 1) << "one header per invoice";
    }
    EXPECT_EQ(t.store.query(TestContext::kMain, "select * from fatmo").size(), 2u);
    EXPECT_EQ(
        t.store.query(TestContext::kMain, "select ultnum from numeri")[0].at("ultnum").toDouble(),
        8);
    EXPECT_EQ(t.ctx->run.status[1].invoicesToday, 1) << "only the invoice copied here counts";
}

}  // namespace
}  // namespace qor3
