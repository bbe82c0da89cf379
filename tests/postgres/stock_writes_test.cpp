// The stock and last-sale writes of a sale on the server: each updates one row by its key and
// is sent without waiting for its answer. A row gone since it was read fails the level the
// write ran in (and no later one); sales of one article booked one after the other, each
// reading what the one before wrote, give the same stock as booked one at a time.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bookings/stock_update.h"
#include "db/db_error.h"
#include "db/session.h"
#include "run/settings.h"
#include "run/turn.h"
#include "server_session.h"
#include "values/numeric.h"

namespace qor3::testing {
namespace {

using db::Value;

constexpr const char* kBarcode = "8001234567890";

class StockWritesTest : public ServerSessionFixture {
  protected:
    void SetUp() override {
        ServerSessionFixture::SetUp();
        if (IsSkipped()) return;
        settings_.mainDbPath = kMain;
        settings_.salesDbPath = kSales;
        settings_.loyaltyDbPath = kLoyalty;
        resetStock();
    }

    // Article 7 with 10 in inventory, 2 sold, cost 1.5, and its barcode row (4 in, 1 sold).
    void resetStock() {
        PgClient(conninfo())
            .exec(
                "DELETE FROM main.reparti; DELETE FROM main.codean; DELETE FROM main.listi01; "
                "INSERT INTO main.listi01 (codart, qinv, qacq, qres, qven, qgia, cofart, cosmp) "
                "VALUES (7, 10, 0, 0, 2, 8, 1.5, 9); "
                "INSERT INTO main.codean (eanare, codare, einv, eacq, eres, even, egia, flagean) "
                "VALUES ('8001234567890', 7, 4, 0, 0, 1, 3, 'S')");
    }
    void addDepartment(std::int64_t code) {
        session_->execute(kMain, "INSERT INTO reparti (codice) VALUES (?)", {Value(code)});
    }
    BackOffice office() { return BackOffice{*session_, settings_}; }

    static StockMovement sale(double qty) {
        StockMovement m;
        m.article = 7;
        m.barcode = kBarcode;
        m.sign[4] = '+';
        m.quantity[4] = values::Fixed4::fromDouble(qty);
        return m;
    }
    // Books a sale as the receipt import does: read, prepare, write.
    void book(double qty) {
        const StockMovement m = sale(qty);
        writeSale(office(), prepareSale(m, true, Value("2025-03-10"), Value(qty),
                                        readSaleStock(office(), m)));
    }

    // "qven qgia even egia qultven" as the server holds them.
    std::string stock() {
        const PgRows rows =
            PgClient(conninfo())
                .query(
                    "SELECT a.qven, a.qgia, b.even, b.egia, a.qultven FROM main.listi01 a "
                    "LEFT JOIN main.codean b ON b.codare = a.codart WHERE a.codart = 7");
        if (rows.empty()) return "no article";
        std::string out;
        for (const PgCell& c : rows.at(0)) out += (out.empty() ? "" : " ") + c.value_or("NULL");
        return out;
    }

    RunSettings settings_;
};

// A sale whose article or barcode row another session deleted after it was read writes no row
// there: the write fails its level with the release or commit (or the next read), as a record
// source's edit of a gone row does, and neither of the sale's writes stands; a savepoint's
// failure leaves the enclosing level's work, and the level after it, standing.
TEST_F(StockWritesTest, AStockRowDeletedSinceItWasReadFailsItsOwnLevel) {
    struct Case {
        const char* name;
        bool article;  // the article deleted, else its barcode row
        bool inSavepoint;
        bool foundByRead;  // else by the release or commit
    };
    const std::vector<Case> cases = {
        {"article, savepoint, release", true, true, false},
        {"barcode, savepoint, release", false, true, false},
        {"barcode, savepoint, next read", false, true, true},
        {"article, outermost, commit", true, false, false},
        {"barcode, outermost, commit", false, false, false},
    };
    {
        // The session's statements are prepared, as after a cycle's first line.
        db::Transaction warm(*session_, kMain);
        book(1);
        warm.commit();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStock();
        db::Transaction outer(*session_, kMain);
        addDepartment(10);  // the outermost level's own work
        if (c.inSavepoint) session_->begin(kMain);
        const StockMovement m = sale(3);
        const SaleBooking booking =
            prepareSale(m, true, Value("2025-03-10"), Value(3.0), readSaleStock(office(), m));
        PgClient(conninfo())
            .exec(c.article ? "DELETE FROM main.listi01 WHERE codart = 7"
                            : "DELETE FROM main.codean");
        bool released = false;  // the failure was raised by the release or commit
        db::DbError e = failureOf([&] {
            writeSale(office(), booking);
            if (c.foundByRead) session_->queryValue(kMain, "SELECT count(*) FROM listi01");
            released = true;
            session_->commit(kMain);
        });
        EXPECT_EQ(released, !c.foundByRead) << "found no earlier than the level's end";
        const std::string expected = std::string("cannot update record: C:\\kelvo\\dati.mdb: ") +
                                     (c.article ? "listi01" : "codean") +
                                     ": 0 rows written where 1 was to be: the record no longer "
                                     "exists as it was read";
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
        if (c.inSavepoint) {
            if (!released) session_->rollback(kMain);  // the unit's own failure handling
            ASSERT_TRUE(session_->inTransaction(kMain));
            session_->begin(kMain);
            addDepartment(20);
            session_->commit(kMain);
            outer.commit();
            EXPECT_EQ(departmentCodes(), (std::vector<std::string>{"10", "20"}));
        } else {
            EXPECT_FALSE(session_->inTransaction(kMain));
            EXPECT_TRUE(departmentCodes().empty());
        }
        EXPECT_EQ(stock(), c.article ? "no article" : "2 8 NULL NULL NULL");
    }
}

// Sales of one article booked one after the other in one transaction, each in a savepoint of
// its own or not, each reading the stock the one before wrote without waiting, book what
// committing each on its own books.
TEST_F(StockWritesTest, SeveralSalesOfOneArticleBookTheirSum) {
    const std::vector<double> quantities = {1, 2.5, 0.25, 3};
    std::string oneByOne;
    for (const double q : quantities) {
        db::Transaction tx(*session_, kMain);
        book(q);
        tx.commit();
    }
    oneByOne = stock();
    EXPECT_EQ(oneByOne, "8.75 1.25 7.75 -3.75 6.75");
    for (const bool savepoints : {false, true}) {
        SCOPED_TRACE(savepoints ? "each in a savepoint" : "in one level");
        resetStock();
        db::Transaction tx(*session_, kMain);
        const std::int64_t before = session_->totalChanges(kMain);
        for (const double q : quantities) {
            if (savepoints) session_->begin(kMain);
            book(q);
            if (savepoints) session_->commit(kMain);
        }
        EXPECT_EQ(session_->totalChanges(kMain) - before, 2 * 4);
        tx.commit();
        EXPECT_EQ(stock(), oneByOne);
    }
}

}  // namespace
}  // namespace qor3::testing
