#include "bookings/numbering.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/test_context.h"
#include "values/value.h"

namespace qor3 {
namespace {

using testing::Row;
using testing::TestContext;
using values::Value;

struct Counters {
    void add(int codutente, int anno, const std::string& tipo, const Value& ultnum) {
        t.store.insert(TestContext::kMain, "numeri",
                       {{"codutente", codutente},
                        {"anno", anno},
                        {"tipo", tipo},
                        {"descrizione", "esistente"},
                        {"ultnum", ultnum}});
    }
    std::vector<Row> rows(int anno, const std::string& tipo) {
        return t.store.query(TestContext::kMain,
                             "select * from numeri where anno = ? and tipo = ? order by {rowkey}",
                             {anno, tipo});
    }
    // The ultnum of the one row of that year and type; nullopt without a row.
    std::optional<double> ultnum(int anno, const std::string& tipo) {
        auto r = rows(anno, tipo);
        if (r.empty()) return std::nullopt;
        EXPECT_EQ(r.size(), 1u);
        return r[0].at("ultnum").toDouble();
    }

    TestContext t{1};
    Context& ctx = *t.ctx;
};

TEST(NextDocumentNumber, CreatesTheMissingSalesRowAndCountsOn) {
    Counters c;
    c.add(1, 2025, "FT", 500);  // another type of the same year
    c.add(1, 2024, "VE", 70);   // the sales counter of another year
    c.add(2, 2025, "VE", 90);   // the sales counter of another company
    const std::int16_t anno = 2025;

    EXPECT_EQ(nextDocumentNumber(c.ctx.backOffice(), anno), 1);
    auto created = c.rows(2025, "VE");
    ASSERT_EQ(created.size(), 2u);  // company 2's row and the new one
    const Row& mine = created[1];
    EXPECT_EQ(mine.at("codutente").toDouble(), 1);
    EXPECT_EQ(mine.at("descrizione"), Value("Vendite"));
    EXPECT_EQ(mine.at("ultnum").toDouble(), 1);

    EXPECT_EQ(nextDocumentNumber(c.ctx.backOffice(), anno), 2);
    EXPECT_EQ(c.rows(2025, "VE")[1].at("ultnum").toDouble(), 2);
    EXPECT_EQ(c.ultnum(2025, "FT"), 500);
    EXPECT_EQ(c.ultnum(2024, "VE"), 70);
    EXPECT_EQ(c.rows(2025, "VE")[0].at("ultnum").toDouble(), 90);
}

TEST(NextDocumentNumber, DrawsFromTheStoredCounter) {
    struct Case {
        const char* name;
        Value stored;
        std::optional<int> drawn;  // nullopt: the draw fails
    };
    const std::vector<Case> cases = {
        {"41 gives 42", 41, 42},
        {"0 gives 1", 0, 1},
        {"32766 gives the last number", 32766, 32767},
        {"32767 has no next number", 32767, std::nullopt},
        {"above 32767 is no 16-bit number", 40000, std::nullopt},
        {"Null is no number", Value(), std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Counters c;
        c.add(1, 2025, "VE", k.stored);
        const std::int16_t anno = 2025;
        if (k.drawn) {
            EXPECT_EQ(nextDocumentNumber(c.ctx.backOffice(), anno), *k.drawn);
            EXPECT_EQ(c.ultnum(2025, "VE"), *k.drawn);
        } else {
            EXPECT_THROW(nextDocumentNumber(c.ctx.backOffice(), anno), values::ValueError);
            auto r = c.rows(2025, "VE");
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].at("ultnum"), k.stored);  // the row is as it was
        }
    }
}

// A store may hold two counter rows of one company, year and type: the first one counts,
// for the sales number and for a raised invoice counter alike; the second stays as it is.
TEST(Counters, TheFirstRowOfACompanyYearAndTypeCounts) {
    Counters c;
    c.add(1, 2025, "VE", 41);
    c.add(1, 2025, "VE", 90);
    c.add(1, 2025, "FT", 10);
    c.add(1, 2025, "FT", 50);
    const std::int16_t anno = 2025;

    EXPECT_EQ(nextDocumentNumber(c.ctx.backOffice(), anno), 42);
    raiseCounter(c.ctx.backOffice(), 1, "FT", 2025, Value(20));

    auto ve = c.rows(2025, "VE"), ft = c.rows(2025, "FT");
    ASSERT_EQ(ve.size(), 2u);
    ASSERT_EQ(ft.size(), 2u);
    EXPECT_EQ(ve[0].at("ultnum").toDouble(), 42);
    EXPECT_EQ(ve[1].at("ultnum").toDouble(), 90);
    EXPECT_EQ(ft[0].at("ultnum").toDouble(), 20);
    EXPECT_EQ(ft[1].at("ultnum").toDouble(), 50);
}

TEST(NextDocumentNumber, WritesInTheCallersTransaction) {
    Counters c;
    c.add(1, 2025, "VE", 41);
    {
        db::Transaction tx(c.t.ctx->db, c.ctx.settings.mainDbPath);
        const std::int16_t anno = 2025, other = 2026;
        EXPECT_EQ(nextDocumentNumber(c.ctx.backOffice(), anno), 42);
        EXPECT_EQ(nextDocumentNumber(c.ctx.backOffice(), other), 1);
    }  // rolled back
    EXPECT_EQ(c.ultnum(2025, "VE"), 41);
    EXPECT_EQ(c.ultnum(2026, "VE"), std::nullopt);
}

TEST(RaiseCounter, OnlyRaisesAndCreatesNoRow) {
    struct Case {
        const char* name;
        std::optional<int> stored;  // nullopt: no row of that type and year
        Value candidate;
        std::optional<double> after;
    };
    const std::vector<Case> cases = {
        {"15 over 10 raises", 10, 15, 15},
        {"8 under 10 leaves it", 10, 8, 10},
        {"10 equal to 10 leaves it", 10, 10, 10},
        {"above 16 bits is compared as stored", 10, 70000, 70000},
        {"no row: none is created", std::nullopt, 15, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Counters c;
        if (k.stored) c.add(1, 2025, "FT", *k.stored);
        c.add(1, 2025, "FD", 3);  // another type of the year
        c.add(1, 2024, "FT", 3);  // the same type in another year
        c.add(2, 2025, "FT", 3);  // the same type of another company

        raiseCounter(c.ctx.backOffice(), 1, "FT", 2025, k.candidate);

        auto mine = c.t.store.query(
            TestContext::kMain,
            "select * from numeri where codutente = 1 and anno = 2025 and tipo = 'FT'");
        if (k.after) {
            ASSERT_EQ(mine.size(), 1u);
            EXPECT_EQ(mine[0].at("ultnum").toDouble(), *k.after);
        } else {
            EXPECT_TRUE(mine.empty());
        }
        EXPECT_EQ(c.ultnum(2025, "FD"), 3);
        EXPECT_EQ(c.ultnum(2024, "FT"), 3);
        EXPECT_EQ(c.t.store
                      .query(TestContext::kMain,
                             "select ultnum from numeri where codutente = 2 and tipo = 'FT'")[0]
                      .at("ultnum")
                      .toDouble(),
                  3);
    }
}

}  // namespace
}  // namespace qor3
