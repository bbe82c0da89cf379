// Tables opened directly: index choice and seeks on the key.

#include "db_test_support.h"

namespace qor3::db::testing {
namespace {

using values::Value;

// Exercises Table, which reads and edits a table by position and key rather than through a query.
// The calls build on one another: openTable stands on the first row, setIndex picks an index by
// name without moving, seek goes to the row with a given key, and edit, set and update then change
// the current row. Results of edits are read back with column(), a query apart from the Table, so
// they show what reached the database and not what the Table holds.
constexpr const char* kDb = "C:\\kelvo\\dati.mdb";

// The tables differ in how they are keyed: a single integer primary key, a text index that ignores
// trailing blanks, a plain index, a primary key of three columns, an ordinary index that is itself
// called "primary" and ignores case, and an index on an expression. Changing a row or a collation
// here changes what the seeks below should find.
constexpr const char* kSchema = R"(
CREATE TABLE listi01 (codart INTEGER PRIMARY KEY, desart TEXT, qven REAL DEFAULT 0);
CREATE TABLE codean (eanare TEXT COLLATE RTRIM, codare INTEGER, even REAL DEFAULT 0);
CREATE INDEX keyean ON codean(eanare);
CREATE TABLE reparti (codrep INTEGER, iva INTEGER);
CREATE INDEX reparto ON reparti(codrep);
CREATE TABLE numeri (codute INTEGER, tipo TEXT, anno INTEGER, numero INTEGER,
                     PRIMARY KEY (codute, tipo, anno));
CREATE TABLE aliquote (codali TEXT, perce INTEGER);
CREATE INDEX "primary" ON aliquote(codali COLLATE NOCASE);
CREATE INDEX perce ON aliquote(perce);
CREATE TABLE loose (a INTEGER);
CREATE INDEX loose_expr ON loose(a + 1);
INSERT INTO listi01 (codart, desart) VALUES (10, 'pane'), (20, 'olio');
INSERT INTO codean (eanare, codare) VALUES ('12345678', 10), ('8009999999999', 20);
INSERT INTO reparti VALUES (1, 22), (2, NULL), (3, 4);
INSERT INTO numeri VALUES (1, 'VE', 2024, 41), (1, 'VE', 2025, 7), (1, 'FA', 2025, 3);
INSERT INTO aliquote VALUES ('VA', 22), ('04', 4);
)";

class TableTest : public DbTest {
  protected:
    TableTest() { createDb(kDb, kSchema); }
};

TEST_F(TableTest, SeeksTheKeyOfTheChosenIndex) {
    // found has three meanings: nullopt when no row has the key, a null Value when the row exists
    // but the field is NULL, as for reparti 2, and otherwise the value of the field.
    struct Case {
        const char* table;
        const char* index;
        Params key;
        const char* field;
        std::optional<Value> found;
    };
    // The misses are near ones: "1234567" is the beginning of a stored code, and (1, "FA", 2024)
    // combines values that each occur but never in one row. Both must fail, since a seek needs the
    // whole key to be equal.
    const Case cases[] = {
        {"listi01", "primary", {10}, "desart", Value("pane")},
        {"listi01", "PRIMARY", {20}, "desart", Value("olio")},
        {"listi01", "primary", {30}, "desart", std::nullopt},
        {"codean", "keyean", {"12345678"}, "codare", Value(10)},
        {"codean", "keyean", {"12345678     "}, "codare", Value(10)},  // blank-padded to 13
        {"codean", "KeyEan", {"8009999999999"}, "codare", Value(20)},
        {"codean", "keyean", {"1234567"}, "codare", std::nullopt},
        {"reparti", "reparto", {2}, "iva", Value()},
        {"reparti", "reparto", {3}, "iva", Value(4)},
        {"reparti", "reparto", {9}, "iva", std::nullopt},
        {"numeri", "primary", {1, "VE", 2025}, "numero", Value(7)},
        {"numeri", "primary", {1, "FA", 2024}, "numero", std::nullopt},
        {"aliquote", "primary", {"va"}, "perce", Value(22)},  // the index named "primary"
        {"aliquote", "perce", {4}, "codali", Value("04")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.index + " " + c.key.front().debugString());
        Table t = session_.openTable(kDb, c.table);
        t.setIndex(c.index);
        // The return value, noMatch() and eof() have to agree after every seek.
        EXPECT_EQ(t.seek(c.key), c.found.has_value());
        EXPECT_EQ(t.noMatch(), !c.found.has_value());
        EXPECT_EQ(t.eof(), !c.found.has_value());
        if (c.found) {
            EXPECT_EQ(t.field(c.field), *c.found);
        } else {
            // A failed seek leaves no current row, not even the first one the table was opened on,
            // so an edit cannot land on the wrong record.
            EXPECT_EQ(dbErrorOf([&] { t.edit(); }).detail(), "no current record");
        }
    }
}

TEST_F(TableTest, AnOpenedTableStandsOnItsFirstRowUntilASeek) {
    Table listi = session_.openTable(kDb, "listi01");
    listi.setIndex("primary");  // choosing the index does not move
    EXPECT_FALSE(listi.eof());
    EXPECT_EQ(listi.field("desart"), Value("pane"));
    // Edits without any seek, so the change goes to the row the table was opened on, codart 10.
    // The integer 2 is read back as 2.0 because the column is REAL.
    listi.edit();
    listi.set("qven", 2);
    listi.update();
    EXPECT_EQ(column(kDb, "select * from listi01 where codart = 10", "qven"),
              std::vector<Value>{Value(2.0)});
    ASSERT_TRUE(listi.seek({20}));
    EXPECT_EQ(listi.field("desart"), Value("olio"));
    // An empty table has no first row to stand on: it is at its end as soon as it is opened, and
    // an edit is refused as after a failed seek.
    EXPECT_TRUE(session_.openTable(kDb, "loose").eof());
    Table empty = session_.openTable(kDb, "loose");
    EXPECT_EQ(dbErrorOf([&] { empty.edit(); }).detail(), "no current record");
}

TEST_F(TableTest, EditsTheSoughtRow) {
    Table listi = session_.openTable(kDb, "listi01");
    listi.setIndex("primary");
    ASSERT_TRUE(listi.seek({10}));
    listi.edit();
    // qven starts at its default 0, so this sets 3. The check that follows reads the field before
    // update() and must already see the pending value.
    listi.set("qven", listi.field("qven") + Value(3));
    EXPECT_EQ(listi.field("QVEN"), Value(3.0));
    listi.update();
    Table codean = session_.openTable(kDb, "codean");
    codean.setIndex("keyean");
    ASSERT_TRUE(codean.seek({"12345678     "}));
    codean.edit();
    codean.set("even", 3);
    // Drops the pending 3, so even is still at its default 0.0 when read below.
    codean.cancelUpdate();
    EXPECT_EQ(column(kDb, "select * from listi01 where codart = 10", "qven"),
              std::vector<Value>{Value(3.0)});
    EXPECT_EQ(column(kDb, "select * from codean where codare = 10", "even"),
              std::vector<Value>{Value(0.0)});
}

TEST_F(TableTest, AnEditLeftWithoutUpdateIsDiscardedBySeekAndIndex) {
    // Three ways to leave a row in mid-edit; the last assigns an empty Table over the one being
    // edited. None may save the change on the way out.
    const std::pair<const char*, std::function<void(Table&)>> ways[] = {
        {"seek", [](Table& t) { t.seek({20}); }},
        {"setIndex", [](Table& t) { t.setIndex("primary"); }},
        {"destroy", [](Table& t) { t = Table(); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        {
            Table t = session_.openTable(kDb, "listi01");
            t.setIndex("primary");
            ASSERT_TRUE(t.seek({10}));
            t.edit();
            t.set("desart", "changed");
            leave(t);
        }
        EXPECT_EQ(column(kDb, "select * from listi01 where codart = 10", "desart"),
                  std::vector<Value>{Value("pane")});
    }
}

// What is known of a table's indexes follows the file: an index redefined by a script is
// sought by its new key, and an index missing once is looked for again when it is asked for.
TEST_F(TableTest, IndexesAreSoughtAsTheFileDefinesThemNow) {
    // Opens the table anew on each call, so whatever is remembered of its indexes between calls is
    // held outside the Table. A key without a match gives a null Value.
    auto codareOf = [&](const char* index, const Params& key) {
        Table t = session_.openTable(kDb, "codean");
        t.setIndex(index);
        return t.seek(key) ? t.field("codare") : Value();
    };
    EXPECT_EQ(codareOf("keyean", {"12345678"}), Value(10));
    // The name stays and the column changes. Key 20 is a codare, so it can be found only if the
    // new definition is used; the old one would compare it with eanare.
    session_.execute(kDb, "DROP INDEX keyean; CREATE INDEX keyean ON codean(codare);");
    EXPECT_EQ(codareOf("keyean", {20}), Value(20));
    EXPECT_EQ(dbErrorOf([&] { codareOf("byean", {"12345678"}); }).detail(), "no such index: byean");
    // The index is made through another session, so session_ does not see the statement pass
    // through itself; its earlier failure to find byean must not be what it answers from.
    Session other(paths_);
    other.execute(kDb, "CREATE INDEX byean ON codean(eanare)");
    EXPECT_EQ(codareOf("byean", {"12345678"}), Value(10));
}

TEST_F(TableTest, RefusesWhatCannotBeSought) {
    struct Case {
        const char* name;
        const char* table;
        std::function<void(Table&)> op;
        const char* detail;
    };
    // keyean exists, but on codean, so the name alone is not enough. The short key gives 2 values
    // for an index of 3 columns and is refused, not taken as a prefix.
    const Case cases[] = {
        {"missing index", "listi01", [](Table& t) { t.setIndex("codali"); },
         "no such index: codali"},
        {"index of another table", "listi01", [](Table& t) { t.setIndex("keyean"); },
         "no such index: keyean"},
        {"no primary key", "reparti", [](Table& t) { t.setIndex("primary"); },
         "the table has no primary key"},
        {"expression index", "loose", [](Table& t) { t.setIndex("loose_expr"); },
         "the index loose_expr is on an expression, not on columns"},
        {"no index chosen", "listi01", [](Table& t) { t.seek({10}); }, "no index is chosen"},
        {"key too short", "numeri",
         [](Table& t) {
             t.setIndex("primary");
             t.seek({1, "VE"});
         },
         "the index primary has 3 key columns, the key 2 values"},
        {"unknown field", "listi01", [](Table& t) { t.field("nothere"); }, "no such field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table t = session_.openTable(kDb, c.table);
        // Covers setIndex, seek and field alike: whichever call fails, the error carries the table
        // as its source and the file.
        DbError e = dbErrorOf([&] { c.op(t); });
        EXPECT_EQ(e.detail(), c.detail);
        EXPECT_EQ(e.source(), c.table);
        EXPECT_EQ(e.file(), kDb);
    }
    // A table that does not exist fails on opening, not at its first use.
    DbError table = dbErrorOf([&] { session_.openTable(kDb, "nothere"); });
    EXPECT_EQ(table.detail(), "no such table: nothere");
    EXPECT_EQ(table.operation(), "cannot open table");
}

}  // namespace
}  // namespace qor3::db::testing
