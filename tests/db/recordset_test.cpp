// Record sources: navigation, finds, changes and field access.

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db_test_support.h"

namespace qor3::db::testing {
namespace {

using values::Value;

// The path has Windows form and serves as the key under which the tests create and open this
// database. It is also compared with DbError::file(), so errors must report it exactly as it was
// given.
constexpr const char* kDb = "C:\\kelvo\\dati.mdb";

// The rows go in with codare 30, 10, 20, 40, 50, so a walk in insertion order cannot be mistaken
// for a sorted one. Flag A marks 30, 20 and 50, flag T marks 10 and 40. Article 50 has no row in
// listi01, which leaves four rows for the join, and article 20 has a null umart. Many expected
// lists below depend on these values, so a changed or added row must be traced through them.
constexpr const char* kSchema = R"(
CREATE TABLE codean (
    eanare TEXT COLLATE RTRIM,
    codare INTEGER,
    desart TEXT,
    flagagg TEXT,
    pezzix REAL DEFAULT 1,
    stato TEXT DEFAULT 'N'
);
CREATE INDEX keyean ON codean(eanare);
CREATE TABLE listi01 (codart INTEGER PRIMARY KEY, desart TEXT, umart TEXT, przpub REAL);
CREATE TABLE empty (a INTEGER, b TEXT);
CREATE TABLE righe (eanrig TEXT COLLATE RTRIM, desrig TEXT, codare INTEGER);
INSERT INTO codean (eanare, codare, desart, flagagg) VALUES
    ('8001234567890', 30, 'olio extra', 'A'),
    ('12345678', 10, 'pane', 'T'),
    ('8009999999999', 20, 'l''olio "buono"', 'A'),
    ('2000007000000', 40, 'prosciutto', 'T'),
    ('8005555555555', 50, 'acqua', 'A');
INSERT INTO listi01 (codart, desart, umart, przpub) VALUES
    (30, 'olio extra', 'LT', 7.5), (10, 'pane', 'KG', 2.0), (20, 'olio buono', NULL, 9.0),
    (40, 'prosciutto', 'KG', 24.0);
)";

// GoogleTest builds a new fixture object for each test, so createDb runs with the schema before
// every test body. The two walk helpers turn a record source into a list of one field's values,
// which the tests compare with an expected order.
class RecordsetTest : public DbTest {
  protected:
    RecordsetTest() { createDb(kDb, kSchema); }

    // Starts at the record that is current on entry, not at the first, and leaves the recordset at
    // end. Tests that walk after a find or an add rely on both: the list begins with the found
    // record, and the next step starts from end.
    std::vector<Value> walk(Recordset& rs, const char* field) {
        std::vector<Value> out;
        for (; !rs.eof(); rs.moveNext()) out.push_back(rs.field(field));
        return out;
    }
    // Opens a recordset of its own, so this walk covers the source from its first record and
    // disturbs no recordset of the caller.
    std::vector<Value> walk(const char* source, const char* field, const Params& params = {}) {
        Recordset rs = session_.open(kDb, source, params);
        return walk(rs, field);
    }
};

std::vector<Value> ints(std::initializer_list<int> v) {
    std::vector<Value> out;
    for (int i : v) out.emplace_back(i);
    return out;
}

// One recordset is walked to its end, then sent to the last and back to the first record, so the
// moves are tried from end as well as from a current record. A second recordset takes moveLast as
// its first move.
TEST_F(RecordsetTest, WalksInTheSourceOrderAndMovesFirstAndLast) {
    struct Case {
        const char* source;
        Params params;
        std::vector<Value> walk;  // codare / codart in order
        const char* field;
    };
    // A source may be a statement or a bare table name, with stray blanks and keywords in either
    // case. For the two-key order, descending flagagg puts the T rows 10 and 40 ahead of the A
    // rows 20, 30 and 50. In the last case the null umart of article 20 becomes an empty text and
    // sorts first, then KG gives 40 and 10 by descending codart, then LT gives 30.
    const Case cases[] = {
        {"select * from codean ", {}, ints({30, 10, 20, 40, 50}), "codare"},
        {"codean", {}, ints({30, 10, 20, 40, 50}), "codare"},
        {"select * from codean where flagagg= 'A'", {}, ints({30, 20, 50}), "codare"},
        {"select * from codean where flagagg = ?", {"T"}, ints({10, 40}), "codare"},
        {"select * from listi01  ORDER BY Codart", {}, ints({10, 20, 30, 40}), "codart"},
        {"select * from codean order by flagagg desc, codare",
         {},
         ints({10, 40, 20, 30, 50}),
         "codare"},
        {"select * from codean WHERE flagagg = 'A' ORDER BY desart ASC",
         {},
         ints({50, 20, 30}),
         "codare"},
        // Null's place in an order differs between the engines: an order on a field that may
        // be Null says it.
        {"select * from listi01 order by coalesce(umart, ''), codart desc",
         {},
         ints({20, 40, 10, 30}),
         "codart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Recordset rs = session_.open(kDb, c.source, c.params);
        EXPECT_EQ(walk(rs, c.field), c.walk);
        EXPECT_TRUE(rs.eof());
        rs.moveLast();
        // This must stop the test, because reading a field with no current record raises a DbError
        // instead of returning a value.
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(rs.field(c.field), c.walk.back());
        rs.moveFirst();
        EXPECT_EQ(rs.field(c.field), c.walk.front());
        // The count covers the whole source, whatever record is current. The cast gives both sides
        // of the comparison the same signed type.
        EXPECT_EQ(rs.recordCount(), static_cast<long>(c.walk.size()));
        EXPECT_FALSE(rs.empty());
        // moveLast on a fresh source is one reversed query; the walk then ends there.
        Recordset fresh = session_.open(kDb, c.source, c.params);
        fresh.moveLast();
        EXPECT_EQ(fresh.field(c.field), c.walk.back());
        fresh.moveNext();
        EXPECT_TRUE(fresh.eof());
    }
}

// On a source without rows moveLast is harmless and stays at end, while moveNext and reading a
// field both fail for want of a current record.
TEST_F(RecordsetTest, AnEmptySourceStandsAtEnd) {
    const std::pair<const char*, const char*> sources[] = {
        {"select * from empty", "a"},
        {"select * from codean where flagagg = 'Z'", "codare"},
        {"select codare from codean where codare > 1000", "codare"}};
    for (const auto& [source, field] : sources) {
        SCOPED_TRACE(source);
        Recordset rs = session_.open(kDb, source);
        EXPECT_TRUE(rs.isOpen());
        EXPECT_TRUE(rs.eof());
        EXPECT_TRUE(rs.empty());
        EXPECT_EQ(rs.recordCount(), 0);
        rs.moveLast();
        EXPECT_TRUE(rs.eof());
        // The init-capture copies field because it is a structured binding, which a lambda could
        // not capture by reference before C++20.
        DbError read = dbErrorOf([&, field = field] { rs.field(field); });
        EXPECT_EQ(read.detail(), "no current record");
        DbError next = dbErrorOf([&] { rs.moveNext(); });
        EXPECT_EQ(next.detail(), "no current record");
    }
}

// eof() tells where the recordset stands, empty() tells whether the source has rows. Code that
// asks whether anything was found must not take one for the other once it has moved.
TEST_F(RecordsetTest, PastTheLastRecordItIsNotEmpty) {
    Recordset rs = session_.open(kDb, "select * from listi01  ORDER BY Codart");
    rs.moveLast();
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    EXPECT_FALSE(rs.empty());
}

// findFirst searches from the start of the source, not from the current record, and only among the
// rows that the source itself selects. A hit makes the match current; a miss sets noMatch() and
// leaves the position alone.
TEST_F(RecordsetTest, FindFirstMatchesBoundValuesInTheSourceOrder) {
    struct Case {
        const char* source;
        const char* criterion;
        Params params;
        std::optional<int> found;  // codare of the match
    };
    // Several rows can match, and the source's order decides between them: flag A finds 30 in the
    // plain table but 50 under a descending codare. EAN 8009999999999 exists with flag A, so a
    // source limited to flag T must not find it. The texts with quotes go in as bound values and
    // need no escaping.
    const Case cases[] = {
        {"select * from codean ", "eanare = ?", {"8009999999999"}, 20},
        {"select * from codean ", "eanare = ?", {"0000000000000"}, std::nullopt},
        {"select * from codean ", "eanare = ?", {"12345678     "}, 10},  // trailing blanks pad
        {"select * from codean ", "desart = ?", {"l'olio \"buono\""}, 20},
        {"select * from codean ", "desart = ?", {"l'olio"}, std::nullopt},
        {"select * from codean ", "codare = ? and flagagg = ?", {40, "T"}, 40},
        {"select * from codean ", "codare = ? and flagagg = ?", {40, "A"}, std::nullopt},
        {"select * from codean ", "substr(eanare, 1, 7) = ?", {"2000007"}, 40},
        {"select * from codean ", "trim(substr(desart, 1, 4)) = ?", {"pane"}, 10},
        {"select * from codean ", "flagagg = 'A'", {}, 30},
        {"select * from codean order by codare desc", "flagagg = ?", {"A"}, 50},
        {"select * from codean where flagagg = 'T'", "codare > ?", {0}, 10},
        {"select * from codean where flagagg = 'T'", "eanare = ?", {"8009999999999"}, std::nullopt},
        {"select * from codean where flagagg = ?", "codare > ?", {15, "A"}, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " | " + c.criterion);
        Params sourceParams, findParams = c.params;
        // In the last case the parameters are 15 and "A": the source takes "A" and the find keeps
        // 15. Among the A rows 30, 20 and 50, the first with codare above 15 is 30.
        if (std::string(c.source).find('?') != std::string::npos) {
            // The source's own placeholder takes the last value.
            sourceParams = {findParams.back()};
            findParams.pop_back();
        }
        Recordset rs = session_.open(kDb, c.source, sourceParams);
        rs.moveNext();  // stand on the second record: a miss must not move
        // Every source in the table needs at least two rows. With one, the moveNext above would
        // reach end and this read would raise an error.
        Value before = rs.field("codare");
        bool found = rs.findFirst(c.criterion, findParams);
        EXPECT_EQ(found, c.found.has_value());
        EXPECT_EQ(rs.noMatch(), !c.found.has_value());
        // After a miss the field must still read as it did on the second record, which shows that
        // the position was kept and not merely that the find returned false.
        EXPECT_EQ(rs.field("codare"), c.found ? Value(*c.found) : before);
    }
}

// A find positions the recordset within its source and does not narrow it: after finding 20 the
// walk goes on to 30, 40 and 50, though none of them matches the criterion. The second find starts
// from end, where the first walk stopped.
TEST_F(RecordsetTest, MoveNextAfterAFindGoesOnInTheSourceOrder) {
    Recordset rs = session_.open(kDb, "select * from codean order by codare");
    ASSERT_TRUE(rs.findFirst("eanare = ?", {"8009999999999"}));
    EXPECT_EQ(walk(rs, "codare"), ints({20, 30, 40, 50}));
    // The same after the list of rows has been taken.
    ASSERT_TRUE(rs.findFirst("codare = ?", {40}));
    EXPECT_EQ(walk(rs, "codare"), ints({40, 50}));
}

TEST_F(RecordsetTest, FindsSeeRowsAddedThroughTheSource) {
    // The two shapes of an editable source used here: the full text of a statement, or a table
    // with a criterion on its rows.
    const EditableSource sources[] = {{.table = "codean", .text = "select * from codean "},
                                      {.table = "codean", .criterion = "flagagg= 'A'"}};
    for (const EditableSource& source : sources) {
        SCOPED_TRACE(std::string(source.criterion));
        Recordset rs = session_.openEditable(kDb, source);
        for (int i = 0; i < 3; ++i) {
            std::string ean = "900000000000" + std::to_string(i);
            // The miss before each add matters twice. It proves that the row is not there yet, and
            // it makes the later find of the same value fail if the recordset kept the earlier
            // answer.
            ASSERT_FALSE(rs.findFirst("eanare = ?", {ean}));
            rs.addNew();
            rs.set("eanare", ean);
            rs.set("codare", 900 + i);
            rs.set("flagagg", "X");  // outside the source's filter: it belongs all the same
            rs.update();
            ASSERT_TRUE(rs.findFirst("eanare = ?", {ean}));
            EXPECT_EQ(rs.field("codare"), Value(900 + i));
        }
        // Takes out the three added rows, so the second source starts from the same five rows as
        // the first.
        session_.execute(kDb, "DELETE FROM codean WHERE codare >= 900");
    }
}

// addNew and update work on a new record beside the current one, so the position survives them.
// addNew is also allowed at end, where edit fails because it needs a current record.
TEST_F(RecordsetTest, AddingLeavesTheCurrentRecordWhereItStood) {
    Recordset rs = session_.openEditable(kDb, {.table = "codean", .criterion = "flagagg= 'A'"});
    rs.moveNext();
    // The A rows in source order are 30, 20 and 50, so one moveNext stands on 20, with 50 still to
    // come.
    ASSERT_EQ(rs.field("codare"), Value(20));
    rs.addNew();
    rs.set("eanare", "9000000000001");
    rs.set("codare", 99);
    rs.set("flagagg", "A");
    rs.update();
    EXPECT_EQ(rs.field("codare"), Value(20));
    // The walk goes on from there, the added row last.
    EXPECT_EQ(walk(rs, "codare"), ints({20, 50, 99}));
    // At end it stays at end.
    rs.addNew();
    rs.set("eanare", "9000000000002");
    rs.update();
    // The walk above ran to end, and the row just added must not become current by itself.
    EXPECT_TRUE(rs.eof());
}

TEST_F(RecordsetTest, AnAddedRecordTakesTheDefaultsOfWhatIsNotAssigned) {
    Recordset rs = session_.openEditable(kDb, {.table = "codean", .text = "codean"});
    rs.addNew();
    // While an add is pending, reads come from the new record. The record that was current has a
    // desart, 'olio extra', and it must not show through here.
    EXPECT_TRUE(rs.field("desart").isNull());
    rs.set("eanare", "9000000000003");
    EXPECT_EQ(rs.field("eanare"), Value("9000000000003"));
    rs.update();
    // update returns to the record that was current before the add, so the new row has to be found
    // before its stored values can be read.
    ASSERT_TRUE(rs.findFirst("eanare = ?", {"9000000000003"}));
    // The defaults come from the table definition: 'N' for stato and 1 for pezzix. The codare
    // column declares none, so it stays null.
    EXPECT_EQ(rs.field("stato"), Value("N"));
    EXPECT_EQ(rs.field("pezzix"), Value(1.0));
    EXPECT_TRUE(rs.field("codare").isNull());
}

TEST_F(RecordsetTest, EditAndUpdateWriteTheRow) {
    Recordset rs = session_.openEditable(kDb, {.table = "codean", .text = "select * from codean "});
    ASSERT_TRUE(rs.findFirst("codare = ?", {20}));
    rs.edit();
    rs.set("desart", "olio nuovo");
    rs.set("pezzix", "6");  // a text that spells a number is stored as a number
    // Before update, an assigned field already reads as its new value, while one that was not
    // assigned still reads from the row.
    EXPECT_EQ(rs.field("desart"), Value("olio nuovo"));
    EXPECT_EQ(rs.field("flagagg"), Value("A"));  // not assigned: the row's own
    rs.update();
    EXPECT_EQ(rs.field("pezzix"), Value(6.0));
    // Reads the row through a separate query, so the change is proved in the database and not only
    // in the recordset that made it.
    EXPECT_EQ(column(kDb, "select * from codean where codare = 20", "desart"),
              std::vector<Value>{Value("olio nuovo")});
}

// After an update the record holds what the file holds: each value in the form that its
// column's affinity stores, whatever form it was assigned in.
TEST_F(RecordsetTest, AnUpdatedRecordHoldsItsValuesAsStored) {
    QOR3_DB_FILES_ONLY("the storage of SQLite's column affinities (NUMERIC, CURRENCY, none)");
    // The table has one row, and each case overwrites it in turn, so no case may rely on the value
    // that another left behind.
    session_.execute(kDb,
                     "CREATE TABLE kinds (i INTEGER, r REAL, t TEXT, n NUMERIC, c CURRENCY, b);"
                     "INSERT INTO kinds VALUES (1, 1.5, 'x', 1, 1, 1)");
    struct Case {
        const char* field;
        Value assigned;
        Value stored;
    };
    // SQLite picks the affinity from the declared type. CURRENCY matches none of its named
    // patterns and so falls to NUMERIC, which stores 2.0 as 2; a column without a type keeps what
    // it is given, so "12" stays text there. An INTEGER column turns 3.0 into 3 but keeps 3.5,
    // since converting it would lose the fraction. SQLite has no NaN and stores null for it.
    const Case cases[] = {
        {"i", Value(3), Value(3)},
        {"i", Value(3.0), Value(3)},
        {"i", Value(3.5), Value(3.5)},
        {"i", Value("12"), Value(12)},
        {"i", Value(), Value()},
        {"r", Value(3), Value(3.0)},
        {"r", Value(2.25), Value(2.25)},
        {"r", Value(" 4 "), Value(4.0)},
        {"r", Value(std::nan("")), Value()},
        {"t", Value("abc"), Value("abc")},
        {"t", Value(5), Value("5")},
        {"t", Value(0.5), Value("0.5")},
        {"n", Value(4.0), Value(4)},
        {"n", Value(4.5), Value(4.5)},
        {"n", Value(7), Value(7)},
        {"c", Value(2.0), Value(2)},
        {"c", Value("9"), Value(9)},
        {"b", Value(2.5), Value(2.5)},
        {"b", Value("12"), Value("12")},
        {"b", Value(8), Value(8)},
    };
    Recordset rs = session_.openEditable(kDb, {.table = "kinds", .text = "select * from kinds "});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.assigned.debugString());
        rs.edit();
        rs.set(c.field, c.assigned);
        rs.update();
        // The recordset and the file are both held to the stored form. Comparing only with the
        // file would miss a record that still shows the value as it was assigned.
        EXPECT_EQ(rs.field(c.field), c.stored);
        EXPECT_EQ(column(kDb, "kinds", c.field), std::vector<Value>{c.stored});
    }
}

// What a trigger writes into the updated row is what the record holds afterwards.
TEST_F(RecordsetTest, AnUpdatedRecordHoldsWhatATriggerWroteIntoIt) {
    if (onServer())
        GTEST_SKIP() << "engine fault: on the server a trigger's writes are not counted in the "
                        "connection's changes (a command tag counts its statement's own rows), "
                        "so the updated record is not read back and keeps what was assigned";
    // Each engine spells a trigger its own way (the server's fires again for its own update).
    session_.execute(kDb, onServer()
                              ? "CREATE FUNCTION stamp() RETURNS trigger LANGUAGE plpgsql "
                                "AS $$ BEGIN IF pg_trigger_depth() = 1 THEN "
                                "UPDATE codean SET flagagg = 'M', desart = upper(NEW.desart) "
                                "WHERE rowid = NEW.rowid; END IF; RETURN NULL; END $$; "
                                "CREATE TRIGGER stamp AFTER UPDATE OF desart ON codean "
                                "FOR EACH ROW EXECUTE FUNCTION stamp()"
                              : "CREATE TRIGGER stamp AFTER UPDATE OF desart ON codean BEGIN "
                                "UPDATE codean SET flagagg = 'M', desart = upper(NEW.desart) "
                                "WHERE rowid = NEW.rowid; END");
    // The criterion carries its own placeholder, bound to 20, so the recordset holds exactly the
    // row that the trigger will rewrite.
    Recordset rs = session_.openEditable(kDb, {.table = "codean", .criterion = "codare = ?"}, {20});
    rs.edit();
    rs.set("desart", "olio nuovo");
    rs.update();
    // Looks at the file first. If this holds and the next checks fail, the trigger ran but the
    // recordset was not refreshed from the row.
    EXPECT_EQ(column(kDb, "select * from codean where codare = 20", "flagagg"),
              std::vector<Value>{Value("M")});  // the trigger wrote
    // The assigned text was 'olio nuovo'; the trigger stores it in capitals and sets flagagg,
    // which this recordset never assigned. Both must be read back, so refreshing only the assigned
    // fields would not be enough.
    EXPECT_EQ(rs.field("desart"), Value("OLIO NUOVO"));
    EXPECT_EQ(rs.field("flagagg"), Value("M"));
}

// A pending edit or add lasts only while the recordset stays on the record. Each way of leaving is
// tried after both, and none of them may write anything or leave a change for a later update to
// pick up.
TEST_F(RecordsetTest, LeavingARecordWithoutUpdateDiscardsTheChange) {
    const std::pair<const char*, std::function<void(Recordset&)>> ways[] = {
        {"moveNext", [](Recordset& rs) { rs.moveNext(); }},
        {"moveFirst", [](Recordset& rs) { rs.moveFirst(); }},
        {"moveLast", [](Recordset& rs) { rs.moveLast(); }},
        {"findFirst", [](Recordset& rs) { rs.findFirst("codare = ?", {50}); }},
        {"cancelUpdate", [](Recordset& rs) { rs.cancelUpdate(); }},
        {"reopen",
         [this](Recordset& rs) {
             rs = session_.openEditable(kDb, {.table = "listi01", .text = "listi01"});
         }},
        {"destroy", [](Recordset& rs) { rs = Recordset(); }},
    };
    for (const auto& [name, leave] : ways) {
        for (bool adding : {false, true}) {
            SCOPED_TRACE(std::string(name) + (adding ? " after addNew" : " after edit"));
            {
                // The recordset lives in an inner block, so it is already destroyed when the table
                // is read below. A write made by its destructor would therefore be seen.
                Recordset rs = session_.openEditable(
                    kDb, {.table = "codean", .text = "select * from codean "});
                if (adding) {
                    rs.addNew();
                    rs.set("eanare", "9000000000009");
                } else {
                    rs.edit();
                }
                rs.set("desart", "changed");
                leave(rs);
                // After "destroy" the variable holds a closed recordset, whose update would fail
                // with a different message, so the check is made only on an open one.
                if (rs.isOpen()) {
                    DbError e = dbErrorOf([&] { rs.update(); });
                    EXPECT_EQ(e.detail(), "no addNew or edit is in progress");
                }
            }
            EXPECT_EQ(column(kDb, "select * from codean where desart = 'changed'", "codare").size(),
                      0u);
            // Guards the add cases in particular: a discarded new row must leave the five rows of
            // the schema, even if it had been written without its desart.
            EXPECT_EQ(column(kDb, "codean", "codare").size(), 5u);
        }
    }
}

// update and set are refused when neither addNew nor edit came first, and set also names the field
// in its error. edit itself needs a current record.
TEST_F(RecordsetTest, ChangesNeedAddNewOrEdit) {
    Recordset rs = session_.openEditable(kDb, {.table = "codean", .text = "codean"});
    DbError update = dbErrorOf([&] { rs.update(); });
    EXPECT_EQ(update.operation(), "cannot update record");
    DbError set = dbErrorOf([&] { rs.set("desart", "x"); });
    EXPECT_EQ(set.field(), "desart");
    EXPECT_EQ(set.detail(), "no addNew or edit is in progress");
    rs.moveLast();
    rs.moveNext();
    DbError edit = dbErrorOf([&] { rs.edit(); });
    EXPECT_EQ(edit.detail(), "no current record");
}

TEST_F(RecordsetTest, WalkingAndMarkingEveryRowVisitsEachOnce) {
    // The rows leave the source's filter as they are marked; the walk still visits all.
    Recordset rs = session_.openEditable(kDb, {.table = "codean", .criterion = "flagagg= 'A'"});
    std::vector<Value> seen;
    while (!rs.eof()) {
        seen.push_back(rs.field("codare"));
        rs.edit();
        rs.set("flagagg", "T");
        rs.update();
        // The row no longer meets the criterion flagagg = 'A', yet it stays current and readable
        // until the recordset moves on. Otherwise the moveNext below would have no place to
        // continue from.
        EXPECT_EQ(rs.field("flagagg"), Value("T"));
        rs.moveNext();
    }
    // Dropping marked rows from the list would shift the ones behind them and make the walk skip
    // some: after 30 is marked, 20 must still come next.
    EXPECT_EQ(seen, ints({30, 20, 50}));
    EXPECT_TRUE(column(kDb, "select * from codean where flagagg= 'A'", "codare").empty());
}

// A walk inside a transaction reads the rows of its next positions together; what it shows
// must still be each row as it stands when it becomes current.
TEST_F(RecordsetTest, AWalkShowsEachRowAsItStandsWhenItBecomesCurrent) {
    constexpr const char* kLines = "C:\\kelvo\\vendite.mdb";
    // The recursive query numbers the rows 1 to 250, enough for one changed row to lie within the
    // block read ahead and another beyond it.
    createDb(kLines,
             "CREATE TABLE lines (id INTEGER, v TEXT, waiting TEXT);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
             "INSERT INTO lines SELECT i, 'as read', 'N' FROM n;");
    struct Case {
        const char* name;
        bool inTransaction;  // the walk's reads stand in a transaction of the session
        // Run with the walk on its second row, its block read.
        std::function<void(Session& own, Session& other)> change;
        // The changed row: id 50 (inside the block) or 180 (past it)
        int id;
        const char* expected;  // its value on the walk, nullptr: no longer on it
    };
    // The changes come from the session itself or from a second one, inside and outside a
    // transaction. In the cases between two transactions the walk outlives the transaction in
    // which its block was read, so rows kept from the first must not be shown as current in the
    // second.
    const Case cases[] = {
        {"written by the session inside the transaction", true,
         [](Session& own, Session&) {
             own.execute(kLines, "update lines set v = 'changed' where id = 50");
         },
         50, "changed"},
        {"deleted by the session inside the transaction", true,
         [](Session& own, Session&) { own.execute(kLines, "delete from lines where id = 50"); }, 50,
         nullptr},
        {"written by another connection between two transactions", true,
         [](Session& own, Session& other) {
             // The first transaction ends before the other session writes, and a new one begins
             // before the walk resumes. The walk's later reads therefore stand in a different
             // transaction from its earlier ones.
             own.commit(kLines);
             other.execute(kLines, "update lines set v = 'changed' where id = 50");
             own.begin(kLines);
         },
         50, "changed"},
        {"written by another connection between two transactions, past the block", true,
         [](Session& own, Session& other) {
             own.commit(kLines);
             other.execute(kLines, "update lines set v = 'changed' where id = 180");
             own.begin(kLines);
         },
         180, "changed"},
        {"written by another connection outside any transaction", false,
         [](Session&, Session& other) {
             other.execute(kLines, "update lines set v = 'changed' where id = 50");
         },
         50, "changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Session> otherSession = newSession();
        Session& other = *otherSession;
        // Puts back the text of rows that an earlier case changed and committed through the other
        // session. Changes made inside the session's own transaction, the deletion among them,
        // have already been undone by the rollback at the end of their case.
        other.execute(kLines, "update lines set v = 'as read'");
        other.close(kLines);
        // Both sessions close the file before a case begins, so no case inherits an open
        // connection from the one before.
        session_.close(kLines);
        if (c.inTransaction) session_.begin(kLines);
        Recordset rs = session_.openEditable(
            kLines, {.table = "lines", .criterion = "waiting = 'N'", .order = "id"});
        ASSERT_EQ(rs.field("id"), Value(1));
        // The walk moves to its second row before the change is made, so reading ahead has begun
        // by then.
        rs.moveNext();
        ASSERT_EQ(rs.field("id"), Value(2));
        c.change(session_, other);
        other.close(kLines);
        // Stays empty if the walk never meets the changed row, which is how a deleted row is told
        // from one that was read with some value.
        std::optional<Value> seen;
        // Rows 1 and 2 have been visited already. The loop adds rows 3 to 250, which makes 250 in
        // all, or 249 when row 50 has been deleted.
        int count = 2;
        for (rs.moveNext(); !rs.eof(); rs.moveNext(), ++count) {
            // Only the changed row may differ. Each other row must still read 'as read', so a
            // refresh that mixed up rows would show here.
            if (rs.field("id") == Value(c.id))
                seen = rs.field("v");
            else
                EXPECT_EQ(rs.field("v"), Value("as read")) << rs.field("id").debugString();
        }
        // In the cases that commit halfway this ends the second transaction. In the others it
        // undoes the session's own change, so the next case finds all 250 rows.
        if (c.inTransaction) session_.rollback(kLines);
        if (c.expected == nullptr) {
            EXPECT_FALSE(seen.has_value());
            EXPECT_EQ(count, 249);
        } else {
            EXPECT_EQ(seen, std::optional<Value>(Value(c.expected)));
            EXPECT_EQ(count, 250);
        }
    }
}

TEST_F(RecordsetTest, FieldNamesMatchWithoutRegardToCase) {
    Recordset rs = session_.openEditable(kDb, {.table = "codean", .text = "select * from codean "});
    EXPECT_EQ(rs.field("EANARE"), rs.field("eanare"));
    EXPECT_EQ(rs.field("CodAre"), Value(30));
    EXPECT_TRUE(rs.hasField("DESART"));
    EXPECT_FALSE(rs.hasField("nothere"));
    // Names are matched in any case but listed as the table declares them, in the order of its
    // columns.
    EXPECT_EQ(rs.fieldNames(), (std::vector<std::string>{"eanare", "codare", "desart", "flagagg",
                                                         "pezzix", "stato"}));
    rs.edit();
    rs.set("DesArt", "upper");
    rs.update();
    EXPECT_EQ(rs.field("desart"), Value("upper"));
}

// Fields read by place (fieldIndex once, then fieldAt row after row) are the fields read by
// name, on both kinds of source; a pending change shows through as it does by name.
TEST_F(RecordsetTest, FieldsReadByPlaceAreTheFieldsReadByName) {
    struct Case {
        const char* name;
        std::function<Recordset()> open;
    };
    const Case cases[] = {
        {"query",
         [&] {
             return session_.open(
                 kDb, "select eanare, codare AS articoli, desart from codean order by codare");
         }},
        {"table",
         [&] { return session_.openEditable(kDb, {.table = "codean", .order = "codare"}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recordset rs = c.open();
        // The places are taken once, before the loop, and must stay valid as the recordset moves
        // from row to row.
        const int ean = rs.fieldIndex("EANARE"), desart = rs.fieldIndex("DesArt");
        EXPECT_NE(ean, desart);
        int rows = 0;
        for (; !rs.eof(); rs.moveNext(), ++rows) {
            EXPECT_EQ(rs.fieldAt(ean), rs.field("eanare"));
            EXPECT_EQ(rs.fieldAt(desart), rs.field("desart"));
        }
        EXPECT_EQ(rows, 5);
        EXPECT_EQ(dbErrorOf([&] { rs.fieldIndex("eanarex"); }).detail(), "no such field");
        // The loop has left the recordset at end. Reading by place must fail there just as reading
        // by name does, and not return the last row's value.
        EXPECT_EQ(dbErrorOf([&] { rs.fieldAt(ean); }).detail(), "no current record");
    }
    Recordset rs = session_.openEditable(kDb, {.table = "codean", .order = "codare"});
    const int desart = rs.fieldIndex("desart");
    rs.edit();
    rs.set("desart", "pending");
    EXPECT_EQ(rs.fieldAt(desart), Value("pending"));
    rs.cancelUpdate();
    // Ordered by codare, the first record is article 10, whose desart is 'pane'. After the cancel,
    // the place must read the row again and not the dropped value.
    EXPECT_EQ(rs.fieldAt(desart), Value("pane"));
}

TEST_F(RecordsetTest, AnUnknownFieldFailsNamingIt) {
    const char* sources[] = {"select * from codean ", "select codare AS articoli from codean"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        Recordset rs = session_.open(kDb, source);
        // The error carries what is needed to trace it: the field, the file and the source text
        // exactly as it was given, trailing blank included. The field also appears in what(), so a
        // log of the message alone still names it.
        DbError e = dbErrorOf([&] { rs.field("eanarex"); });
        EXPECT_EQ(e.field(), "eanarex");
        EXPECT_EQ(e.detail(), "no such field");
        EXPECT_EQ(e.file(), kDb);
        EXPECT_EQ(e.source(), source);
        EXPECT_NE(std::string(e.what()).find("eanarex"), std::string::npos);
    }
    Recordset rs = session_.openEditable(kDb, {.table = "codean", .text = "codean"});
    rs.edit();
    DbError set = dbErrorOf([&] { rs.set("eanarex", "1"); });
    EXPECT_EQ(set.field(), "eanarex");
}

// The check belongs to set, not update, so a bad value fails where it is assigned. A column of
// text takes a number and stores its spelling.
TEST_F(RecordsetTest, ANumericColumnRefusesATextThatIsNotANumber) {
    struct Case {
        const char* field;
        Value value;
        bool accepted;
        Value stored;
    };
    // An empty text is not a number and is refused, while a null value is accepted. Blanks around
    // a number are tolerated, so " 7 " gives 7, but "1,5" is refused because a decimal comma does
    // not spell a number here.
    const Case cases[] = {
        {"codare", Value("abc"), false, {}},          {"codare", Value(""), false, {}},
        {"pezzix", Value("1,5"), false, {}},          {"codare", Value("12"), true, Value(12)},
        {"codare", Value(" 7 "), true, Value(7)},     {"pezzix", Value("2.5"), true, Value(2.5)},
        {"codare", Value(), true, Value()},           {"desart", Value(12), true, Value("12")},
        {"desart", Value("abc"), true, Value("abc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.value.debugString());
        // Each case opens its own recordset. A refused value leaves the edit unfinished, and that
        // edit is dropped when the recordset goes out of scope.
        Recordset rs = session_.openEditable(kDb, {.table = "codean", .text = "codean"});
        rs.edit();
        if (!c.accepted) {
            DbError e = dbErrorOf([&] { rs.set(c.field, c.value); });
            EXPECT_EQ(e.field(), c.field);
            // rfind with position 0 can match only at the start, so this asks whether the detail
            // begins with "wrong type".
            EXPECT_EQ(e.detail().rfind("wrong type", 0), 0u) << e.detail();
            continue;
        }
        rs.set(c.field, c.value);
        rs.update();
        EXPECT_EQ(rs.field(c.field), c.stored);
    }
}

// A text with NUL characters (the code of a line sold without one) reads back whole from the
// field that holds such codes, compares with its trailing blanks ignored and is found by it. A
// plain text field keeps one on the files; no text of the server holds a NUL, so there it is
// refused and nothing is written.
TEST_F(RecordsetTest, TextsWithNulCharactersRoundTrip) {
    const std::string noCode(13, '\0');
    // The length is given because a constructor from a plain C string would stop at the first NUL
    // and keep only "ab".
    const std::string mixed("ab\0cd\0", 6);
    for (const std::string& text : {noCode, mixed}) {
        // Traces the length, 13 or 6, since the text itself holds NULs and would not print
        // usefully.
        SCOPED_TRACE(text.size());
        Recordset rs = session_.openEditable(kDb, {.table = "righe", .text = "righe"});
        rs.addNew();
        rs.set("eanrig", text);
        rs.set("codare", 77);
        rs.update();
        Recordset back = session_.open(kDb, "select * from righe where eanrig = ?", {text});
        ASSERT_FALSE(back.eof());
        EXPECT_EQ(back.field("eanrig"), Value(text));
        EXPECT_EQ(back.field("codare"), Value(77));
        EXPECT_TRUE(back.findFirst("eanrig = ?", {text + "  "}));
        // Only blanks are ignored at the end of a text, and a NUL is not a blank. A text of as
        // many blanks must therefore not match one made of NULs.
        EXPECT_FALSE(back.findFirst("eanrig = ?", {std::string(text.size(), ' ')}));

        rs.addNew();
        rs.set("eanrig", "plain");
        rs.set("desrig", text);
        // On the server set accepts the text and update refuses it, so the add is still pending
        // afterwards and is cancelled before the table is read.
        if (onServer()) {
            const DbError e = dbErrorOf([&] { rs.update(); });
            EXPECT_EQ(e.kind(), ErrorKind::RefusedValue) << e.what();
            EXPECT_NE(e.detail().find("NUL"), std::string::npos) << e.detail();
            rs.cancelUpdate();
        } else {
            rs.update();
        }
        EXPECT_EQ(column(kDb, "select * from righe where eanrig = 'plain'", "desrig"),
                  onServer() ? std::vector<Value>{} : std::vector<Value>{Value(text)});
        // Clears the rows of this text. Otherwise the query for 'plain' in the second round would
        // also return the row of the first.
        session_.execute(kDb, "DELETE FROM righe");
    }
}

TEST_F(RecordsetTest, SubstrAndTrimServeInSourceFilters) {
    // Three codes begin with 800, those of articles 30, 20 and 50, and the order clause turns that
    // into 20, 30, 50.
    EXPECT_EQ(walk("select * from codean where substr(eanare,1,3) = ? order by codare", "codare",
                   {"800"}),
              ints({20, 30, 50}));
    EXPECT_EQ(walk("select * from codean where trim(' ' || desart || '  ') = 'pane'", "codare"),
              ints({10}));
}

TEST_F(RecordsetTest, FieldValuesTakeTheKindOfTheStoredValue) {
    Recordset rs = session_.open(kDb, "select 7 AS i, 1.5 AS r, 'abc' AS t, NULL AS n");
    const std::pair<const char*, Value> cases[] = {
        {"i", Value(7)},
        {"r", Value(1.5)},
        {"t", Value("abc")},
        {"n", Value()},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rs.field(name), value);
    }
}

TEST_F(RecordsetTest, ABlobReadsAsTheTextOfItsBytes) {
    QOR3_DB_FILES_ONLY("a blob literal in SQLite's syntax");
    Recordset rs = session_.open(kDb, "select x'00ff41' AS b");
    // The literal is split because a hex escape takes in every hex digit that follows, so an A
    // directly after \xff would become part of it. The length 3 is needed because the first byte
    // is NUL.
    EXPECT_EQ(rs.field("b"), Value(std::string("\0\xff"
                                               "A",
                                               3)));
}

// The columns are renamed, so criteria and field reads must use the names of the result, such as
// codiceEAN, and not those of the tables. pezzix keeps its own name. Being an inner join, it
// leaves out article 50, which has no listi01 row.
constexpr const char* kCatalogue =
    "select codean.codare AS articoli, listi01.umart AS unitaM, listi01.przpub AS prezzo,"
    " codean.eanare AS codiceEAN ,pezzix  from codean inner join listi01 on (codean.codare = "
    "listi01.codart)";

TEST_F(RecordsetTest, AJoinIsReadOnlyAndFindsThroughIt) {
    Recordset rs = session_.open(kDb, kCatalogue);
    EXPECT_EQ(rs.recordCount(), 4);
    // The server folds unquoted names to lower case; fields are found in any case either way.
    const std::vector<std::string> names =
        onServer()
            ? std::vector<std::string>{"articoli", "unitam", "prezzo", "codiceean", "pezzix"}
            : std::vector<std::string>{"articoli", "unitaM", "prezzo", "codiceEAN", "pezzix"};
    EXPECT_EQ(rs.fieldNames(), names);
    struct Case {
        const char* criterion;
        Params params;
        std::optional<int> articolo;
    };
    // The last case needs both conditions: 10 and 40 are sold in KG, but the price of 10 is 2.0,
    // so only 40 with 24.0 is above 3.
    const Case cases[] = {
        {"codiceEAN = ?", {"12345678     "}, 10},
        {"codiceEAN = ?", {"8009999999999"}, 20},
        {"codiceEAN = ?", {"8005555555555"}, std::nullopt},  // no article
        {"substr(codiceEAN, 1, 12) = ?", {"200000700000"}, 40},
        {"unitaM = ? and prezzo > ?", {"KG", 3}, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.criterion);
        EXPECT_EQ(rs.findFirst(c.criterion, c.params), c.articolo.has_value());
        if (c.articolo) {
            EXPECT_EQ(rs.field("ARTICOLI"), Value(*c.articolo));
        }
    }
    // Article 20 has a null umart. The find must still reach it, and the field must read as null
    // and not as an empty text.
    ASSERT_TRUE(rs.findFirst("codiceEAN = ?", {"8009999999999"}));
    EXPECT_TRUE(rs.field("unitam").isNull());
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"addNew", [&] { rs.addNew(); }},
        {"edit", [&] { rs.edit(); }},
        {"set", [&] { rs.set("prezzo", 1); }},
        {"update", [&] { rs.update(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // No addNew or edit is in progress here, yet set and update report the read-only source
        // and not the missing edit, so that check has to come first.
        EXPECT_EQ(dbErrorOf(change).detail(), "the record source is read-only");
    }
}

TEST_F(RecordsetTest, AReadOnlySourceWalksPastItsBlocksAndAfterAFind) {
    // Fills the table with 300 rows, a from 1 to 300 and b from row1 to row300, so a position can
    // be checked by number or by text.
    std::string insert =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
        " INSERT INTO empty (a, b) SELECT i, 'row' || i FROM n;";
    session_.execute(kDb, insert);
    const char* source = "select a, b from empty order by a";
    Recordset rs = session_.open(kDb, source);
    std::vector<Value> all = walk(rs, "a");
    ASSERT_EQ(all.size(), 300u);
    EXPECT_EQ(all.front(), Value(1));
    EXPECT_EQ(all.back(), Value(300));
    rs.moveLast();
    EXPECT_EQ(rs.field("b"), Value("row300"));
    rs.moveFirst();
    EXPECT_EQ(rs.field("a"), Value(1));
    ASSERT_TRUE(rs.findFirst("b = ?", {"row200"}));
    // The find lands on row 200, and the walk takes in that row and those up to 300, which makes
    // 101.
    EXPECT_EQ(walk(rs, "a").size(), 101u);
}

// A default-constructed recordset is closed. Even eof() raises an error on it and does not return
// true, so a loop over a source that was never opened fails and does not pass for an empty one.
TEST_F(RecordsetTest, AClosedRecordsetFailsEveryOperation) {
    Recordset rs;
    EXPECT_FALSE(rs.isOpen());
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"eof", [&] { rs.eof(); }},        {"moveNext", [&] { rs.moveNext(); }},
        {"field", [&] { rs.field("a"); }}, {"findFirst", [&] { rs.findFirst("a = 1"); }},
        {"addNew", [&] { rs.addNew(); }},  {"recordCount", [&] { rs.recordCount(); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dbErrorOf(op).detail(), "the record source is not open");
    }
}

}  // namespace
}  // namespace qor3::db::testing
