/*
 * Checks what one loyalty receipt line does to three tables: the customer's point totals in
 * `clienti`, the register's update mark in `casse` and the card movement in `movtessere`, which
 * lives in a database of its own. The fixture fixes the clock, stores a customer and hands each
 * line to bookCardPoints; the tests then read the rows back. Points are added on every call, while
 * movements are kept one per card, day, receipt, register and type. A missing loyalty database or
 * a rolled back transaction must leave the main tables as they were.
 */
#include "bookings/loyalty_points.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/test_context.h"
#include "values/value.h"

namespace qor3 {
namespace {

using testing::Row;
using testing::TestContext;
using values::Value;

constexpr const char* kToday = "2025-03-10";  // the day of the fake clock

struct Points {
    Points() {
        // The clock is set before any booking, because the dates written to the customer and the
        // register are compared with kToday.
        t.clock.t = {2025, 3, 10, 9, 15, 2};
        addCustomer("1001", 1000, 200);
    }
    // `puntisal` starts at 0 rather than at earned minus redeemed, so a row that was never booked
    // can be told from a recomputed one. `flagagg` and `trasmesso` start at values that a booking
    // changes, to "A" and "R".
    void addCustomer(const std::string& tessera, const Value& punticum, const Value& puntisca) {
        t.store.insert(TestContext::kMain, "clienti",
                       {{"tessera", tessera},
                        {"punticum", punticum},
                        {"puntisca", puntisca},
                        {"puntisal", 0},
                        {"flagagg", ""},
                        {"trasmesso", "T"}});
    }
    // A loyalty receipt line of register `numcassa`.
    static CardLine line(const std::string& tessera, int tipo, double quantita, int bnumer = 41,
                         int numcassa = 1) {
        // The line's day, 8 March, differs from the clock's 10 March, so a test can see which of
        // the two dates ended up in a column.
        return CardLine{tessera, Value("2025-03-08"), Value("18:04:31"), bnumer, tipo, numcassa,
                        quantita};
    }
    // Unpacks the line into the separate arguments of bookCardPoints, which also gets the line
    // itself. A Null card becomes an empty string, and the casts to 16 bits drop any fraction of
    // the type and the points.
    void book(const CardLine& l) {
        std::string card = l.tessera.isNull() ? std::string() : l.tessera.toText();
        const std::int16_t tipo = static_cast<std::int16_t>(l.tiporecord.toDouble());
        const std::int16_t points = static_cast<std::int16_t>(l.quantita.toDouble());
        bookCardPoints(ctx.backOffice(), ctx.platform.files, ctx.platform.clock, card, tipo, points,
                       l);
    }

    Row customer(const std::string& tessera) {
        auto r =
            t.store.query(TestContext::kMain, "select * from clienti where tessera = ?", {tessera});
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value; the empty Row then makes the caller's at() throw.
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? Row{} : r[0];
    }
    // The register must exist: the first row is taken without a check.
    Row register_(int numero) {
        return t.store.query(TestContext::kMain, "select * from casse where numero = ?",
                             {numero})[0];
    }
    std::vector<Row> movements() {
        return t.store.query(TestContext::kLoyalty, "select * from movtessere order by {rowkey}");
    }
    std::vector<Row> customers() {
        return t.store.query(TestContext::kMain, "select * from clienti order by {rowkey}");
    }

    TestContext t{2};
    Context& ctx = *t.ctx;
};

// Null is tested apart from numbers, so that a total that became Null does not pass as 0.
void expectPoints(const Row& c, const Value& cum, const Value& sca, const Value& sal) {
    for (const auto& [field, expected] :
         {std::pair{"punticum", cum}, std::pair{"puntisca", sca}, std::pair{"puntisal", sal}}) {
        SCOPED_TRACE(field);
        if (expected.isNull())
            EXPECT_TRUE(c.at(field).isNull());
        else
            EXPECT_DOUBLE_EQ(c.at(field).toDouble(), expected.toDouble());
    }
}

TEST(BookCardPoints, BooksEarnedAndRedeemedPoints) {
    struct Case {
        const char* name;
        Value punticum, puntisca;
        int tipo;
        double quantita;
        Value cum, sca, sal;
    };
    // Type 23 adds to `punticum` and type 24 to `puntisca`; `puntisal` is the first minus the
    // second, as in 1150 - 200 = 950 and 1000 - 300 = 700. Null carries through: Null + 150 stays
    // Null, and so does 1150 - Null.
    const std::vector<Case> cases = {
        {"23 earns", 1000, 200, 23, 150, 1150, 200, 950},
        {"24 redeems", 1000, 200, 24, 100, 1000, 300, 700},
        {"Null earned gives no sum and no balance", Value(), 200, 23, 150, Value(), 200, Value()},
        {"Null redeemed leaves earned, gives no balance", 1000, Value(), 23, 150, 1150, Value(),
         Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Points p;
        p.addCustomer("2002", c.punticum, c.puntisca);
        p.book(Points::line("2002", c.tipo, c.quantita));

        const Row cu = p.customer("2002");
        expectPoints(cu, c.cum, c.sca, c.sal);
        EXPECT_EQ(cu.at("flagagg"), Value("A"));
        EXPECT_EQ(cu.at("trasmesso"), Value("R"));
        EXPECT_EQ(cu.at("dataagg"), Value(kToday));
        // The balance of 0 shows that the row was not even recomputed, which would have given 800.
        expectPoints(p.customer("1001"), 1000, 200, 0);  // another card untouched
    }
}

TEST(BookCardPoints, MarksTheRegisterOfTheLineAndRecordsTheMovement) {
    Points p;
    p.book(Points::line("1001", 23, 150, 41, 2));

    const Row r2 = p.register_(2);
    EXPECT_EQ(r2.at("aggiornopuntidacassa"), Value("NONFA"));
    // The register gets the day of the clock, while the movement below keeps the day and time of
    // the line.
    EXPECT_EQ(r2.at("datauap"), Value(kToday));
    EXPECT_EQ(p.register_(1).at("aggiornopuntidacassa"), Value(""));

    auto m = p.movements();
    ASSERT_EQ(m.size(), 1u);
    const struct {
        const char* field;
        Value expected;
    } expected[] = {
        {"tessera", "1001"}, {"data", "2025-03-08"}, {"numsco", 41},   {"numcassa", 2},
        {"tipo", 23},        {"ora", "18:04:31"},    {"punti", 150.0}, {"descli", ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.field);
        EXPECT_EQ(m[0].at(e.field), e.expected);
    }
}

TEST(BookCardPoints, BooksTheMovementWithoutACustomer) {
    Points p;
    // The whole table is compared, so a customer row created for the unknown card would show up
    // too.
    const auto before = p.customers();
    p.book(Points::line("9999", 23, 150));
    EXPECT_EQ(p.customers(), before);
    EXPECT_EQ(p.register_(1).at("aggiornopuntidacassa"), Value("NONFA"));
    EXPECT_EQ(p.movements().size(), 1u);
}

// Two points lines of one receipt on one card are two bookings: every call adds its points
// (a line already imported never reaches the call), while the card movement stays one
// record per key, also when the stored one carries a time of day.
TEST(BookCardPoints, EveryCallBooksItsPointsAndTheMovementStaysOnePerKey) {
    const struct {
        const char* name;
        const char* storedDay;  // a movement of the key already stored, or nullptr
        std::size_t movements;
    } cases[] = {
        {"two calls", nullptr, 1},
        {"stored without a time", "2025-03-08", 1},
        {"stored with a time of day", "2025-03-08 00:00:00", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Points p;
        // The stored movement has the same card, day, receipt, register and type as the lines
        // booked below, so neither call may add a second one.
        if (c.storedDay)
            p.t.store.insert(TestContext::kLoyalty, "movtessere",
                             {{"tessera", "1001"},
                              {"data", c.storedDay},
                              {"numsco", 41},
                              {"numcassa", 1},
                              {"tipo", 23},
                              {"punti", 150.0}});
        p.book(Points::line("1001", 23, 150));
        p.book(Points::line("1001", 23, 150));
        // Both calls count, even where the movement was already stored: 1000 + 150 + 150 = 1300,
        // and 1300 - 200 = 1100.
        expectPoints(p.customer("1001"), 1300, 200, 1100);
        EXPECT_EQ(p.movements().size(), c.movements);
        EXPECT_EQ(p.register_(1).at("aggiornopuntidacassa"), Value("NONFA"));
    }
}

TEST(BookCardPoints, TellsMovementsApartByCardDayReceiptRegisterAndType) {
    Points p;
    p.addCustomer("1002", 0, 0);
    p.book(Points::line("1001", 23, 10));
    CardLine otherDay = Points::line("1001", 23, 10);
    otherDay.bdator = Value("2025-03-09");
    // Each line differs from the first one in a single part of the key, so each must add a
    // movement: 1 + 5 = 6.
    for (const CardLine& l : {Points::line("1001", 23, 10, 42),     // another receipt
                              Points::line("1001", 23, 10, 41, 2),  // another register
                              Points::line("1001", 24, 10),         // another type
                              Points::line("1002", 23, 10),         // another card
                              otherDay})
        p.book(l);
    EXPECT_EQ(p.movements().size(), 6u);
    // Card 1001 has four lines of type 23 and one of type 24: 1000 + 40 = 1040, 200 + 10 = 210,
    // balance 830.
    expectPoints(p.customer("1001"), 1040, 210, 830);
    expectPoints(p.customer("1002"), 10, 0, 10);
}

TEST(BookCardPoints, TakesACardWithAQuoteAsAValue) {
    Points p;
    p.addCustomer("10'01", 0, 0);
    p.book(Points::line("10'01", 23, 5));
    expectPoints(p.customer("10'01"), 5, 0, 5);
    expectPoints(p.customer("1001"), 1000, 200, 0);
    // The second booking has to find the stored movement by the quoted card, or there would be
    // two.
    p.book(Points::line("10'01", 23, 5));
    EXPECT_EQ(p.movements().size(), 1u);
}

TEST(BookCardPoints, TouchesNothingWithoutTheLoyaltyDatabase) {
    // On a server the loyalty database is a schema and there is no file to lose: the other
    // tests of the server run book points with no fidel.mdb anywhere.
    QOR3_FILES_ONLY("the loyalty database goes missing as a file");
    Points p;
    // The file goes before the snapshots are taken, so they differ from the later state only by
    // what the booking itself did.
    std::filesystem::remove(p.t.store.paths().toHost(TestContext::kLoyalty));
    const auto customers = p.customers();
    const Row reg = p.register_(1);

    // The caller keeps the line waiting (and tells the operator once per cycle).
    EXPECT_THROW(p.book(Points::line("1001", 23, 150)), LoyaltyFileMissing);

    // The booking reports the missing file by its exception alone and shows no message box.
    EXPECT_TRUE(p.t.box.shown.empty());
    EXPECT_EQ(p.customers(), customers);
    EXPECT_EQ(p.register_(1), reg);
}

TEST(BookCardPoints, WritesInTheCallersTransaction) {
    Points p;
    const auto customers = p.customers();
    {
        // The transaction is opened on the main database, yet the movement in the loyalty database
        // must vanish with it. The block ends without a commit, and the checks come after it so
        // that they read the rolled back state.
        db::Transaction tx(p.ctx.db, p.ctx.settings.mainDbPath);
        p.book(Points::line("1001", 23, 150));
    }  // rolled back
    EXPECT_EQ(p.customers(), customers);
    EXPECT_EQ(p.register_(1).at("aggiornopuntidacassa"), Value(""));
    EXPECT_TRUE(p.movements().empty());
}

}  // namespace
}  // namespace qor3
