/*
 * Checks how a sale stamps an article with its last sale day (`dultven`) and the quantity sold on
 * that day (`qultven`). Sales run through readSaleStock, prepareSale and writeSale with stock
 * booking off, which isolates the stamp, and the assertions read the row back from the store. A
 * sale on the stored day adds to the count; a sale on another day, later or earlier, restarts it.
 * Each fixture has its own store, so counts build up only between sales of one fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookings/stock_update.h"
#include "fixtures/test_context.h"
#include "values/value.h"

namespace qor3 {
namespace {

using testing::Row;
using testing::TestContext;
using values::Value;

struct LastSale {
    explicit LastSale(Row article = {{"dultven", Value()}, {"qultven", 0}}) {
        // Article 7 is the one sold; article 8 is a neighbour whose count of 5 must not move.
        article["codart"] = 7;
        t.store.insert(TestContext::kMain, "listi01", article);
        t.store.insert(TestContext::kMain, "listi01", {{"codart", 8}, {"qultven", 5}});
    }
    Row article(int codart = 7) {
        return t.store.query(TestContext::kMain, "select * from listi01 where codart = ?",
                             {codart})[0];
    }
    // A sale of the article whose line was taken back (no stock booked), as the receipt
    // import books it.
    void sell(const Value& day, const Value& qty) {
        // The movement carries only the article code: the sold quantity goes in as an argument of
        // its own, and `false` leaves the stock unbooked.
        StockMovement m;
        m.article = article_;
        writeSale(ctx.backOffice(),
                  prepareSale(m, false, day, qty, readSaleStock(ctx.backOffice(), m)));
    }
    std::int32_t article_ = 7;

    TestContext t{1};
    Context& ctx = *t.ctx;
};

TEST(LastSaleStamp, KeepsTheTotalOfTheLastDaySeen) {
    struct Step {
        const char* name;
        Value day, qty;
        const char* dultven;
        double qultven;
    };
    const std::vector<Step> steps = {
        {"first sale of a never-sold article", "2025-03-10", 2.0, "2025-03-10", 2},
        {"a second sale on the same day adds", "2025-03-10", 1.5, "2025-03-10", 3.5},
        {"a later day restarts", "2025-03-11", 1.0, "2025-03-11", 1},
        {"an earlier day restarts too", "2025-03-09", 4.0, "2025-03-09", 4},
        {"a return on the stored day", "2025-03-09", -1.0, "2025-03-09", 3},
        {"a time of day is not part of the day", "2025-03-09 18:30:00", 1.0, "2025-03-09", 4},
        {"a whole quantity", "2025-03-09", 2, "2025-03-09", 6},
    };
    // One fixture serves all the steps, so their order matters: 2 + 1.5 = 3.5 on the 10th,
    // restarts at 1 and at 4, then 4 - 1 + 1 + 2 = 6 on the 9th.
    LastSale s;
    for (const auto& st : steps) {
        SCOPED_TRACE(st.name);
        s.sell(st.day, st.qty);
        const Row a = s.article();
        EXPECT_EQ(a.at("dultven"), Value(st.dultven));
        EXPECT_DOUBLE_EQ(a.at("qultven").toDouble(), st.qultven);
    }
    EXPECT_DOUBLE_EQ(s.article(8).at("qultven").toDouble(), 5);  // another article untouched
}

TEST(LastSaleStamp, RoundsTheCountToThreeDecimals) {
    struct Case {
        const char* name;
        Value qultven, qty;
        double expected;
    };
    // 0.0625 is exact in binary, so 62.5 thousandths is a true half and must give 63.
    const std::vector<Case> cases = {
        {"0.0004 added to 0 is nothing", 0, 0.0004, 0},
        {"a half rounds away from zero", 0, 0.0625, 0.063},
        {"a negative half rounds away from zero", 0, -0.0625, -0.063},
        {"three decimals are kept", 1.25, 0.125, 1.375},
        {"a missing count counts as 0", Value(), 2.5, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LastSale s({{"dultven", "2025-03-10"}, {"qultven", c.qultven}});
        s.sell("2025-03-10", c.qty);
        EXPECT_DOUBLE_EQ(s.article().at("qultven").toDouble(), c.expected);
    }
}

TEST(LastSaleStamp, ComparesTheStoredDayByItsDatePart) {
    LastSale s({{"dultven", "2025-03-10 08:00:00"}, {"qultven", 2}});
    s.sell("2025-03-10", 1.0);
    EXPECT_DOUBLE_EQ(s.article().at("qultven").toDouble(), 3);
    // The stamp is rewritten as a bare date although the day is the same.
    EXPECT_EQ(s.article().at("dultven"), Value("2025-03-10"));
}

TEST(LastSaleStamp, WritesNothingWithoutTheArticle) {
    for (int code : {0, 99}) {
        SCOPED_TRACE(code);
        LastSale s;
        const Row before = s.article();
        s.article_ = code;
        // A Null day throws for an article that exists, so the silence here shows that the missing
        // article ends the booking before the day is converted.
        EXPECT_NO_THROW(s.sell(Value(), Value()));  // nothing is even read
        EXPECT_NO_THROW(s.sell("2025-03-10", 1.0));
        EXPECT_EQ(s.article(), before);
        EXPECT_EQ(s.t.store.query(TestContext::kMain, "select * from listi01").size(), 2u);
    }
}

TEST(LastSaleStamp, FailsOnASaleDayThatIsNoDate) {
    for (const Value& day : {Value(), Value("not a day")}) {
        SCOPED_TRACE(day.debugString());
        LastSale s({{"dultven", "2025-03-10"}, {"qultven", 2}});
        const Row before = s.article();
        EXPECT_THROW(s.sell(day, 1.0), values::ValueError);
        // A refused day leaves the old stamp whole, both day and count.
        EXPECT_EQ(s.article(), before);
    }
}

}  // namespace
}  // namespace qor3
