// Sessions: the back office as one connection, transactions and savepoints, one connection
// per file whatever its spelling, and a database locked by another program.

#include <filesystem>

#include "db_test_support.h"

namespace qor3::db::testing {
namespace {

using values::Value;

// Checks how a session maps file paths to connections, nests transactions and reports errors, by
// running it on small database files built for each test. SessionTest makes up to three files that
// setBackOffice joins into one connection, and compares what the session sees with what counts()
// reads through a second session, where only committed rows show. LookupTest seeds one table and
// checks single-row lookups, field access and the difference between sources opened with open()
// and openEditable(). In the back-office tests the files are normally made first, then named with
// setBackOffice, then opened; several tests break that order on purpose to pin down what happens.
constexpr const char* kMain = "C:\\kelvo\\dati.mdb";
constexpr const char* kSales = "C:\\kelvo\\vendite.mdb";
constexpr const char* kLoyalty = "C:\\kelvo\\fidel.mdb";

class SessionTest : public DbTest {
  protected:
    // The main file is created whatever the flags say. A flag set to false leaves its file off the
    // disk, which is how a test gets a back office with a part absent.
    void createBackOffice(bool withSales = true, bool withLoyalty = true) {
        createDb(kMain, "CREATE TABLE clienti (tessera TEXT, punticum INTEGER);");
        if (withSales) createSales();
        if (withLoyalty)
            createDb(kLoyalty, "CREATE TABLE movtessere (tessera TEXT, punti INTEGER);");
    }
    // Kept apart from createBackOffice so that a test can make the sales file alone, or after the
    // session has already been in use.
    void createSales() { createDb(kSales, "CREATE TABLE venmo (bnumer INTEGER, bns INTEGER);"); }
    // Rows of each back-office table, counted by a session of its own on each file.
    std::vector<long> counts() {
        // A second session shares no connection with session_, so rows of an open transaction are
        // not counted. Each table is asked of the file that holds it, in the order main, sales,
        // loyalty; tests index the result by that order.
        std::unique_ptr<Session> other = newSession();
        return {other->open(kMain, "clienti").recordCount(),
                other->open(kSales, "venmo").recordCount(),
                other->open(kLoyalty, "movtessere").recordCount()};
    }
    // Writes one row into each back-office file.
    void writeAll(std::string_view through) {
        // The tables are not qualified and lie in different files, so this works through any one
        // path only after setBackOffice has joined the three.
        session_.execute(through, "INSERT INTO clienti VALUES (?, ?)", {"0001", 10});
        session_.execute(through, "INSERT INTO venmo VALUES (?, ?)", {5, 1});
        // The third row goes through an editable source instead of a statement, so that a rollback
        // or commit is tested on both ways of writing.
        Recordset fidel = session_.openEditable(
            through, {.table = "movtessere", .text = "select * from movtessere "});
        fidel.addNew();
        fidel.set("tessera", "0001");
        fidel.set("punti", 10);
        fidel.update();
    }
};

TEST_F(SessionTest, TheBackOfficeIsOneConnectionAcrossItsThreeFiles) {
    createBackOffice();
    // The order of the arguments matters: main file, sales, loyalty.
    session_.setBackOffice(kMain, kSales, kLoyalty);
    // Unqualified table names reach every file from every one of the three paths.
    for (const char* path : {kMain, kSales, kLoyalty, "C:\\KELVO\\VENDITE.MDB"}) {
        SCOPED_TRACE(path);
        // The tables are empty, so eof() holds at once. The real check is that opening a table
        // that lives in another file does not throw.
        EXPECT_TRUE(session_.open(path, "select * from venmo ").eof());
        EXPECT_TRUE(session_.open(path, "movtessere").eof());
        EXPECT_TRUE(session_.open(path, "clienti").eof());
    }
    // The transaction is begun through one path, seen through the two others and ended through a
    // different one: it belongs to the connection and not to the path that named it.
    session_.begin(kSales);
    EXPECT_TRUE(session_.inTransaction(kMain));
    EXPECT_TRUE(session_.inTransaction(kLoyalty));
    session_.rollback(kMain);
    EXPECT_FALSE(session_.inTransaction(kSales));
}

TEST_F(SessionTest, OneTransactionCommitsOrRollsBackAllThreeFiles) {
    createBackOffice();
    session_.setBackOffice(kMain, kSales, kLoyalty);
    // Each pass expects zero rows, so it also relies on the passes before it having left nothing
    // behind.
    for (const char* through : {kMain, kSales, kLoyalty}) {
        SCOPED_TRACE(through);
        {
            // Leaving the block without commit() destroys the Transaction, which rolls it back.
            // The block must close before counts() runs, or the check would only show that the
            // rows are uncommitted.
            Transaction t(session_, through);
            writeAll(through);
        }  // rolled back
        EXPECT_EQ(counts(), (std::vector<long>{0, 0, 0}));
    }
    Transaction t(session_, kMain);
    // Begun through the main path but written through the loyalty path, so the commit has to cover
    // work sent by another name of the connection. One row per file also confirms that the three
    // earlier passes were undone.
    writeAll(kLoyalty);
    t.commit();
    EXPECT_EQ(counts(), (std::vector<long>{1, 1, 1}));
}

TEST_F(SessionTest, ABackOfficeFileMadeLaterIsAttachedWhenOpened) {
    QOR3_DB_FILES_ONLY("a back-office file made after the others is attached");
    createBackOffice(/*withSales=*/false);
    session_.setBackOffice(kMain, kSales, kLoyalty);
    // With the sales file absent, the main file still opens. The absence is reported only when the
    // sales path itself is asked for, and the error names that path.
    EXPECT_TRUE(session_.open(kMain, "clienti").eof());
    DbError missing = dbErrorOf([&] { session_.open(kSales, "venmo"); });
    EXPECT_EQ(missing.detail(), "file not found");
    EXPECT_EQ(missing.file(), kSales);
    createSales();
    // Nothing is closed or named again between the failed open and this one: opening the path is
    // enough for the session to pick up the new file.
    EXPECT_TRUE(session_.open(kSales, "venmo").eof());
    // Sent through the main path, so it succeeds only if venmo is now part of the back-office
    // connection and not merely open on its own.
    session_.execute(kMain, "INSERT INTO venmo VALUES (1, 1)");
    EXPECT_EQ(counts()[1], 1);
}

TEST_F(SessionTest, TheMainFileOfTheBackOfficeMustExist) {
    QOR3_DB_FILES_ONLY("a missing back-office file");
    // Only the sales file exists. Opening it still fails, and the error names the main file,
    // because the back office cannot be reached without it, unlike the sales file in the test
    // above.
    createSales();
    session_.setBackOffice(kMain, kSales, kLoyalty);
    DbError e = dbErrorOf([&] { session_.open(kSales, "venmo"); });
    EXPECT_EQ(e.detail(), "file not found");
    EXPECT_EQ(e.file(), kMain);
}

TEST_F(SessionTest, NestedTransactionsAreSavepoints) {
    createBackOffice();
    // Reads through session_ and so sees its uncommitted rows. Set against counts(), it tells work
    // pending in the transaction from work written to the file.
    auto names = [&] {
        std::vector<Value> out;
        for (Recordset rs = session_.open(kMain, "select * from clienti order by tessera");
             !rs.eof(); rs.moveNext())
            out.push_back(rs.field("tessera"));
        return out;
    };
    auto insert = [&](const char* tessera) {
        session_.execute(kMain, "INSERT INTO clienti (tessera) VALUES (?)", {tessera});
    };
    session_.begin(kMain);
    insert("a");
    // A second begin on the same connection opens an inner level. Rollback and commit act on the
    // innermost level, so calls must pair up.
    session_.begin(kMain);
    insert("b");
    session_.rollback(kMain);  // undoes b only
    EXPECT_TRUE(session_.inTransaction(kMain));
    session_.begin(kMain);
    insert("c");
    session_.commit(kMain);  // inner: nothing is written to the file yet
    // Row a belongs to the outer level, b was rolled back with its own level, and c was kept by
    // the inner commit. The other session still counts 0 until the outer commit, and then 2.
    EXPECT_EQ(names(), (std::vector<Value>{Value("a"), Value("c")}));
    EXPECT_EQ(counts()[0], 0);
    session_.commit(kMain);
    EXPECT_FALSE(session_.inTransaction(kMain));
    EXPECT_EQ(counts()[0], 2);
    // With no level left open, an unmatched commit or rollback is an error and does not pass
    // silently.
    EXPECT_EQ(dbErrorOf([&] { session_.commit(kMain); }).detail(), "no transaction is open");
    EXPECT_EQ(dbErrorOf([&] { session_.rollback(kMain); }).detail(), "no transaction is open");
}

// A query sent to be read later answers as queryValue would have at its sending, on either
// engine, in a transaction and out; the update of one row by its key writes it.
TEST_F(SessionTest, AQuerySentToBeReadLaterAnswersAsAtItsSending) {
    createBackOffice();
    constexpr const char* kPoints = "select punticum from clienti where tessera = ?";
    session_.execute(kMain, "INSERT INTO clienti VALUES (?, ?)", {"0001", 10});
    PendingQuery outside = session_.sendQuery(kMain, kPoints, {"0001"});
    EXPECT_EQ(outside.value(), Value(10));
    Transaction tx(session_, kMain);
    // Both queries are sent before the update and read after it. The first must still answer 10
    // although the row then holds 20; the second matches no row and must give an empty optional.
    PendingQuery before = session_.sendQuery(kMain, kPoints, {"0001"});
    PendingQuery missing = session_.sendQuery(kMain, kPoints, {"0002"});
    // The optional is dereferenced unchecked, which holds because the table has exactly the one
    // row inserted above.
    const Value key = *session_.queryValue(kMain, "select {rowkey} from clienti");
    // The parameters follow the order of the marks in the text: the new value 20 first, then the
    // row's key.
    session_.executeOne(kMain, "UPDATE clienti SET punticum = ? WHERE {rowkey} = ?", {20, key},
                        "clienti");
    // A direct read before the pending ones are taken, to show that the update has already
    // happened on this connection when before.value() is asked for.
    EXPECT_EQ(session_.queryValue(kMain, kPoints, {"0001"}), Value(20));
    EXPECT_EQ(before.value(), Value(10));
    EXPECT_EQ(missing.value(), std::nullopt);
    tx.commit();
    EXPECT_EQ(session_.queryValue(kMain, kPoints, {"0001"}), Value(20));
}

TEST_F(SessionTest, TwoSpellingsOfOneFileAreOneConnection) {
    createBackOffice();
    // Differs from kMain in letter case only.
    const char* upper = "C:\\KELVO\\DATI.MDB";
    session_.begin(kMain);
    session_.execute(upper, "INSERT INTO clienti VALUES (?, ?)", {"0002", 5});
    EXPECT_TRUE(session_.inTransaction(upper));
    // The uncommitted row is visible through the other spelling: the same connection.
    Recordset rs = session_.open(kMain, "select * from clienti where tessera = ?", {"0002"});
    EXPECT_FALSE(rs.eof());
    // Rolling back through the second spelling undoes the transaction begun through the first, so
    // the table is empty again.
    session_.rollback(upper);
    EXPECT_TRUE(session_.open(kMain, "clienti").eof());
}

// A closed file is looked for afresh on its next use, whichever spelling closed it: a file
// removed since is missing, and one put in its place is the one read.
TEST_F(SessionTest, AClosedFileIsLookedForAgainOnItsNextUse) {
    QOR3_DB_FILES_ONLY("a file removed and made again");
    const char* lower = "C:\\cassa\\archivi\\cassa.mdb";
    const char* upper = "C:\\CASSA\\ARCHIVI\\CASSA.MDB";
    // The file is filled by a short-lived session of its own, so that session_ does not touch it
    // here and has nothing new to remember about the path.
    auto make = [&](const char* value) {
        createDb(lower, "CREATE TABLE movimenti (bnumer TEXT);");
        Session other(paths_);
        other.execute(lower, "INSERT INTO movimenti VALUES (?)", {value});
    };
    auto first = [&](const char* path) { return session_.open(path, "movimenti").field("bnumer"); };
    make("old");
    EXPECT_EQ(first(lower), Value("old"));
    // Both spellings are used before the first close, so that each has been resolved once and
    // closing through one must make the other forget too.
    EXPECT_EQ(first(upper), Value("old"));
    // Each pass starts with the file holding "old" and both spellings in use, and its second half
    // restores that state for the next pass.
    for (const char* closing : {upper, lower}) {
        SCOPED_TRACE(closing);
        // The close comes before the removal: a file still held open could not be deleted on
        // Windows, and elsewhere the connection would go on reading the deleted file.
        session_.close(closing);
        std::filesystem::remove(host(lower));
        for (const char* path : {lower, upper}) {
            SCOPED_TRACE(path);
            // The failed lookups matter for the next step as well: "file not found" must not be
            // remembered, since the file is made again and read straight after.
            EXPECT_EQ(dbErrorOf([&] { first(path); }).detail(), "file not found");
        }
        make("new");
        EXPECT_EQ(first(lower), Value("new"));
        EXPECT_EQ(first(upper), Value("new"));
        session_.close(closing);
        std::filesystem::remove(host(lower));
        make("old");
        EXPECT_EQ(first(upper), Value("old"));
        EXPECT_EQ(first(lower), Value("old"));
    }
    // At this point the file is open and holds "old". A connection that survived closeAll() would
    // still give that value instead of the new one.
    session_.closeAll();
    std::filesystem::remove(host(lower));
    make("after all");
    EXPECT_EQ(first(lower), Value("after all"));
}

// A file opened on its own before it is named part of the back office is reached as the
// back office afterwards: naming the back office forgets how paths were reached.
TEST_F(SessionTest, NamingTheBackOfficeForgetsHowPathsWereReached) {
    QOR3_DB_FILES_ONLY("a back-office file opened on its own first");
    createBackOffice();
    EXPECT_TRUE(session_.open(kSales, "venmo").eof());
    // Opened on its own, the sales file holds only its own table, so a table of the main file is
    // unknown there.
    EXPECT_EQ(dbErrorOf([&] { session_.open(kSales, "clienti"); }).detail(),
              "no such table: clienti");
    session_.setBackOffice(kMain, kSales, kLoyalty);
    // The same call on the same path now succeeds with no close in between, so setBackOffice alone
    // must drop the earlier route to the file.
    EXPECT_TRUE(session_.open(kSales, "clienti").eof());
    session_.begin(kMain);
    EXPECT_TRUE(session_.inTransaction(kSales));
    session_.rollback(kSales);
}

TEST_F(SessionTest, ARecordsetOutlivesTheClosingOfItsDatabase) {
    createBackOffice();
    session_.execute(kMain, "INSERT INTO clienti VALUES ('1', 1), ('2', 2)");
    Recordset rs =
        session_.openEditable(kMain, {.table = "clienti", .text = "select * from clienti "});
    // The source is still in use when its database is closed. It must keep what it needs to move,
    // edit and update afterwards.
    session_.close(kMain);
    // Asking about a closed file is not an error; the answer is false.
    EXPECT_FALSE(session_.inTransaction(kMain));
    rs.moveNext();
    EXPECT_EQ(rs.field("tessera"), Value("2"));
    rs.edit();
    rs.set("punticum", 3);
    rs.update();
    EXPECT_EQ(rs.field("punticum"), Value(3));
}

TEST_F(SessionTest, ADatabaseLockedByAnotherProgramFailsAsLocked) {
    QOR3_DB_FILES_ONLY("the file lock of another program");
    createBackOffice();
    session_.execute(kMain, "INSERT INTO clienti VALUES ('1', 1)");
    // Bounds how long a locked statement waits before it fails. Each operation below meets the
    // lock, so the test's running time depends on it.
    session_.setBusyTimeout(200);
    // Opened before the lock is taken, because opening reads the file and would itself fail once
    // the other session holds it.
    Recordset rs =
        session_.openEditable(kMain, {.table = "clienti", .text = "select * from clienti "});
    Session other(paths_);
    // In rollback journal mode SQLite's exclusive transaction keeps readers out as well as
    // writers, which is why the find and the open below must fail too.
    other.execute(kMain, "BEGIN EXCLUSIVE");
    // Four kinds of access, two on a source already open and two that start from a path. Each must
    // report the lock in the same way.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"find", [&] { rs.findFirst("tessera = ?", {"1"}); }},
        {"update",
         [&] {
             rs.edit();
             rs.set("punticum", 2);
             rs.update();
         }},
        {"execute", [&] { session_.execute(kMain, "DELETE FROM clienti"); }},
        {"open",
         [&] {
             // A new session has no connection yet, so this covers meeting the lock while the file
             // is being opened.
             Session fresh(paths_);
             fresh.setBusyTimeout(200);
             fresh.open(kMain, "clienti");
         }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        DbError e = dbErrorOf(op);
        EXPECT_TRUE(e.locked());
        EXPECT_NE(e.detail().find("locked by another program"), std::string::npos) << e.detail();
        EXPECT_EQ(e.file(), kMain);
    }
    // Ending the transaction releases the lock. The source that failed twice must then work again
    // without being reopened.
    other.execute(kMain, "COMMIT");
    EXPECT_TRUE(rs.findFirst("tessera = ?", {"1"}));
    EXPECT_EQ(rs.field("punticum"), Value(1));  // the failed update wrote nothing
}

TEST_F(SessionTest, TheFilesStayInRollbackJournalMode) {
    QOR3_DB_FILES_ONLY("the journal mode of the files");
    // A file left in WAL mode by another program is switched back on opening.
    createDb(kMain, "PRAGMA journal_mode=WAL; CREATE TABLE clienti (tessera TEXT);");
    // The transaction stays open across the first check, since the journal file exists only while
    // a write is in progress. In WAL mode the insert would go to the -wal file instead.
    session_.begin(kMain);
    session_.execute(kMain, "INSERT INTO clienti VALUES ('1')");
    EXPECT_TRUE(std::filesystem::exists(host(kMain).string() + "-journal"));
    session_.commit(kMain);
    EXPECT_FALSE(std::filesystem::exists(host(kMain).string() + "-wal"));
    // SQLite's default journal mode deletes the journal at commit, so neither side file may
    // remain.
    EXPECT_FALSE(std::filesystem::exists(host(kMain).string() + "-journal"));
}

// Single lookups and explicitly editable sources.
class LookupTest : public DbTest {
  protected:
    // Rows are inserted out of order and numero 2 appears twice, so tests can tell insertion order
    // (B, A, C) from order by numero (A first) and a first match from a later one.
    LookupTest() {
        createDb(kMain,
                 "CREATE TABLE casse (numero INTEGER, percorsoint TEXT, datauap TEXT);"
                 "CREATE INDEX numero ON casse(numero);"
                 "INSERT INTO casse VALUES (2, 'B', NULL), (1, 'A', NULL), (2, 'C', NULL);");
    }
};

TEST_F(LookupTest, QueryOneGivesTheFirstRowByNameInAnyCase) {
    // Two rows have numero 2. Ordering by rowid makes the one inserted first, B, the answer.
    const std::optional<Row> row = session_.queryOne(
        kMain, "select * from casse where numero = ? order by rowid limit 1", {2});
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->field("PercorsoInt"), Value("B"));
    EXPECT_TRUE(row->field("datauap").isNull());
    EXPECT_TRUE(row->hasField("NUMERO"));
    EXPECT_FALSE(row->hasField("codice"));
    DbError e = dbErrorOf([&] { (void)row->field("codice"); });
    EXPECT_EQ(e.operation(), "cannot read field");
    EXPECT_EQ(e.field(), "codice");
    EXPECT_EQ(e.file(), kMain);

    // No matching row gives an empty optional and not an error; queryValue below does the same.
    EXPECT_FALSE(session_.queryOne(kMain, "select * from casse where numero = ?", {9}));
    EXPECT_EQ(session_.queryValue(kMain, "select percorsoint from casse order by numero limit 1"),
              Value("A"));
    EXPECT_FALSE(session_.queryValue(kMain, "select 1 from casse where numero = ?", {9}));
}

// Statements are kept by their text: a text built again at the address of an earlier one is
// still the statement it says.
TEST_F(LookupTest, ATextReusedAtOneAddressRunsWhatItSays) {
    std::string sql;
    // All the texts below are shorter than 128 characters, so assigning them reuses this buffer
    // and leaves its address unchanged.
    sql.reserve(128);
    const char* const at = sql.data();
    sql = "select percorsoint from casse where numero = ? order by rowid limit 1";
    EXPECT_EQ(session_.queryValue(kMain, sql, {2}), Value("B"));
    sql = "select count(*) from casse where numero = ?";
    // Without an unchanged address the test would prove nothing, so it stops here. A statement
    // looked up by address would run the first text again and give B instead of the count 2.
    ASSERT_EQ(sql.data(), at);
    EXPECT_EQ(session_.queryValue(kMain, sql, {2}), Value(std::int64_t{2}));
    sql = "select percorsoint from casse where numero = ? order by rowid limit 1";
    EXPECT_EQ(session_.queryValue(kMain, sql, {1}), Value("A"));
}

// Fields named in changing orders and cases, row after row, are the fields named: the first
// of equal names in a query, each column of a table.
TEST_F(LookupTest, FieldsAreFoundWhateverTheOrderTheyAreNamedIn) {
    // Field names match in any case, so a and A are equal names and both read the first column, 1;
    // the 2 cannot be reached by name.
    Recordset q = session_.open(kMain, "select 1 as a, 2 as A, 3 as b");
    // The reads repeat, jump back and change case, so a lookup that expects the fields in the
    // order last seen would be caught.
    const std::vector<std::pair<const char*, std::int64_t>> reads = {
        {"b", 3}, {"a", 1}, {"A", 1}, {"b", 3}, {"B", 3}, {"a", 1}, {"b", 3}, {"a", 1}};
    for (const auto& [name, value] : reads) {
        SCOPED_TRACE(name);
        EXPECT_EQ(q.field(name), Value(value));
    }
    Recordset t = session_.openEditable(kMain, {.table = "casse", .order = "numero, percorsoint"});
    std::vector<std::string> seen;
    for (int row = 0; !t.eof(); t.moveNext(), ++row) {
        const bool turned = row % 2 == 1;  // every other row names the fields the other way
        const Value p = turned ? t.field("PERCORSOINT") : t.field("percorsoint");
        const Value n = t.field(turned ? "Numero" : "numero");
        seen.push_back(n.toText() + p.toText());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1A", "2B", "2C"}));
}

// What a record source's assignment would refuse, told before a statement writes.
TEST_F(LookupTest, CheckAssignableRefusesWhatARecordSourceRefuses) {
    struct Case {
        const char* field;
        Value value;
        bool refused;
    };
    // A text that reads as a number is accepted for an integer column and one that does not is
    // refused. Null is accepted, and an unknown field is refused whatever its value.
    const std::vector<Case> cases = {
        {"numero", Value("abc"), true},
        {"numero", Value("12"), false},
        {"numero", Value(std::int64_t{3}), false},
        {"numero", Value(), false},
        {"percorsoint", Value("abc"), false},
        {"nessuno", Value("abc"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value.debugString());
        auto check = [&] { session_.checkAssignable(kMain, "casse", {{c.field, &c.value}}); };
        if (!c.refused) {
            EXPECT_NO_THROW(check());
            continue;
        }
        DbError e = dbErrorOf(check);
        EXPECT_EQ(e.operation(), "cannot assign field");
        EXPECT_EQ(e.field(), c.field);
        EXPECT_EQ(e.file(), kMain);
        // A record source refuses the same value the same way.
        Recordset rs = session_.openEditable(kMain, {.table = "casse"});
        // The new row is started only so that set() can be tried, and update() is not called. That
        // is why the table still has its three rows at the end.
        rs.addNew();
        DbError set = dbErrorOf([&] { rs.set(c.field, c.value); });
        EXPECT_EQ(set.operation(), e.operation());
        EXPECT_EQ(set.detail(), e.detail());
    }
    EXPECT_EQ(session_.open(kMain, "casse").recordCount(), 3);
}

TEST_F(LookupTest, QueryOneFailsNamingTheSourceItReads) {
    DbError e = dbErrorOf([&] { session_.queryOne(kMain, "select * from nessuna"); });
    EXPECT_EQ(e.operation(), "cannot open record source");
    EXPECT_EQ(e.source(), "select * from nessuna");
}

TEST_F(LookupTest, AnEditableSourceEditsAndAddsTheRowsOfItsTable) {
    {
        // The parameter 2 fills the mark in the criterion. Of the matching rows B and C, the
        // descending order puts C first, and C is the one edited.
        Recordset rs = session_.openEditable(
            kMain, {.table = "casse", .criterion = "numero = ?", .order = "percorsoint DESC"}, {2});
        EXPECT_EQ(rs.source(), "select * from casse where numero = ? order by percorsoint DESC");
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(rs.field("percorsoint"), Value("C"));
        rs.edit();
        rs.set("datauap", "2026-12-18");
        rs.update();
        rs.addNew();
        // The value 7 lies outside the criterion numero = 2, so finding this row again shows that
        // the source does not filter rows it added itself.
        rs.set("numero", 7);
        rs.update();
        // A row added through the source belongs to it, whatever its criterion says.
        EXPECT_TRUE(rs.findFirst("numero = ?", {7}));
    }
    EXPECT_EQ(column(kMain, "select * from casse where datauap is not null", "percorsoint"),
              std::vector<Value>{Value("C")});
    EXPECT_EQ(session_.queryValue(kMain, "select count(*) from casse"), Value(4));
    // The stage's own text names the source in messages when it is given.
    Recordset all =
        session_.openEditable(kMain, {.table = "casse", .text = "select * from casse "});
    // The text is kept exactly as given, trailing blank included, and is not rebuilt from the
    // table name as it was above.
    EXPECT_EQ(all.source(), "select * from casse ");
    EXPECT_EQ(all.recordCount(), 4);
}

TEST_F(LookupTest, AJoinOpenedWithOpenIsReadOnly) {
    Recordset rs =
        session_.open(kMain, "select a.* from casse a join casse b on a.rowid = b.rowid");
    ASSERT_FALSE(rs.eof());
    DbError e = dbErrorOf([&] { rs.edit(); });
    EXPECT_EQ(e.detail(), "the record source is read-only");
}

// A source opened with open() is read-only whatever its text reads (one table, a bare table
// name, a join): every change fails naming the operation, the file and the source, and
// nothing is written.
TEST_F(LookupTest, EditingASourceOpenedWithOpenFailsNamingIt) {
    const char* sources[] = {"select * from casse ", "select * from casse where numero = ?",
                             "casse", "select a.* from casse a join casse b on a.rowid = b.rowid"};
    // The set and update entries are called without a preceding edit. The read-only refusal must
    // come first, ahead of any complaint about a missing edit.
    const std::pair<const char*, std::function<void(Recordset&)>> changes[] = {
        {"cannot edit record", [](Recordset& rs) { rs.edit(); }},
        {"cannot add record", [](Recordset& rs) { rs.addNew(); }},
        {"cannot assign field", [](Recordset& rs) { rs.set("percorsoint", "X"); }},
        {"cannot update record", [](Recordset& rs) { rs.update(); }},
        {"cannot read the record's key", [](Recordset& rs) { (void)rs.rowKey(); }},
    };
    for (const char* source : sources) {
        for (const auto& [operation, change] : changes) {
            SCOPED_TRACE(std::string(source) + " | " + operation);
            Params params;
            // Only the text with a mark takes a parameter. The value 1 matches the row A, so the
            // source is not empty and the refusal cannot be put down to a missing row.
            if (std::string(source).find('?') != std::string::npos) params = {1};
            // Opened anew for each change, so that one refused call cannot influence the next.
            Recordset rs = session_.open(kMain, source, params);
            ASSERT_FALSE(rs.eof());
            DbError e = dbErrorOf([&] { change(rs); });
            EXPECT_EQ(e.operation(), operation);
            EXPECT_EQ(e.detail(), "the record source is read-only");
            EXPECT_EQ(e.file(), kMain);
            EXPECT_EQ(e.source(), source);
            EXPECT_NE(std::string(e.what()).find(source), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(column(kMain, "select * from casse where percorsoint = 'X'", "numero").size(), 0u);
    EXPECT_EQ(session_.queryValue(kMain, "select count(*) from casse"), Value(3));
}

}  // namespace
}  // namespace qor3::db::testing
