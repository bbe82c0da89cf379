// The batch's units: a unit without a savepoint that fails before writing leaves the batch
// as it was, one that fails after writing discards the whole batch (nothing of it is
// committed or marked), and a unit with a savepoint that fails takes only its own writes
// back.

#include "stages/receipts/import_batch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "db/db_error.h"
#include "fixtures/test_context.h"

namespace qor3::testing {
namespace {

using values::Value;

class ImportBatchUnits : public ::testing::Test {
  protected:
    TestContext t{1};
    ImportBatch batch{t.ctx->db, TestContext::kSales, TempStore::registerPath(1),
                      [](const ReceiptLine&, const ReceiptKey&) { return false; }};

    void writeLine(int numsco) {
        t.ctx->db.execute(TestContext::kSales, "insert into venmo (numsco) values (?)",
                          {Value(numsco)});
    }
    std::size_t stored() {
        return t.store.query(TestContext::kSales, "select * from venmo").size();
    }
};

TEST_F(ImportBatchUnits, AFailureBeforeTheFirstWriteKeepsTheBatch) {
    batch.unit(false, [&] { writeLine(1); });
    EXPECT_THROW(batch.unit(false, [] { throw values::ValueError("refused"); }),
                 values::ValueError);
    batch.unit(false, [&] { writeLine(3); });
    EXPECT_EQ(batch.commit(), 0);
    EXPECT_EQ(stored(), 2u);
}

TEST_F(ImportBatchUnits, AGuardedUnitTakesBackOnlyItsOwnWrites) {
    batch.unit(false, [&] { writeLine(1); });
    EXPECT_THROW(batch.unit(true,
                            [&] {
                                writeLine(2);
                                throw values::ValueError("refused");
                            }),
                 values::ValueError);
    batch.commit();
    EXPECT_EQ(stored(), 1u);
}

TEST_F(ImportBatchUnits, AnUnguardedFailureAfterWritingDiscardsTheBatch) {
    batch.unit(false, [&] { writeLine(1); });
    // A refusal after a write is not taken for the line's alone: the batch fails.
    try {
        batch.unit(false, [&] {
            writeLine(2);
            throw values::ValueError("refused");
        });
        FAIL() << "the unit did not fail";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("the batch is discarded"), std::string::npos)
            << e.what();
    }
    EXPECT_THROW(batch.commit(), db::DbError);
    EXPECT_EQ(stored(), 0u);
}

}  // namespace
}  // namespace qor3::testing
