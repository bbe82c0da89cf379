// The store comparison finds every difference of value, storage type or row, and none
// where the stores hold the same rows.

#include "store_compare.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using qor3::bench::CompareOptions;
using qor3::bench::compareStores;

void run(const fs::path& file, const std::string& sql) {
    fs::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message << " in " << sql;
}

class StoreCompareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qor3-compare-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Two stores with the same tables: `t` without a key (an untyped column, so that any
    // storage type stays as written), `k` with a text primary key; then each side's rows.
    void build(const std::string& rowsA, const std::string& rowsB) {
        const std::string ddl =
            "create table t (a integer, b); create table k (code text primary key, n real);";
        run(a() / "C" / "dati.mdb", ddl + rowsA);
        run(b() / "C" / "dati.mdb", ddl + rowsB);
    }
    fs::path a() const { return root_ / "a"; }
    fs::path b() const { return root_ / "b"; }
    fs::path root_;
};

TEST_F(StoreCompareTest, CountsEveryDifferenceOfValueTypeOrRow) {
    const std::string base =
        "insert into t values (1, 'x'), (2, 2.5), (3, null), (4, 1); insert into k values "
        "('A', 1), ('B', 2);";
    // The second store: the first one with one text replaced.
    struct Case {
        const char* name;
        std::string from, to;
        long differing;
    } cases[] = {
        {"the same rows", "", "", 0},
        {"a real changed in its last bit", "2.5", "2.5000000000000004", 1},
        {"the same number as a real", "(4, 1)", "(4, 1.0)", 1},
        {"a text as a blob", "'x'", "x'78'", 1},
        {"a Null as an empty text", "null", "''", 1},
        // Matched by rowid: row 3 now holds (4, 1), and rowid 4 is gone.
        {"a row missing", "(3, null), ", "", 2},
        {"a keyed row added", "('B', 2)", "('B', 2), ('C', 3)", 1},
        {"keyed rows written in another order", "('A', 1), ('B', 2)", "('B', 2), ('A', 1)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rowsB = base;
        if (!c.from.empty()) rowsB.replace(rowsB.find(c.from), c.from.size(), c.to);
        fs::remove_all(a());
        fs::remove_all(b());
        build(base, rowsB);
        const auto result = compareStores(a(), b());
        EXPECT_EQ(result.rowsDiffering, c.differing);
        EXPECT_EQ(result.same(), c.differing == 0);
    }
}

TEST_F(StoreCompareTest, RowsWithoutAKeyMatchByRowidOrAsMultisets) {
    build("insert into t values (1, 'x'), (2, 'y');", "insert into t values (2, 'y'), (1, 'x');");
    EXPECT_EQ(compareStores(a(), b()).rowsDiffering, 2);  // by rowid: both rows changed
    CompareOptions unordered;
    unordered.unordered = true;
    EXPECT_TRUE(compareStores(a(), b(), unordered).same());

    fs::remove_all(b());
    run(b() / "C" / "dati.mdb",
        "create table t (a integer, b); create table k (code text primary key, n real); insert "
        "into t values (1, 'x'), (1, 'x'), (2, 'y');");
    EXPECT_EQ(compareStores(a(), b(), unordered).rowsDiffering, 1);  // a repeated row counts
}

TEST_F(StoreCompareTest, ShowsTheFirstDifferingRowsOfEachTable) {
    build("insert into t values (1, 'x'), (2, 'y'), (3, 'z');",
          "insert into t values (1, 'X'), (2, 'Y'), (3, 'Z');");
    CompareOptions o;
    o.shownPerTable = 2;
    const auto result = compareStores(a(), b(), o);
    ASSERT_EQ(result.differences.size(), 1u);
    EXPECT_EQ(result.differences[0].file, "C/dati.mdb");
    EXPECT_EQ(result.differences[0].table, "t");
    EXPECT_EQ(result.differences[0].rows, 3);
    ASSERT_EQ(result.differences[0].shown.size(), 2u);
    EXPECT_EQ(result.differences[0].shown[0], "rowid 1: b=text:'x' | text:'X';");
}

TEST_F(StoreCompareTest, AFileOrTableOnOneSideOnlyDiffers) {
    build("", "create table extra (a);");
    run(b() / "UNC" / "127.0.0.1" / "cassa.mdb", "create table movimenti (a);");
    const auto result = compareStores(a(), b());
    EXPECT_EQ(result.rowsDiffering, 2);
    EXPECT_FALSE(result.same());
    // Two database files compare as well as two roots.
    EXPECT_TRUE(compareStores(a() / "C" / "dati.mdb", a() / "C" / "dati.mdb").same());
}

}  // namespace
