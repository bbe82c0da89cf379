// The database layer's contract on the store's own back office, on both engines: the same
// session calls on its tables, once in its SQLite files and once on the tests' PostgreSQL
// server, give the same results (savepoints across its three databases, texts with NUL, real
// numbers in full, untyped fields, row keys, refused values, the layer's words, the catalogue).
// The layer's tests on tables of their own run on both engines too (tests/db/, their ".postgres"
// run): a failed statement inside a savepoint and a read-only session are tested there.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/db_error.h"
#include "db/postgres/engine.h"
#include "db/session.h"
#include "fixtures/pg_test_db.h"
#include "fixtures/store.h"

namespace qor3::testing {
namespace {

using db::Value;

// Runs one set of expectations twice, with the test parameter choosing the engine. The fixture
// either creates three SQLite files in a temporary store or takes a test database on a PostgreSQL
// cluster and gives it to the session as its back office server. From there the test bodies are
// the same for both: they write through execute or an editable recordset, address the databases by
// these three paths, and mostly read back through column() to compare lists of values. An engine
// that differs therefore fails its own instance of a test. The last test is apart: it runs on the
// server only and builds its own session, whose connection it cuts.
constexpr const char* kMain = "C:\\kelvo\\dati.mdb";
constexpr const char* kSales = "C:\\kelvo\\vendite.mdb";
constexpr const char* kLoyalty = "C:\\kelvo\\fidel.mdb";

enum class EngineKind { Sqlite, Postgres };

class EngineContractTest : public ::testing::TestWithParam<EngineKind> {
  protected:
    void SetUp() override {
        if (GetParam() == EngineKind::Postgres) {
            std::string whyNot;
            const std::optional<PgCluster> cluster = PgCluster::find(whyNot);
            // The skip returns from SetUp with pg_ and session_ still null; the test body does not
            // run, but TearDown does, so it must cope with both being null.
            if (!cluster) GTEST_SKIP() << whyNot;
            pg_ = std::make_unique<PgTestDb>(*cluster);
        } else {
            store_.createDatabase(kMain, "dati");
            store_.createDatabase(kSales, "vendite");
            store_.createDatabase(kLoyalty, "fidel");
        }
        // In the PostgreSQL run no files were created, and the three paths serve to say which
        // database a call means.
        session_ = std::make_unique<db::Session>(store_.paths());
        session_->setBackOffice(kMain, kSales, kLoyalty);
        if (pg_) session_->setBackOfficeServer(db::postgresEngine(pg_->conninfo()));
    }
    void TearDown() override {
        // The session goes before the database it is connected to: by default PostgreSQL refuses
        // to drop a database that is in use.
        session_.reset();
        if (pg_) pg_->drop();
    }

    // Gives the first field of each row, in the order of the query, so a test that compares
    // several rows needs an ORDER BY. No rows give an empty list.
    std::vector<Value> column(const std::string& path, const std::string& sql,
                              const db::Params& params = {}) {
        std::vector<Value> out;
        db::Recordset rs = session_->open(path, sql, params);
        const std::string first = rs.fieldNames().at(0);
        for (; !rs.eof(); rs.moveNext()) out.push_back(rs.field(first));
        return out;
    }
    void addDepartment(std::int64_t code) {
        session_->execute(kMain, "INSERT INTO reparti (codice, iva) VALUES (?, ?)",
                          {Value(code), Value(std::int64_t{22})});
    }
    std::vector<Value> departments() {
        return column(kMain, "SELECT codice FROM reparti ORDER BY codice");
    }

    // Members are destroyed in reverse order, so the session goes first and the store it was built
    // on goes last.
    TempStore store_;
    std::unique_ptr<PgTestDb> pg_;
    std::unique_ptr<db::Session> session_;
};

std::vector<Value> ints(std::initializer_list<std::int64_t> v) {
    std::vector<Value> out;
    for (std::int64_t n : v) out.emplace_back(n);
    return out;
}

TEST_P(EngineContractTest, ASavepointRolledBackUndoesOnlyItsOwnWork) {
    {
        db::Transaction outer(*session_, kMain);
        addDepartment(1);
        {
            // Left without commit, this inner transaction takes 2 back at the closing brace, while
            // 1, written before it began, stays.
            db::Transaction inner(*session_, kMain);
            addDepartment(2);
        }  // rolled back
        {
            // The savepoint is opened under the sales path but the row goes into the main
            // database; 3 lasts only because the outer transaction commits too.
            db::Transaction inner(*session_, kSales);  // the same connection
            addDepartment(3);
            inner.commit();
        }
        outer.commit();
    }
    EXPECT_EQ(departments(), ints({1, 3}));
    {
        db::Transaction outer(*session_, kMain);
        addDepartment(4);
    }  // the outermost rolled back: nothing of it stays
    EXPECT_EQ(departments(), ints({1, 3}));
    EXPECT_FALSE(session_->inTransaction(kMain));
}

TEST_P(EngineContractTest, TextsWithNulRealsAndUntypedValuesReadBackAsWritten) {
    // The count matters: thirteen zero characters, which a layer that stops at the first NUL would
    // read back as an empty text. PostgreSQL's text types cannot hold that character as it is.
    const std::string nuls(13, '\0');
    // Chosen to be easily confused: 22 as text and as integer, 12.0 as a real with a whole value,
    // and Null.
    const std::vector<Value> untyped{Value(std::string("22")), Value(std::int64_t{22}), Value(12.5),
                                     Value(12.0), Value()};
    {
        db::Recordset rs = session_->openEditable(kMain, {"codean"});
        for (std::size_t i = 0; i < untyped.size(); ++i) {
            rs.addNew();
            rs.set("eanare", Value(std::to_string(i)));
            rs.set("colare", untyped[i]);
            // Nine significant digits, which a conversion keeping only six would turn into
            // 1234570.
            rs.set("einv", Value(1234567.89 + static_cast<double>(i)));
            rs.update();
        }
        db::Recordset lines = session_->openEditable(kSales, {"venmo"});
        lines.addNew();
        lines.set("eanrig", Value(nuls));
        lines.set("bns", Value(std::int64_t{1}));
        lines.update();
    }
    std::size_t i = 0;
    // Row key order is the order of adding, which pairs row i with untyped[i].
    for (db::Recordset rs = session_->open(kMain, "SELECT * FROM codean ORDER BY {rowkey}");
         !rs.eof(); rs.moveNext(), ++i) {
        SCOPED_TRACE(i);
        // Stops before a surplus row would index past the end; the count after the loop catches
        // missing rows.
        ASSERT_LT(i, untyped.size());
        EXPECT_EQ(rs.field("colare"), untyped[i]);
        // The kind is checked as well as the value, so that 12.0 may not come back as an integer,
        // nor "22" as a number.
        EXPECT_EQ(rs.field("colare").kind(), untyped[i].kind());
        EXPECT_EQ(rs.field("einv"), Value(1234567.89 + static_cast<double>(i)));
    }
    EXPECT_EQ(i, untyped.size());
    // The NUL text has to work as a query parameter too, not only as a field read back.
    EXPECT_EQ(column(kSales, "SELECT bns FROM venmo WHERE eanrig = ?", {Value(nuls)}), ints({1}));
    EXPECT_EQ(column(kSales, "SELECT eanrig FROM venmo"), std::vector<Value>{Value(nuls)});
}

TEST_P(EngineContractTest, RowKeysNameTheRowsAddedInTheirOrder) {
    std::vector<std::int64_t> keys;
    {
        db::Recordset rs = session_->openEditable(kMain, {"reparti"});
        // Neither ascending nor descending, so an order by code cannot pass for the order of
        // adding.
        for (std::int64_t code : {30, 10, 20}) {
            rs.addNew();
            rs.set("codice", Value(code));
            rs.update();
        }
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) keys.push_back(rs.rowKey());
    }
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_LT(keys[0], keys[1]);
    EXPECT_LT(keys[1], keys[2]);
    EXPECT_EQ(column(kMain, "SELECT codice FROM reparti ORDER BY {rowkey}"), ints({30, 10, 20}));
    EXPECT_EQ(column(kMain, "SELECT codice FROM reparti WHERE {rowkey} = ?", {Value(keys[2])}),
              ints({20}));
    // Edited through a source whose filter it then leaves, a row stays in that source.
    db::Recordset rs = session_->openEditable(kMain, {"reparti", "codice >= ?", "codice"},
                                              {Value(std::int64_t{20})});
    // The source holds 20 and 30, sorted by code, so the current row is 20, the third one added,
    // with key keys[2].
    ASSERT_FALSE(rs.eof());
    rs.edit();
    rs.set("codice", Value(std::int64_t{5}));
    rs.update();
    // With code 5 the row no longer meets "codice >= 20", yet the open source still counts two
    // rows and stays on the same one.
    EXPECT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.rowKey(), keys[2]);
}

TEST_P(EngineContractTest, ATextThatIsNoNumberIsRefusedForANumericField) {
    db::Recordset rs = session_->openEditable(kMain, {"reparti"});
    rs.addNew();
    try {
        rs.set("iva", Value(std::string("abc")));
        FAIL() << "the text was taken";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.kind(), db::ErrorKind::RefusedValue) << e.what();
    }
    // The check takes pointers to the values, so they are named variables that outlive the call.
    const Value text(std::string("x"));
    EXPECT_THROW(session_->checkAssignable(kMain, "reparti", {{"iva", &text}}), db::DbError);
    const Value digits(std::string("22"));
    // A text of digits passes: what decides is the content, not that the value is a text.
    EXPECT_NO_THROW(session_->checkAssignable(kMain, "reparti", {{"iva", &digits}}));
}

TEST_P(EngineContractTest, TheLayersWordsMeanTheSameOnEachEngine) {
    addDepartment(7);
    session_->execute(kMain, "INSERT INTO aliquote (codali, perce) VALUES (?, ?)",
                      {Value(std::string("22")), Value(std::int64_t{22})});
    // The Null row separates the layer's words from plain SQL, where both "= NULL" and "NULL <>
    // '22'" select nothing: {same} Null must find 4, and {differs} "22" must find it as well.
    session_->execute(kMain, "INSERT INTO aliquote (codali, perce) VALUES (?, ?)",
                      {Value(), Value(std::int64_t{4})});
    EXPECT_EQ(column(kMain, "SELECT perce FROM aliquote WHERE {is_text(codali)}"), ints({22}));
    EXPECT_EQ(column(kMain, "SELECT codice FROM reparti WHERE {is_integer(codice)}"), ints({7}));
    EXPECT_EQ(column(kMain, "SELECT perce FROM aliquote WHERE codali {same} ?", {Value()}),
              ints({4}));
    EXPECT_EQ(column(kMain, "SELECT perce FROM aliquote WHERE codali {same} ?",
                     {Value(std::string("22"))}),
              ints({22}));
    EXPECT_EQ(column(kMain, "SELECT perce FROM aliquote WHERE codali {differs} ?",
                     {Value(std::string("22"))}),
              ints({4}));
    // A day: its first instant in, the next day's first instant out, a time of day in.
    for (const auto& [registerNo, day] : {std::pair<int, const char*>{1, "2025-03-09 23:59:59"},
                                          {2, "2025-03-10"},
                                          {3, "2025-03-10 18:30:00"},
                                          {4, "2025-03-11"}})
        session_->execute(kSales, "INSERT INTO venmo (cassa, bdator) VALUES (?, ?)",
                          {Value(std::int64_t{registerNo}), Value(std::string(day))});
    // The word stands once in the query but takes two values, the day and the day after it.
    EXPECT_EQ(column(kSales, "SELECT cassa FROM venmo WHERE {in_day(bdator)} ORDER BY cassa",
                     {Value(std::string("2025-03-10")), Value(std::string("2025-03-11"))}),
              ints({2, 3}));
}

TEST_P(EngineContractTest, TheCatalogueListsTheDeclaredFieldsWithoutTheRowKey) {
    const std::vector<db::Column> columns = session_->columns(kSales, "venmo");
    // front() on an empty list is undefined, so the test must stop here if there are no columns.
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.front().name, "codute");
    for (const db::Column& c : columns) EXPECT_NE(c.name, "rowid");
    std::vector<std::string> numeric;
    for (const db::Column& c : session_->columns(kMain, "reparti"))
        if (c.numeric) numeric.push_back(c.name);
    EXPECT_EQ(numeric, (std::vector<std::string>{"codice", "iva"}));
    // An unknown table gives an empty list, not an error.
    EXPECT_TRUE(session_->columns(kMain, "no_such_table").empty());
}

// On the server only: a commit whose answer is lost with the connection is of kind
// CommitUnknown (the caller reads what is stored before any mark), and the next use connects
// again.
class ServerSessionTest : public PgTest {};

TEST_F(ServerSessionTest, ACommitLostWithItsConnectionIsUnknownAndTheNextUseConnectsAgain) {
    TempStore store;
    db::Session session(store.paths());
    session.setBackOffice(kMain, kSales, kLoyalty);
    session.setBackOfficeServer(db::postgresEngine(conninfo()));
    // The explicit transaction keeps the insert uncommitted on the server until the commit below.
    session.begin(kMain);
    session.execute(kMain, "INSERT INTO reparti (codice) VALUES (?)", {Value(1)});
    // A second connection ends every other one to this database, sparing itself by its own pid;
    // the session learns of it only when it next talks to the server.
    PgClient(conninfo())
        .exec(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
            "current_database() AND pid <> pg_backend_pid()");
    try {
        session.commit(kMain);
        FAIL() << "the commit was taken as written";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.kind(), db::ErrorKind::CommitUnknown) << e.what();
    }
    // The failed commit must also close the transaction on the session's side.
    EXPECT_FALSE(session.inTransaction(kMain));
    // The server discards the open work of a connection that ends, so the count, read over a new
    // connection, is 0.
    EXPECT_EQ(session.queryValue(kMain, "SELECT count(*) FROM reparti"), Value(std::int64_t{0}));
}

INSTANTIATE_TEST_SUITE_P(BothEngines, EngineContractTest,
                         ::testing::Values(EngineKind::Sqlite, EngineKind::Postgres),
                         [](const ::testing::TestParamInfo<EngineKind>& p) {
                             // GoogleTest puts this into the test's name, so it must be unique and
                             // hold only letters, digits or underscores.
                             return p.param == EngineKind::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace qor3::testing
