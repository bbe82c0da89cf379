// The receipt floor on a PostgreSQL back office leaves the end state that the SQLite floor
// leaves on the same store (back office and registers), and the comparison of a server's back
// office with a store's SQLite one finds each kind of difference: a double off in its last
// digits, an untyped number turned into its text, a trailing blank, a bytea byte, a row
// missing on the server, a row only there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bench_store.h"
#include "fixtures/pg_test_db.h"
#include "pg_store_compare.h"
#include "store_compare.h"

namespace qor3::bench {
namespace {

namespace fs = std::filesystem;
using qor3::testing::PgClient;

constexpr int kRegisters = 2;

fs::path registerFile(const fs::path& root, int r) {
    return root / "UNC" / ("127.0.0." + std::to_string(r)) / "cassa" / "archivi" / "cassa.mdb";
}

std::string described(const PgComparison& c) {
    std::string s;
    for (const auto& d : c.differences) {
        s += d.table + ": " + std::to_string(d.rows) + "\n";
        for (const auto& line : d.shown) s += "  " + line + "\n";
    }
    return s;
}

class PgReceiptsFloorTest : public qor3::testing::PgTest {
  protected:
    // A demo store with loyalty lines, price-embedded codes and lines without a code; the
    // SQLite floor's end state of it; and the PostgreSQL floor's, on this test's database.
    void SetUp() override {
        PgTest::SetUp();
        if (IsSkipped()) return;
        master_ = tmp_.path / "master";
        runProgram({QOR3_DEMO_EXE, "--root", master_.string(), "--registers",
                    std::to_string(kRegisters), "--lines", "150", "--articles", "1000", "--days",
                    "3", "--loyalty-percent", "30", "--price-embedded-percent", "20",
                    "--nul-percent", "10"});
        reference_ = tmp_.path / "reference";
        freshCopy(master_, reference_);
        runProgram({QOR3_FLOOR_EXE, reference_.string(), std::to_string(kRegisters)});
        runProgram({QOR3_MIGRATE_EXE, "--to-postgres", conninfo(), "--root", master_.string()});
        onServer_ = tmp_.path / "server";
        freshCopy(master_, onServer_);
        floorOut_ = runProgram(
            {QOR3_PG_FLOOR_EXE, onServer_.string(), conninfo(), std::to_string(kRegisters)});
    }

    TempRoot tmp_;
    fs::path master_, reference_, onServer_;
    std::string floorOut_;
};

TEST_F(PgReceiptsFloorTest, LeavesTheEndStateOfTheSqliteFloor) {
    EXPECT_NE(floorOut_.find(std::to_string(kRegisters * 150) + " lines"), std::string::npos)
        << floorOut_;
    const PgComparison c = compareWithPostgres(conninfo(), reference_);
    EXPECT_TRUE(c.same()) << described(c);
    EXPECT_EQ(c.tables, 14);
    for (int r = 1; r <= kRegisters; ++r) {
        SCOPED_TRACE("register " + std::to_string(r));
        const StoreComparison regs =
            compareStores(registerFile(reference_, r), registerFile(onServer_, r));
        EXPECT_TRUE(regs.same());
    }
    // The comparison is not blind to the import: the store before it differs.
    EXPECT_FALSE(compareWithPostgres(conninfo(), master_).same());
}

TEST_F(PgReceiptsFloorTest, TheComparisonFindsEachKindOfDifference) {
    struct Case {
        const char* what;
        const char* table;
        const char* change;  // changes one row and returns it
    };
    const Case cases[] = {
        {"a double off in its last digits", "vendite.venmo",
         "update vendite.venmo set totrig = totrig * (1 + 1e-15) where rowid = (select "
         "min(rowid) from vendite.venmo where totrig <> 0) returning 1"},
        {"an untyped number turned into its text", "main.listi01",
         "update main.listi01 set ivart = to_jsonb(ivart #>> '{}') where codart = (select "
         "min(codart) from main.listi01 where jsonb_typeof(ivart) = 'number') returning 1"},
        {"a trailing blank", "main.clienti",
         "update main.clienti set tessera = tessera || ' ' where rowid = (select min(rowid) "
         "from main.clienti where tessera is not null) returning 1"},
        {"a byte more in a bytea", "vendite.venmo",
         "update vendite.venmo set eanrig = eanrig || '\\x20'::bytea where rowid = (select "
         "max(rowid) from vendite.venmo where eanrig is not null) returning 1"},
        {"a row missing on the server", "fidel.movtessere",
         "delete from fidel.movtessere where rowid = (select max(rowid) from "
         "fidel.movtessere) returning 1"},
        {"a row only on the server", "main.numeri",
         "insert into main.numeri (codutente, anno, tipo, ultnum) values (9, 1999, 'XX', 1) "
         "returning 1"},
    };
    PgClient pg(conninfo());
    long differing = 0;
    ASSERT_TRUE(compareWithPostgres(conninfo(), reference_).same());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(pg.query(c.change).size(), 1u);
        const PgComparison now = compareWithPostgres(conninfo(), reference_);
        EXPECT_EQ(now.rowsDiffering, ++differing) << described(now);
        bool named = false;
        for (const auto& d : now.differences) named = named || d.table == c.table;
        EXPECT_TRUE(named) << described(now);
    }
}

}  // namespace
}  // namespace qor3::bench
