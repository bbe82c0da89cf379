// Writes sent without waiting for their answers (on the server, inside a transaction, a write
// whose caller takes nothing of its answer is answered with the next operation that waits):
// their failures are raised no later than the release or commit of the level they ran in,
// never by a later level's work; every read and count sees them; a connection lost meanwhile
// is a lost connection (during the commit: an unknown commit); an aborted transaction's
// commit fails and writes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/db_error.h"
#include "db/session.h"
#include "server_session.h"

namespace qor3::testing {
namespace {

using db::Value;

// Fails on the server when the row key is taken: a failure the client cannot see coming.
constexpr const char* kAddWithKey = "INSERT INTO reparti (rowid, codice) VALUES (?, ?)";

class UnansweredWritesTest : public ServerSessionFixture {
  protected:
    void add(std::int64_t key, std::int64_t code) {
        session_->execute(kMain, kAddWithKey, {Value(key), Value(code)});
    }
};

// A write of a savepoint that fails on the server fails the savepoint: found by its next read
// or by its release, whichever comes first, and undoing only its own work; the next
// savepoint's work stands.
TEST_F(UnansweredWritesTest, AFailedWriteFailsItsOwnSavepointAndNoLaterOne) {
    struct Case {
        const char* name;
        std::function<void()> after;  // what the savepoint does after the failing write
        bool releaseFails;            // else the read fails
    };
    const std::vector<Case> cases = {
        {"found by the release", [] {}, true},
        {"found by the next read",
         [this] { session_->queryValue(kMain, "SELECT count(*) FROM reparti"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PgClient(conninfo()).exec("DELETE FROM main.reparti");
        db::Transaction outer(*session_, kMain);
        add(1, 10);
        session_->begin(kMain);
        add(2, 20);
        add(1, 30);  // the key is taken
        db::DbError e = failureOf([&] {
            c.after();
            session_->commit(kMain);
        });
        EXPECT_EQ(e.kind(), db::ErrorKind::Constraint) << e.what();
        EXPECT_NE(std::string(e.what()).find("INSERT INTO reparti"), std::string::npos)
            << "named after the write that failed: " << e.what();
        if (!c.releaseFails) {
            ASSERT_TRUE(session_->inTransaction(kMain));
            session_->rollback(kMain);  // the unit's own failure handling
        }
        // The failed level is over; the next one runs and commits with the outer one.
        ASSERT_TRUE(session_->inTransaction(kMain));
        session_->begin(kMain);
        add(3, 40);
        session_->commit(kMain);
        outer.commit();
        EXPECT_EQ(departmentCodes(), (std::vector<std::string>{"10", "40"}));
    }
}

// A write in the outermost level that fails on the server fails the commit, which writes
// nothing (the server answers such a commit "ROLLBACK"); the writes of a released savepoint
// after it are not committed either.
TEST_F(UnansweredWritesTest, AFailedWriteFailsTheCommitAndNothingIsWritten) {
    PgClient(conninfo()).exec("INSERT INTO main.reparti (rowid, codice) VALUES (1, 10)");
    session_->begin(kMain);
    add(2, 20);
    add(1, 30);  // the key is taken
    db::DbError e = failureOf([&] { session_->commit(kMain); });
    EXPECT_EQ(e.kind(), db::ErrorKind::Constraint) << e.what();
    EXPECT_FALSE(session_->inTransaction(kMain));
    EXPECT_EQ(departmentCodes(), (std::vector<std::string>{"10"}));
    // The connection goes on.
    add(3, 40);
    EXPECT_EQ(departmentCodes(), (std::vector<std::string>{"10", "40"}));
}

// A write of the outermost level whose failure is found only inside a savepoint opened after
// it: the savepoint was never made, so rolling it back undoes nothing and succeeds, and the
// outermost level stays failed: its commit fails and writes nothing.
TEST_F(UnansweredWritesTest, AFailureFoundInALaterSavepointStillFailsItsOwnLevel) {
    PgClient(conninfo()).exec("INSERT INTO main.reparti (rowid, codice) VALUES (1, 10)");
    session_->begin(kMain);
    add(2, 20);
    add(1, 30);  // the key is taken
    session_->begin(kMain);
    add(3, 40);
    db::DbError e = failureOf([&] { session_->queryValue(kMain, "SELECT count(*) FROM reparti"); });
    EXPECT_EQ(e.kind(), db::ErrorKind::Constraint) << e.what();
    EXPECT_NO_THROW(session_->rollback(kMain));
    ASSERT_TRUE(session_->inTransaction(kMain));
    EXPECT_THROW(session_->commit(kMain), db::DbError);
    EXPECT_FALSE(session_->inTransaction(kMain));
    EXPECT_EQ(departmentCodes(), (std::vector<std::string>{"10"}));
}

// A read, the count of changes and a record source see every write sent before them.
TEST_F(UnansweredWritesTest, ReadsAndCountsSeeTheWritesSentBefore) {
    db::Transaction tx(*session_, kMain);
    const std::int64_t before = session_->totalChanges(kMain);
    add(1, 10);
    add(2, 20);
    session_->execute(kMain, "UPDATE reparti SET iva = ? WHERE codice >= ?",
                      {Value(std::int64_t{22}), Value(std::int64_t{10})});
    EXPECT_EQ(session_->totalChanges(kMain) - before, 4);
    EXPECT_EQ(session_->queryValue(kMain, "SELECT count(*) FROM reparti WHERE iva = ?",
                                   {Value(std::int64_t{22})}),
              Value(std::int64_t{2}));
    {
        db::Recordset rs = session_->openEditable(kMain, {"reparti", "codice = ?"}, {Value(10)});
        ASSERT_FALSE(rs.eof());
        rs.edit();
        rs.set("iva", Value(std::int64_t{4}));
        rs.update();
        EXPECT_EQ(rs.field("iva"), Value(std::int64_t{4}));
    }
    EXPECT_EQ(session_->queryValue(kMain, "SELECT iva FROM reparti WHERE codice = ?", {Value(10)}),
              Value(std::int64_t{4}));
    EXPECT_EQ(session_->totalChanges(kMain) - before, 5);
    tx.commit();
    EXPECT_EQ(departmentCodes(), (std::vector<std::string>{"10", "20"}));
}

// A record source's edit of a row that another session deleted since it was read writes no
// row: the edit fails, at the latest with the release or commit of its level, and its level
// writes nothing.
TEST_F(UnansweredWritesTest, AnEditOfARowDeletedMeanwhileFailsItsLevel) {
    for (const bool inSavepoint : {true, false}) {
        SCOPED_TRACE(inSavepoint ? "in a savepoint" : "in the outermost level");
        PgClient(conninfo())
            .exec(
                "DELETE FROM main.reparti; INSERT INTO main.reparti (rowid, codice) VALUES (1, "
                "10)");
        db::Transaction outer(*session_, kMain);
        add(2, 20);
        if (inSavepoint) session_->begin(kMain);
        db::Recordset rs = session_->openEditable(kMain, {"reparti", "codice = ?"}, {Value(10)});
        ASSERT_FALSE(rs.eof());
        PgClient(conninfo()).exec("DELETE FROM main.reparti WHERE codice = 10");
        rs.edit();
        rs.set("iva", Value(std::int64_t{4}));
        db::DbError e = failureOf([&] {
            rs.update();
            add(3, 30);
            session_->commit(kMain);
            if (inSavepoint) outer.commit();
        });
        EXPECT_NE(std::string(e.what()).find("no longer exists"), std::string::npos) << e.what();
        if (inSavepoint) {
            // Only the savepoint is undone: the outer level goes on.
            ASSERT_TRUE(session_->inTransaction(kMain));
            outer.commit();
            EXPECT_EQ(departmentCodes(), (std::vector<std::string>{"20"}));
        } else {
            EXPECT_FALSE(session_->inTransaction(kMain));
            EXPECT_TRUE(departmentCodes().empty());
        }
    }
}

// The connection lost while writes wait for their answers: the next read fails as a lost
// connection, the commit as unknown; the next transaction connects again.
TEST_F(UnansweredWritesTest, AConnectionLostBeforeTheAnswersIsALostConnection) {
    for (const bool byCommit : {false, true}) {
        SCOPED_TRACE(byCommit ? "found by the commit" : "found by a read");
        session_->begin(kMain);
        add(1, 10);
        killConnections();
        add(2, 20);
        db::DbError e = failureOf([&] {
            if (byCommit) {
                session_->commit(kMain);
            } else {
                session_->queryValue(kMain, "SELECT count(*) FROM reparti");
            }
        });
        EXPECT_EQ(e.kind(), byCommit ? db::ErrorKind::CommitUnknown : db::ErrorKind::Io)
            << e.what();
        if (session_->inTransaction(kMain)) session_->rollback(kMain);
        EXPECT_TRUE(departmentCodes().empty());
        EXPECT_EQ(session_->queryValue(kMain, "SELECT count(*) FROM reparti"),
                  Value(std::int64_t{0}));
    }
}

}  // namespace
// Rows added through a record source inside a transaction, whose inserts are sent without
// waiting: the source's later queries find them by the keys their inserts yielded, each its
// own, also for several added in a row; out of a transaction the same holds.
TEST_F(UnansweredWritesTest, TheKeysOfRowsAddedWithoutWaitingAreTheirOwn) {
    for (const bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside one");
        PgClient(conninfo()).exec("DELETE FROM main.reparti");
        std::optional<db::Transaction> tx;
        if (inTransaction) tx.emplace(*session_, kMain);
        // Selects none of the rows added: they belong to the source by their keys only.
        db::Recordset rs = session_->openEditable(kMain, {"reparti", "codice = ?"}, {Value(999)});
        for (const std::int64_t code : {10, 20, 30}) {
            rs.addNew();
            rs.set("codice", Value(code));
            rs.update();
        }
        EXPECT_EQ(rs.recordCount(), 3);
        std::vector<std::string> seen;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            const Value code = rs.field("codice");
            EXPECT_EQ(
                session_->queryValue(kMain, "SELECT rowid FROM reparti WHERE codice = ?", {code}),
                Value(rs.rowKey()))
                << "the key of the row of " << code.toText();
            seen.push_back(code.toText());
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"10", "20", "30"}));
        if (tx) tx->commit();
        EXPECT_EQ(departmentCodes(), (std::vector<std::string>{"10", "20", "30"}));
    }
}

// A row added through a record source without waiting can be found and edited at once: the
// edit writes the row the insert added.
TEST_F(UnansweredWritesTest, ARowJustAddedWithoutWaitingCanBeEdited) {
    db::Transaction tx(*session_, kMain);
    db::Recordset rs = session_->openEditable(kMain, {"reparti", "codice = ?"}, {Value(999)});
    for (const std::int64_t code : {10, 20}) {
        rs.addNew();
        rs.set("codice", Value(code));
        rs.set("iva", Value(std::int64_t{22}));
        rs.update();
    }
    ASSERT_TRUE(rs.findFirst("codice = ?", {Value(10)}));
    rs.edit();
    rs.set("iva", Value(std::int64_t{4}));
    rs.update();
    EXPECT_EQ(rs.field("iva"), Value(std::int64_t{4}));
    tx.commit();
    EXPECT_EQ(session_->queryValue(kMain, "SELECT iva FROM reparti WHERE codice = ?", {Value(10)}),
              Value(std::int64_t{4}));
    EXPECT_EQ(session_->queryValue(kMain, "SELECT iva FROM reparti WHERE codice = ?", {Value(20)}),
              Value(std::int64_t{22}));
}

// An insert through a record source, sent without waiting, that the server refuses fails its
// own savepoint (found by the source's next query or by the release), in its own name; the
// source goes on with the rows that were added, and the next savepoint's row stands.
TEST_F(UnansweredWritesTest, ARefusedInsertWithoutWaitingFailsItsOwnSavepoint) {
    PgClient(conninfo())
        .exec("ALTER TABLE main.reparti ADD CONSTRAINT small_code CHECK (codice < 100)");
    struct Case {
        const char* name;
        bool foundByQuery;  // else by the release
    };
    for (const Case& c : {Case{"found by the release", false}, Case{"found by a query", true}}) {
        SCOPED_TRACE(c.name);
        PgClient(conninfo()).exec("DELETE FROM main.reparti");
        db::Transaction outer(*session_, kMain);
        db::Recordset rs = session_->openEditable(kMain, {"reparti", "codice = ?"}, {Value(999)});
        const auto addRow = [&](std::int64_t code) {
            rs.addNew();
            rs.set("codice", Value(code));
            rs.update();
        };
        addRow(10);
        session_->begin(kMain);
        addRow(500);  // refused by the server only
        db::DbError e = failureOf([&] {
            if (c.foundByQuery) rs.recordCount();
            session_->commit(kMain);
        });
        EXPECT_EQ(e.kind(), db::ErrorKind::Constraint) << e.what();
        EXPECT_NE(std::string(e.what()).find("cannot add record"), std::string::npos)
            << "named after the insert that failed: " << e.what();
        if (c.foundByQuery) {
            ASSERT_TRUE(session_->inTransaction(kMain));
            session_->rollback(kMain);
        }
        ASSERT_TRUE(session_->inTransaction(kMain));
        session_->begin(kMain);
        addRow(40);
        session_->commit(kMain);
        EXPECT_EQ(rs.recordCount(), 2);
        outer.commit();
        EXPECT_EQ(departmentCodes(), (std::vector<std::string>{"10", "40"}));
    }
}

// The connection lost while a record source's insert waits for its answer: the source's next
// query fails as a lost connection, the commit as unknown; nothing of it is written.
TEST_F(UnansweredWritesTest, AConnectionLostBeforeAnInsertsAnswerIsALostConnection) {
    for (const bool byCommit : {false, true}) {
        SCOPED_TRACE(byCommit ? "found by the commit" : "found by the source's query");
        session_->begin(kMain);
        db::Recordset rs = session_->openEditable(kMain, {"reparti", "codice = ?"}, {Value(999)});
        rs.addNew();
        rs.set("codice", Value(10));
        rs.update();
        killConnections();
        db::DbError e = failureOf([&] {
            if (byCommit) {
                session_->commit(kMain);
            } else {
                rs.recordCount();
            }
        });
        EXPECT_EQ(e.kind(), byCommit ? db::ErrorKind::CommitUnknown : db::ErrorKind::Io)
            << e.what();
        if (session_->inTransaction(kMain)) session_->rollback(kMain);
        EXPECT_TRUE(departmentCodes().empty());
    }
}

}  // namespace qor3::testing
namespace qor3::testing {
namespace {

// A query sent to be read later answers as of its sending: it sees the writes sent before it
// and none sent after it, also with other reads (that take its answer) between; out of a
// transaction it is answered at once.
TEST_F(UnansweredWritesTest, AQuerySentToBeReadLaterAnswersAsOfItsSending) {
    constexpr const char* kCount = "SELECT count(*) FROM reparti WHERE codice >= ?";
    const db::Params all{Value(std::int64_t{0})};
    {
        db::PendingQuery outside = session_->sendQuery(kMain, kCount, all);
        EXPECT_TRUE(outside.answered());
        EXPECT_EQ(outside.value(), Value(std::int64_t{0}));
    }
    db::Transaction tx(*session_, kMain);
    add(1, 10);
    db::PendingQuery first = session_->sendQuery(kMain, kCount, all);
    db::PendingQuery none =
        session_->sendQuery(kMain, "SELECT codice FROM reparti WHERE codice = ?", {Value(99)});
    EXPECT_FALSE(first.answered());
    add(2, 20);
    // A read that waits takes the answers sent before it.
    EXPECT_EQ(session_->queryValue(kMain, kCount, all), Value(std::int64_t{2}));
    EXPECT_EQ(first.value(), Value(std::int64_t{1}));
    EXPECT_EQ(none.value(), std::nullopt);
    db::PendingQuery last = session_->sendQuery(kMain, kCount, all);
    EXPECT_EQ(last.value(), Value(std::int64_t{2}));  // waits for its own answer
    tx.commit();
}

// A query sent after a write that fails on the server has no answer: reading it fails (its
// failure, or the write's, raised by whatever waits first), it never reads as "no row".
TEST_F(UnansweredWritesTest, AQuerySentAfterAFailedWriteNeverReadsAsNoRow) {
    constexpr const char* kFind = "SELECT codice FROM reparti WHERE codice = ?";
    session_->queryValue(kMain, kFind, {Value(99)});  // prepared: sending it waits for nothing
    for (const bool foundByTheQuery : {true, false}) {
        SCOPED_TRACE(foundByTheQuery ? "found by reading it" : "found by another read first");
        PgClient(conninfo())
            .exec(
                "DELETE FROM main.reparti; INSERT INTO main.reparti (rowid, "
                "codice) VALUES (1, 10)");
        db::Transaction tx(*session_, kMain);
        add(1, 30);  // the key is taken
        db::PendingQuery q = session_->sendQuery(kMain, kFind, {Value(99)});
        if (!foundByTheQuery) {
            db::DbError e = failureOf([&] { session_->queryValue(kMain, "SELECT 1"); });
            EXPECT_EQ(e.kind(), db::ErrorKind::Constraint) << e.what();
        }
        db::DbError e = failureOf([&] { q.value(); });
        if (foundByTheQuery) {
            EXPECT_EQ(e.kind(), db::ErrorKind::Constraint) << e.what();
        }
    }
}

}  // namespace
}  // namespace qor3::testing
