// The DDL in sql/ against what the stages read and write: every table and field they use,
// the named indexes they open or rely on, and the storage rules of the barcode columns.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixtures/store.h"
#include "schema/catalogue.h"
#include "values/text.h"

namespace qor3::testing {
namespace {

using values::Value;

// Ties a database kind, which picks the DDL it is built from, to the Windows path under which the
// tests reach it. The kind also serves as the prefix in the trace messages.
struct Database {
    const char* kind;
    const char* path;
};
constexpr Database kCompany{"kelvo", "C:\\vask\\kelvo.mdb"};
constexpr Database kMain{"dati", "C:\\kelvo\\dati.mdb"};
constexpr Database kSales{"vendite", "C:\\kelvo\\vendite.mdb"};
constexpr Database kLoyalty{"fidel", "C:\\kelvo\\fidel.mdb"};
// The register's database has a UNC path: the four escaped backslashes at the start stand for two
// in the string, so host and share follow as on a real network path.
constexpr Database kRegister{"cassa", "\\\\127.0.0.1\\cassa\\archivi\\cassa.mdb"};

// Both sides of a column comparison go through this, so a field the catalogue spells in another
// case than the DDL still matches. Only ASCII letters are folded.
std::string lower(std::string_view s) { return values::lowerAscii(s); }

// GoogleTest builds a new fixture object for each TEST_F, so each test has its own store with five
// freshly created databases. Rows that one test inserts or deletes are never seen by another.
class DdlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const Database& db : {kCompany, kMain, kSales, kLoyalty, kRegister})
            store.createDatabase(db.path, db.kind);
    }

    std::set<std::string> columnsOf(const Database& db, const std::string& table) {
        std::set<std::string> names;
        for (const Row& r : store.query(db.path, "SELECT name FROM pragma_table_info(?)", {table}))
            names.insert(lower(r.at("name").text()));
        return names;
    }

    // The key columns of a named index, in index order ("" for an expression).
    std::vector<std::string> indexColumns(const Database& db, const std::string& index,
                                          std::string* table) {
        // sqlite_master is compared case-sensitively here, so the index name must be written as
        // the DDL writes it.
        auto owner = store.query(
            db.path, "SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = ?",
            {index});
        // For an unknown index the list is empty and *table keeps its old value. The caller starts
        // with an empty table name, so both of its expectations then fail.
        if (owner.empty()) return {};
        *table = owner.front().at("tbl_name").text();
        std::vector<std::string> cols;
        // The order by seqno matters because the caller compares vectors: an index on the same
        // columns in another order is a different index. SQLite gives a NULL name for an
        // expression, which becomes "".
        for (const Row& r : store.query(
                 db.path, "SELECT seqno, name FROM pragma_index_info(?) ORDER BY seqno", {index}))
            cols.push_back(r.at("name").isNull() ? "" : lower(r.at("name").text()));
        return cols;
    }

    // The query plan, read from the file itself: the record source layer runs selects only,
    // and a plan is a property of the DDL, not of that layer.
    std::string planOf(const Database& db, const std::string& sql,
                       const std::vector<Value>& params) {
        sqlite3* raw = nullptr;
        const std::string file = store.paths().toHost(db.path).string();
        // Read-only also means that a missing file is an error. With SQLITE_OPEN_CREATE a wrong
        // path would give a new, empty database.
        const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        // SQLite may hand back a connection even when opening fails, so it gets its owner before
        // rc is looked at. Otherwise the early return would leak it.
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> conn(raw, sqlite3_close);
        // Errors come back as text in place of a plan. The caller looks for "SEARCH", does not
        // find it in such a message, and prints the message with the failed expectation.
        if (rc != SQLITE_OK) return "cannot open " + file;
        sqlite3_stmt* stmt = nullptr;
        const std::string explain = "EXPLAIN QUERY PLAN " + sql;
        if (sqlite3_prepare_v2(raw, explain.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return std::string("cannot prepare: ") + sqlite3_errmsg(raw);
        // Declared after conn and so destroyed before it: the statement is finalized first.
        // sqlite3_close refuses to close a connection that still has an open statement.
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
        // SQLite numbers its parameters from 1, so params[0] is bound as number 1. A value that is
        // neither number nor text is left unbound, which SQLite reads as NULL.
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            const Value& v = params[i];
            if (v.kind() == Value::Kind::Integer)
                sqlite3_bind_int64(stmt, n, v.integer());
            else if (v.kind() == Value::Kind::Real)
                sqlite3_bind_double(stmt, n, v.real());
            else if (v.isText())
                sqlite3_bind_text(stmt, n, v.text().data(), static_cast<int>(v.text().size()),
                                  SQLITE_TRANSIENT);
        }
        std::string plan;
        // EXPLAIN QUERY PLAN returns the columns id, parent, notused and detail. Column 3 is the
        // readable detail, one row per step, so a query with a sort gives several lines.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))) + "\n";
        return plan;
    }

    TempStore store;
};

TEST_F(DdlTest, EveryTableAndFieldTheStagesUseExists) {
    const std::pair<Database, schema::DatabaseKind> kinds[] = {
        {kCompany, schema::DatabaseKind::Company},
        {kMain, schema::DatabaseKind::Main},
        {kSales, schema::DatabaseKind::Sales},
        {kLoyalty, schema::DatabaseKind::Loyalty},
        {kRegister, schema::DatabaseKind::Register}};
    for (const auto& [database, kind] : kinds) {
        // The check goes one way: each field of the catalogue must be in the DDL, while further
        // columns in the DDL pass unnoticed.
        for (const schema::TableLayout& t : schema::layoutOf(kind)) {
            SCOPED_TRACE(std::string(database.kind) + "." + t.table);
            const std::set<std::string> have = columnsOf(database, t.table);
            // An empty set means that the table itself is missing. Stopping here avoids a failure
            // for each of its fields, but it also ends the test for the tables that follow.
            ASSERT_FALSE(have.empty()) << "table missing";
            for (const std::string& f : t.fields)
                EXPECT_TRUE(have.count(lower(f))) << "field " << f << " missing";
        }
    }
}

// The expected columns are in index order. For codean_desart25 the single "" says that its one key
// is an expression and not a plain column.
TEST_F(DdlTest, NamedIndexesCoverTheirKeys) {
    const struct {
        Database db;
        const char* index;
        const char* table;
        std::vector<std::string> columns;
    } cases[] = {
        {kMain, "keyean", "codean", {"eanare"}},
        {kMain, "codali", "aliquote", {"codali"}},
        {kMain, "reparto", "reparti", {"codice"}},
        {kMain, "codean_desart25", "codean", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        std::string table;
        EXPECT_EQ(indexColumns(c.db, c.index, &table), c.columns);
        EXPECT_EQ(table, c.table);
    }
}

// The lookups that run once per barcode or receipt line must be index searches, not scans
// of a catalogue of 10^5 rows.
TEST_F(DdlTest, PerLineLookupsSearchAnIndex) {
    // The statements must stay close to those the stages run, since the plan depends on their
    // exact form. An index on an expression, for example, is used only if the query contains the
    // same expression as the index, as with trim(substr(desart,1,25)).
    const struct {
        Database db;
        std::string sql;
        std::vector<Value> params;
    } cases[] = {
        {kMain, "SELECT * FROM codean WHERE eanare = ?", {"8001234567890"}},
        {kMain, "SELECT * FROM codean WHERE trim(substr(desart,1,25)) = ?", {"LATTE INTERO"}},
        {kMain, "SELECT * FROM codean WHERE codare = ?", {1}},
        {kMain, "SELECT * FROM listi01 WHERE codart = ?", {1}},
        {kMain, "SELECT * FROM clienti WHERE tessera = ?", {"2000000000015"}},
        {kMain, "SELECT * FROM clienti WHERE trasmesso = 'R'", {}},
        {kMain, "SELECT * FROM casse WHERE numero = ?", {1}},
        {kMain,
         "SELECT * FROM numeri WHERE codutente = ? AND anno = ? AND tipo = ?",
         {1, 2025, "VE"}},
        {kMain,
         "SELECT * FROM fatte WHERE numero = ? AND anno = ? AND codtipdoc = ?",
         {5, 2025, "FT"}},
        {kMain,
         "SELECT * FROM fatmo WHERE bnumer = ? AND bannoc = ? AND codtipdoc = ? AND bns = ?",
         {5, 2025, "FT", 1}},
        {kSales,
         "SELECT * FROM vente WHERE anno = ? AND agente = ? ORDER BY dataor, numero",
         {2025, 1}},
        {kSales,
         "SELECT * FROM venmo WHERE bannoc = ? AND bnumer = ? ORDER BY bnumer, bns",
         {2025, 3}},
        {kSales,
         "SELECT * FROM venmo WHERE cassa = ? AND numsco = ? AND numscons = ? AND orainsec = ? "
         "AND bdator >= ? AND bdator < ?",
         {1, 12, 1, 50709, "2025-03-10", "2025-03-11"}},
        {kSales,
         "SELECT * FROM vente WHERE anno = ? AND agente = ? AND dataor >= ? AND dataor < ?",
         {2025, 1, "2025-03-10", "2025-03-11"}},
        {kLoyalty,
         "SELECT * FROM movtessere WHERE tessera = ? AND numsco = ? AND numcassa = ? AND tipo = ? "
         "AND data >= ? AND data < ?",
         {"2000000000015", 12, 1, 23, "2025-03-10", "2025-03-11"}},
        {kRegister, "select * from codean where flagagg= 'A'", {}},
        {kRegister,
         "select * from movimenti WHERE bflag3 = 'S' and aggiornogiacenza = 'N' order by bdator, "
         "bnumer,bora ",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const std::string plan = planOf(c.db, c.sql, c.params);
        // SQLite writes "SEARCH codean USING INDEX ..." when it goes to the matching rows and
        // "SCAN codean" when it reads them all. A walk through a whole index also reads "SCAN" and
        // fails, while an extra sorting step beside a search is accepted.
        EXPECT_NE(plan.find("SEARCH"), std::string::npos) << plan;
    }
}

// Trailing blanks of a barcode are padding: an 8-digit code stored as 8 characters is found
// by its 13-character blank-padded form, while a code of 13 NUL characters stays distinct.
TEST_F(DdlTest, BarcodeColumnsIgnoreTrailingBlanks) {
    const struct {
        Database db;
        const char* table;
        const char* column;
    } cases[] = {
        {kMain, "codean", "eanare"},    {kMain, "fatmo", "eanrig"},
        {kSales, "venmo", "eanrig"},    {kRegister, "codean", "eanare"},
        {kRegister, "fatmo", "eanrig"}, {kRegister, "movimenti", "eanrig"},
    };
    // The length is given explicitly because a NUL inside a plain literal would end the text
    // early. All 13 characters have to reach the database.
    const std::string nul13(13, '\0');
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        // No table occurs twice among the cases, so each starts empty and holds just these two
        // rows while its counts are taken.
        store.insert(c.db.path, c.table, {{c.column, "80012345"}});
        store.insert(c.db.path, c.table, {{c.column, nul13}});
        const std::string sql =
            std::string("SELECT count(*) AS n FROM ") + c.table + " WHERE " + c.column + " = ?";
        auto count = [&](const std::string& key) {
            return store.query(c.db.path, sql, {key}).at(0).at("n").integer();
        };
        // Eight digits and five blanks make the 13 characters of the padded form. It must find the
        // one row stored without blanks.
        EXPECT_EQ(count("80012345     "), 1);
        EXPECT_EQ(count("80012345"), 1);
        EXPECT_EQ(count(nul13), 1);
        // Without its trailing blanks this key is an empty text. It would match the NUL row only
        // if NUL characters were treated as padding too.
        EXPECT_EQ(count(std::string(13, ' ')), 0);
        // Finding the row is not enough: the text read back must still have all 13 NUL characters,
        // which shows that neither writing nor reading cuts it at the first one.
        const auto back = store.query(c.db.path,
                                      std::string("SELECT ") + c.column + " AS v FROM " + c.table +
                                          " WHERE " + c.column + " = ?",
                                      {nul13});
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].at("v").text(), nul13);
    }
}

// Numeric columns that the article stage writes numeric texts into ("0") hold them as numbers.
TEST_F(DdlTest, NumericColumnsStoreNumericTextsAsNumbers) {
    const struct {
        const char* table;
        const char* column;
    } cases[] = {
        {"listi01", "valgia"},
        {"listi01", "numpro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        // Leaves the inserted row as the only one, so the select needs no condition and exactly
        // one row is expected.
        store.exec(kMain.path, std::string("DELETE FROM ") + c.table);
        store.insert(kMain.path, c.table, {{c.column, "0"}});
        const auto rows =
            store.query(kMain.path, std::string("SELECT ") + c.column + " AS v FROM " + c.table);
        ASSERT_EQ(rows.size(), 1u);
        // The column's declared type does the conversion: SQLite stores the text "0" as the number
        // 0 in a column with numeric affinity. A column declared without a type would hand the
        // text back.
        EXPECT_TRUE(rows[0].at("v").isNumber()) << rows[0].at("v").debugString();
    }
}

// Fields of no fixed kind (a number or a text, or anything) are declared without a type:
// a text stays the text written ("007", "MARIO", "1,50"), a number stays a number.
TEST_F(DdlTest, UntypedFieldsKeepWhatIsStored) {
    const std::pair<Database, schema::DatabaseKind> kinds[] = {
        {kMain, schema::DatabaseKind::Main},
        {kSales, schema::DatabaseKind::Sales},
        {kRegister, schema::DatabaseKind::Register}};
    // Counts the fields visited. If the untyped lists of the catalogue were empty, the loops would
    // check nothing and the test would pass without this count.
    std::size_t checked = 0;
    for (const auto& [database, kind] : kinds) {
        for (const schema::TableLayout& t : schema::layoutOf(kind)) {
            for (const std::string& f : t.untyped) {
                SCOPED_TRACE(std::string(database.kind) + "." + t.table + "." + f);
                ++checked;
                EXPECT_NE(std::find(t.fields.begin(), t.fields.end(), f), t.fields.end());
                // Unlike columnsOf, this compares the name case-sensitively, so an untyped field
                // must be spelled in the catalogue exactly as in the DDL. Otherwise no row comes
                // back and the assertion below stops the test.
                const auto type = store.query(
                    database.path, "SELECT type FROM pragma_table_info(?) WHERE name = ?",
                    {t.table, f});
                ASSERT_EQ(type.size(), 1u);
                EXPECT_EQ(type[0].at("type").text(), "");
                // These values expose a declared type: a numeric column would turn "007" into 7,
                // and a text column would turn 12 into "12".
                for (const Value& v :
                     {Value("007"), Value("MARIO"), Value("1,50"), Value(12), Value(2.5)}) {
                    store.exec(database.path, "DELETE FROM " + t.table);
                    Row row{{f, v}};
                    if (t.table == "automa") row["codice"] = Value(1);  // NOT NULL
                    store.insert(database.path, t.table, row);
                    const auto rows =
                        store.query(database.path, "SELECT " + f + " AS v FROM " + t.table);
                    ASSERT_EQ(rows.size(), 1u);
                    EXPECT_EQ(rows[0].at("v"), v);
                }
            }
        }
    }
    EXPECT_GE(checked, 40u);  // the catalogue names them all
}

}  // namespace
}  // namespace qor3::testing
