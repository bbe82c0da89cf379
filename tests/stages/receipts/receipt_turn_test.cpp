// The receipt import on its own, as the chain calls it with the register's turn: what it
// tells its output (the lines found waiting, the lines committed) and what it returns.

#include <gtest/gtest.h>

#include <string>

#include "fixtures/log_lines.h"
#include "fixtures/stage_output.h"
#include "stages/receipts/receipt_import.h"
#include "stages/receipts/receipt_store.h"

namespace qor3::testing {
namespace {

class ReceiptTurn : public ReceiptStore {
  protected:
    ReceiptImport import(bool answered) {
        Turn turn = t.turn(1);
        turn.answered = answered;
        return importReceipts(t.office(), *t.log, {t.files, t.clock, t.pump, t.box}, out, turn,
                              TempStore::registerPath(1));
    }
    RecordedOutput out{t.clock};
};

TEST_F(ReceiptTurn, ARegisterThatDidNotAnswerIsLoggedAndNotRead) {
    addLine();
    const ReceiptImport done = import(false);
    EXPECT_EQ(countLine(log(), "******** Cassa non collegata *******"), 1);
    EXPECT_EQ(done.working, 1);
    EXPECT_EQ(done.registerPath, TempStore::registerPath(1));
    EXPECT_EQ(out.found, -1) << "no import began";
    EXPECT_EQ(out.lines, 0);
    EXPECT_TRUE(sales().empty());
}

TEST_F(ReceiptTurn, TellsTheLinesFoundAndCommittedAndReturnsTheWorkingRegister) {
    addLine({{"bnumer", 1}, {"numcassa", 3}});
    addLine({{"bnumer", 2}, {"numcassa", 3}});
    const ReceiptImport done = import(true);
    EXPECT_EQ(out.found, 2);
    EXPECT_EQ(out.lines, 2);
    EXPECT_EQ(out.barcodes, 0);
    EXPECT_TRUE(out.refused.empty());
    EXPECT_TRUE(out.failures.empty());
    EXPECT_EQ(done.working, 3);
    EXPECT_FALSE(done.stopped);
    EXPECT_EQ(sales().size(), 2u);
    EXPECT_EQ(countLine(log(), "******** Cassa non collegata *******"), 0);
}

}  // namespace
}  // namespace qor3::testing
