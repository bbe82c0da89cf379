/*
 * Checks how a sale is booked on the article (`listi01`) and on its barcode (`codean`). The
 * fixture fills a store, describes the sale as a StockMovement and books it in the import's order:
 * readSaleStock, prepareSale, writeSale. The movement's indexes 1 to 4 stand for four pairs of
 * columns, index 4 being the sales, and stock on hand, its value and the average cost follow from
 * the new totals. The tests also cover barcode matching, missing articles, Null columns, the last
 * sale stamp, and what remains after a failure or a rollback.
 */
#include "bookings/stock_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_error.h"
#include "fixtures/test_context.h"
#include "values/numeric.h"
#include "values/value.h"

namespace qor3 {
namespace {

using testing::Row;
using testing::TestContext;
using values::Fixed4;
using values::Value;

struct Stock {
    // The row is taken by value, so the code can be added to it without changing the caller's test
    // case; it replaces any `codart` already there.
    void addArticle(int codart, Row columns) {
        columns["codart"] = codart;
        t.store.insert(TestContext::kMain, "listi01", columns);
    }
    void addBarcode(const std::string& eanare, int codare, Row columns = {}) {
        columns["eanare"] = eanare;
        columns["codare"] = codare;
        // "S" is only a default, as try_emplace keeps a `flagean` given by the caller. A booking
        // sets the column to a blank, so "S" afterwards means that the row was not touched.
        columns.try_emplace("flagean", "S");
        t.store.insert(TestContext::kMain, "codean", columns);
    }
    // Expects exactly one row for the code; otherwise the test fails and the empty Row makes a
    // later at() throw.
    Row article(int codart) {
        auto r =
            t.store.query(TestContext::kMain, "select * from listi01 where codart = ?", {codart});
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? Row{} : r[0];
    }
    Row barcode(const std::string& eanare) {
        auto r =
            t.store.query(TestContext::kMain, "select * from codean where eanare = ?", {eanare});
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? Row{} : r[0];
    }
    // A snapshot of both tables for before and after comparisons: first the articles, then the
    // barcodes. With one row in each, front() is the article and back() the barcode.
    std::vector<Row> everything() {
        auto rows = t.store.query(TestContext::kMain, "select * from listi01 order by codart");
        for (auto& r : t.store.query(TestContext::kMain, "select * from codean order by {rowkey}"))
            rows.push_back(r);
        return rows;
    }

    // The movement of a sale of `qty` pieces of article `codart` with barcode `ean`, as the
    // receipt import describes it.
    static StockMovement sale(int codart, const std::string& ean, double qty, char sign = '+') {
        // Only index 4, the sales, is filled in. '+' raises `qven` and `even`, which lowers the
        // stock on hand.
        StockMovement m;
        m.article = codart;
        m.barcode = ean;
        m.sign[4] = sign;
        m.quantity[4] = Fixed4::fromDouble(qty);
        return m;
    }

    // Books a sale of the movement as the receipt import does: what it is booked on is read,
    // the booking prepared, then written (the last sale stamped with the movement's
    // quantity on `day`).
    void book(const StockMovement& m, bool bookStock = true,
              const Value& day = Value("2025-03-10")) {
        // The last sale gets the bare quantity of index 4; the sign is not applied to it.
        const Value sold(m.quantity[4].toDouble());
        writeSale(ctx.backOffice(),
                  prepareSale(m, bookStock, day, sold, readSaleStock(ctx.backOffice(), m)));
    }

    TestContext t{1};
    Context& ctx = *t.ctx;
};

// A value read back from the database: a number compared as a number, Null as Null.
void expectNumber(const Row& row, const char* field, const Value& expected) {
    SCOPED_TRACE(field);
    const Value& v = row.at(field);
    if (expected.isNull()) {
        EXPECT_TRUE(v.isNull()) << v.debugString();
        return;
    }
    ASSERT_FALSE(v.isNull());
    EXPECT_DOUBLE_EQ(v.toDouble(), expected.toDouble());
}

TEST(StockBooking, BooksASaleOnTheArticleAndItsBarcode) {
    struct Case {
        const char* name;
        Row article;  // qinv, qacq, qres, qven, cofart, cosmp
        double qty;
        char sign;
        Value qven, qgia, valgia, cosmp;
        Value even, egia;  // the barcode had einv 4, eacq 0, eres 0, even 1
    };
    // Stock on hand is `qinv` + `qacq` - `qres` - `qven`. In the first case `qven` becomes 2 + 3 =
    // 5, `qgia` 10 + 5 - 0 - 5 = 10 and `valgia` 10 * 1.5 = 15, with an average cost of 1.5. With
    // nothing on hand `cosmp` keeps its old value, here 2.25. A Null `cofart` makes `cosmp` Null,
    // while a Null stock column makes `qgia` and `valgia` Null but leaves `cosmp` at 1.0.
    const std::vector<Case> cases = {
        {"a sale of 3 pieces",
         {{"qinv", 10}, {"qacq", 5}, {"qres", 0}, {"qven", 2}, {"cofart", 1.5}, {"cosmp", 9.0}},
         3,
         '+',
         5,
         10,
         15.0,
         1.5,
         4,
         0},
        {"stock reaching 0 keeps the average cost",
         {{"qinv", 3}, {"qacq", 0}, {"qres", 0}, {"qven", 0}, {"cofart", 2.0}, {"cosmp", 2.25}},
         3,
         '+',
         3,
         0,
         0.0,
         2.25,
         4,
         0},
        {"a '-' sign lowers the sales",
         {{"qinv", 10}, {"qacq", 0}, {"qres", 0}, {"qven", 5}, {"cofart", 2.0}, {"cosmp", 1.0}},
         3,
         '-',
         2,
         8,
         16.0,
         2.0,
         -2,
         6},
        {"any sign but '+' subtracts",
         {{"qinv", 10}, {"qacq", 0}, {"qres", 0}, {"qven", 5}, {"cofart", 2.0}, {"cosmp", 1.0}},
         3,
         'x',
         2,
         8,
         16.0,
         2.0,
         -2,
         6},
        {"cofart Null: no stock value, no average cost",
         {{"qinv", 10}, {"qacq", 0}, {"qres", 0}, {"qven", 0}, {"cofart", Value()}, {"cosmp", 1.0}},
         1,
         '+',
         1,
         9,
         Value(),
         Value(),
         2,
         2},
        {"a Null stock column gives no stock on hand",
         {{"qinv", 10},
          {"qacq", 0},
          {"qres", Value()},
          {"qven", 0},
          {"cofart", 2.0},
          {"cosmp", 1.0}},
         1,
         '+',
         1,
         Value(),
         Value(),
         1.0,
         2,
         2},
        {"a fractional quantity",
         {{"qinv", 10}, {"qacq", 0}, {"qres", 0}, {"qven", 0}, {"cofart", 3.0}, {"cosmp", 1.0}},
         0.25,
         '+',
         0.25,
         9.75,
         29.25,
         3.0,
         1.25,
         2.75},
        {"stock going negative",
         {{"qinv", 1}, {"qacq", 0}, {"qres", 0}, {"qven", 0}, {"cofart", 2.0}, {"cosmp", 1.0}},
         3,
         '+',
         3,
         -2,
         -4.0,
         2.0,
         4,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stock s;
        s.addArticle(7, c.article);
        // The barcode follows the same sum with its own columns: a sale of 3 gives `even` 1 + 3 =
        // 4 and `egia` 4 - 4 = 0, and with a '-' sign `even` is 1 - 3 = -2 and `egia` 4 + 2 = 6.
        s.addBarcode("8001234567890", 7, {{"einv", 4}, {"eacq", 0}, {"eres", 0}, {"even", 1}});
        s.book(Stock::sale(7, "8001234567890", c.qty, c.sign));

        const Row a = s.article(7);
        expectNumber(a, "qven", c.qven);
        expectNumber(a, "qgia", c.qgia);
        expectNumber(a, "valgia", c.valgia);
        expectNumber(a, "cosmp", c.cosmp);
        const Row b = s.barcode("8001234567890");
        expectNumber(b, "even", c.even);
        expectNumber(b, "egia", c.egia);
        EXPECT_EQ(b.at("flagean"), Value(" "));
    }
}

// The quantities 1 to 4 all differ and the signs alternate, so a quantity booked on the wrong
// column gives a wrong total: +1 on `qinv`, -2 on `qacq`, +3 on `qres`, -4 on `qven`.
TEST(StockBooking, PairsEachMovementColumnWithItsStockColumns) {
    Stock s;
    s.addArticle(7, {{"qinv", 100}, {"qacq", 100}, {"qres", 100}, {"qven", 100}, {"cofart", 1.0}});
    s.addBarcode("8001234567890", 7, {{"einv", 10}, {"eacq", 10}, {"eres", 10}, {"even", 10}});
    StockMovement m;
    m.article = 7;
    m.barcode = "8001234567890";
    const char signs[] = {' ', '+', '-', '+', '-'};
    // Starts at 1 because index 0 belongs to no column; the blank in signs[0] only keeps the
    // indexes aligned.
    for (std::size_t k = 1; k <= 4; ++k) {
        m.sign[k] = signs[k];
        m.quantity[k] = Fixed4::fromDouble(static_cast<double>(k));
    }
    s.book(m);

    const Row a = s.article(7);
    expectNumber(a, "qinv", 101);
    expectNumber(a, "qacq", 98);
    expectNumber(a, "qres", 103);
    expectNumber(a, "qven", 96);
    expectNumber(a, "qgia", 101 + 98 - 103 - 96);
    const Row b = s.barcode("8001234567890");
    expectNumber(b, "einv", 11);
    expectNumber(b, "eacq", 8);
    expectNumber(b, "eres", 13);
    expectNumber(b, "even", 6);
    expectNumber(b, "egia", 11 + 8 - 13 - 6);
}

TEST(StockBooking, FindsTheBarcodeByIts13Characters) {
    struct Case {
        const char* name;
        std::string stored;       // eanare as codean holds it
        std::string eanCorrente;  // the movement's barcode
        bool booked;
    };
    // The movement's barcode is always padded with blanks to 13 characters here. A stored code
    // matches with or without that padding, but a shorter code such as 1234567 must not match as a
    // prefix.
    const std::vector<Case> cases = {
        {"8 digits stored short", "12345678", "12345678     ", true},
        {"8 digits stored padded", "12345678     ", "12345678     ", true},
        {"another barcode", "12345679", "12345678     ", false},
        {"a prefix is another barcode", "1234567", "12345678     ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stock s;
        s.addArticle(7, {{"qinv", 10}, {"cofart", 1.0}});
        s.addBarcode(c.stored, 7, {{"einv", 10}});
        s.book(Stock::sale(7, c.eanCorrente, 2));

        expectNumber(s.article(7), "qven", 2);  // the article is booked either way
        // Read without a filter, because the stored code may be written differently from the
        // movement's; the table holds this one row.
        const Row b = s.t.store.query(TestContext::kMain, "select * from codean")[0];
        expectNumber(b, "even", c.booked ? 2 : 0);
        // The blank flag goes with the booked quantity: a barcode that did not match keeps both
        // its "S" and its 0.
        EXPECT_EQ(b.at("flagean"), Value(c.booked ? " " : "S"));
    }
}

TEST(StockBooking, BooksNothingWithoutTheArticle) {
    struct Case {
        const char* name;
        int articleCode;
    };
    for (const Case& c : {Case{"article code 0", 0}, Case{"an article that does not exist", 8}}) {
        SCOPED_TRACE(c.name);
        Stock s;
        s.addArticle(7, {{"qinv", 10}, {"cofart", 1.0}});
        // Both barcode rows carry the code of an article that is not stored, so they would match
        // by themselves. They must stay as they are, since a barcode is not booked without its
        // article.
        s.addBarcode("8001234567890", 8);  // a barcode row of the missing article
        s.addBarcode("0000000000000", 0);
        const auto before = s.everything();
        s.book(
            Stock::sale(c.articleCode, c.articleCode == 0 ? "0000000000000" : "8001234567890", 3));

        EXPECT_EQ(s.everything(), before);
    }
}

TEST(StockBooking, LeavesIndexZeroAlone) {
    std::vector<Row> booked;
    // The two runs differ only in the quantity at index 0, so their rows must be equal.
    for (double atZero : {0.0, 9.0}) {
        Stock s;
        s.addArticle(7, {{"qinv", 10}, {"qven", 0}, {"cofart", 1.0}});
        s.addBarcode("8001234567890", 7, {{"einv", 4}});
        StockMovement m = Stock::sale(7, "8001234567890", 1);
        m.sign[0] = '+';
        m.quantity[0] = Fixed4::fromDouble(atZero);
        s.book(m);
        booked.push_back(s.everything().front());
        booked.push_back(s.everything().back());
    }
    // The vector holds article and barcode of the first run, then those of the second, so each row
    // is compared with the one two places on.
    EXPECT_EQ(booked[0], booked[2]);
    EXPECT_EQ(booked[1], booked[3]);
}

TEST(StockBooking, AFailureKeepsTheMovementAndTheArticleAlreadyWritten) {
    Stock s;
    s.addArticle(7, {{"qinv", 10}, {"qven", 0}, {"cofart", 1.0}});
    s.addBarcode("8001234567890", 7);
    // The refusal hits only updates of `codean`, so the failure comes at the barcode, after the
    // article has been written.
    s.t.store.addRefusal(TestContext::kMain, "injected", "BEFORE UPDATE ON codean", "", "injected");
    try {
        s.book(Stock::sale(7, "8001234567890", 3));
        ADD_FAILURE() << "no failure";
    } catch (const db::DbError& e) {
        // Told as the update of the barcode's record, with the engine's message.
        EXPECT_EQ(e.operation(), "cannot update record");
        EXPECT_EQ(e.source(), "codean");
        EXPECT_EQ(e.detail(), "injected");
    }

    expectNumber(s.article(7), "qven", 3);  // no transaction of its own: the caller decides
    // The refused update left the barcode's sales at 0 while the article already shows 3, so a
    // caller that wants both or neither has to wrap the booking in a transaction.
    expectNumber(s.barcode("8001234567890"), "even", 0);
}

TEST(StockBooking, WritesInTheCallersTransaction) {
    Stock s;
    s.addArticle(7, {{"qinv", 10}, {"qven", 0}, {"cofart", 1.0}});
    s.addBarcode("8001234567890", 7);
    const auto before = s.everything();
    {
        // Left without a commit, so the block's end undoes the article, the barcode and the last
        // sale together.
        db::Transaction tx(s.ctx.db, s.ctx.settings.mainDbPath);
        s.book(Stock::sale(7, "8001234567890", 3));
    }  // rolled back
    EXPECT_EQ(s.everything(), before);
}

// The sale's one write of the article: stock and last sale together, in every case the
// import meets. The barcode row had even 1; the sale is of 3 pieces on 2025-03-10.
TEST(BookSale, StockAndLastSaleInOneWrite) {
    struct Case {
        const char* name;
        int codart;
        bool bookStock;
        Row article;
        Value qven, qgia, cosmp, dultven, qultven;  // of the article stored (codart 8 for 9)
        double even;
    };
    // In the first case `qven` is 2 + 3 = 5, `qgia` 10 - 5 = 5 and `qultven` 1 + 3 = 4, as the
    // stored day is the day of the sale; in the second the day differs and the count restarts at
    // 3. A line taken back changes neither stock nor barcode, but a Null count still becomes 3.
    // Article 0 books no stock even though its row exists; it has no stored day, and the 3 pieces
    // add to its count: 2 + 3 = 5.
    const std::vector<Case> cases = {
        {"a sold article and its barcode",
         7,
         true,
         {{"qven", 2.0},
          {"qinv", 10.0},
          {"cofart", 1.5},
          {"dultven", "2025-03-10"},
          {"qultven", 1.0}},
         5.0,
         5.0,
         1.5,
         "2025-03-10",
         4.0,
         4},
        {"a sale of another day restarts the count",
         7,
         true,
         {{"qven", 0.0},
          {"qinv", 4.0},
          {"cofart", 2.0},
          {"dultven", "2025-03-01"},
          {"qultven", 4.0}},
         3.0,
         1.0,
         2.0,
         "2025-03-10",
         3.0,
         4},
        {"stock left to zero keeps the average cost",
         7,
         true,
         {{"qven", 0.0}, {"qinv", 3.0}, {"cofart", 2.0}, {"cosmp", 1.25}},
         3.0,
         0.0,
         1.25,
         "2025-03-10",
         3.0,
         4},
        {"a line taken back books only the last sale",
         7,
         false,
         {{"qven", 2.0}, {"qinv", 10.0}, {"cosmp", 1.0}, {"qultven", Value()}},
         2.0,
         0.0,  // not written: the stored default
         1.0,
         "2025-03-10",
         3.0,
         1},
        {"article 0 takes the last sale only",
         0,
         true,
         {{"qven", 1.0}, {"qultven", 2.0}},
         1.0,
         0.0,
         Value(),
         "2025-03-10",
         5.0,
         1},
        {"a missing article takes nothing",
         9,
         true,
         {{"qven", 1.0}},
         1.0,
         0.0,
         Value(),
         Value(),
         Value(),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stock s;
        // For code 9 the row is stored under 8, so the sale finds no article and the neighbour
        // shows that nothing was written. The barcode row still points to 9.
        const int stored = c.codart == 9 ? 8 : c.codart;
        s.addArticle(stored, c.article);
        s.addBarcode("8001234567890", c.codart, {{"even", 1.0}, {"einv", 5.0}});
        // The day is passed with a time, and `dultven` must come back as the bare date.
        s.book(Stock::sale(c.codart, "8001234567890", 3.0), c.bookStock,
               Value("2025-03-10 09:30:00"));

        const Row a = s.article(stored);
        expectNumber(a, "qven", c.qven);
        expectNumber(a, "qgia", c.qgia);
        expectNumber(a, "cosmp", c.cosmp);
        EXPECT_EQ(a.at("dultven"), c.dultven) << a.at("dultven").debugString();
        expectNumber(a, "qultven", c.qultven);
        expectNumber(s.barcode("8001234567890"), "even", c.even);
    }
}

// Two barcode rows of one code: the sale is booked on the first one only.
TEST(BookSale, BooksTheFirstRowOfItsBarcode) {
    Stock s;
    s.addArticle(7, {{"qinv", 10}, {"qven", 0}, {"cofart", 1.0}});
    s.addBarcode("8001234567890", 7, {{"einv", 4}, {"even", 0}});
    // The second row differs only in `einv`, 9 against 4. The first must end with `egia` 4 - 2 =
    // 2, which also proves that its own columns were used for the sum.
    s.addBarcode("8001234567890", 7, {{"einv", 9}, {"even", 0}});
    s.book(Stock::sale(7, "8001234567890", 2));

    const auto rows = s.t.store.query(TestContext::kMain, "select * from codean order by {rowkey}");
    ASSERT_EQ(rows.size(), 2u);
    expectNumber(rows[0], "even", 2);
    expectNumber(rows[0], "egia", 2);
    EXPECT_EQ(rows[0].at("flagean"), Value(" "));
    // The later row keeps its count and its "S": one sale must not be booked twice through a
    // repeated barcode.
    expectNumber(rows[1], "even", 0);
    EXPECT_EQ(rows[1].at("flagean"), Value("S"));
}

}  // namespace
}  // namespace qor3
