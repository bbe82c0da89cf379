// Transactions on a real server: savepoints, aborted transactions and the commit's answer.
#include "db/postgres/pg_test_database.h"

namespace qor3::db::pg::testing {
namespace {

// One connection does the work under test, while ids() looks from outside it and so sees committed
// rows only.
class TransactionTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        c_ = connect();
        c_->exec("CREATE TABLE t (id bigint PRIMARY KEY)", at);
    }
    void insert(std::int64_t id) { run(*c_, "INSERT INTO t (id) VALUES (?)", {Value(id)}); }
    // The ids the server holds, read on a connection of their own.
    std::string ids() {
        // string_agg over no rows gives NULL; coalesce makes it an empty text, so an empty table
        // reads as "".
        return stored("SELECT coalesce(string_agg(id::text, ',' ORDER BY id), '') FROM t");
    }
    std::unique_ptr<Connection> c_;
};

TEST_F(TransactionTest, ASavepointRolledBackUndoesOnlyItsOwnWork) {
    c_->begin(at);
    insert(1);
    // A begin inside an open transaction makes a savepoint. The rollback below undoes id 2 alone,
    // and the next begin makes a second savepoint for id 3.
    c_->begin(at);
    insert(2);
    c_->rollback(at);
    c_->begin(at);
    insert(3);
    EXPECT_EQ(c_->commit(at), CommitOutcome::Committed);
    EXPECT_EQ(c_->depth(), 1);
    EXPECT_EQ(ids(), "") << "nothing is written before the outermost commit";
    EXPECT_EQ(c_->commit(at), CommitOutcome::Committed);
    EXPECT_FALSE(c_->inTransaction());
    EXPECT_EQ(ids(), "1,3");
    // The count takes in the savepoint that was rolled back as well as the committed one, and can
    // still be read after the transaction has ended.
    EXPECT_EQ(c_->savepointsInTransaction(), 2);
}

TEST_F(TransactionTest, ACommitOfAnAbortedTransactionIsAFailureAndWritesNothing) {
    c_->begin(at);
    insert(1);
    DbError dup = dbErrorOf([&] { insert(1); });  // the caller goes on regardless
    EXPECT_EQ(dup.kind(), ErrorKind::Constraint);
    // The server answers the COMMIT of an aborted transaction with the tag ROLLBACK and no error.
    // Taken as success, that would report id 1 as stored when it is lost.
    DbError e = dbErrorOf([&] { (void)c_->commit(at); });
    EXPECT_NE(std::string(e.what()).find("ROLLBACK"), std::string::npos) << e.what();
    EXPECT_FALSE(c_->inTransaction());
    EXPECT_EQ(ids(), "");
    insert(5);  // the connection goes on
    EXPECT_EQ(ids(), "5");
}

TEST_F(TransactionTest, AfterAFailedStatementNothingRunsUntilItsLevelIsRolledBack) {
    c_->begin(at);
    insert(1);
    c_->begin(at);
    insert(2);
    EXPECT_EQ(dbErrorOf([&] { insert(1); }).kind(), ErrorKind::Constraint);
    DbError refused = dbErrorOf([&] { insert(3); });
    EXPECT_NE(std::string(refused.what()).find("rolled back"), std::string::npos) << refused.what();
    // A refused begin must not add a level: depth stays 2, so the single rollback below leads back
    // to the outer transaction.
    dbErrorOf([&] { c_->begin(at); });
    EXPECT_EQ(c_->depth(), 2);
    c_->rollback(at);  // the savepoint: the enclosing transaction goes on
    insert(4);
    EXPECT_EQ(c_->commit(at), CommitOutcome::Committed);
    EXPECT_EQ(ids(), "1,4");
}

TEST_F(TransactionTest, ASavepointWhoseStatementFailedCannotBeCommitted) {
    c_->begin(at);
    insert(1);
    c_->begin(at);
    insert(2);
    dbErrorOf([&] { insert(1); });
    // The commit fails and still closes its level, going from depth 2 to 1. No rollback follows
    // here, as it would undo the outer level and id 1 with it.
    dbErrorOf([&] { (void)c_->commit(at); });
    EXPECT_EQ(c_->depth(), 1) << "the failed commit ended the savepoint, rolled back";
    insert(3);
    EXPECT_EQ(c_->commit(at), CommitOutcome::Committed);
    EXPECT_EQ(ids(), "1,3");
}

TEST_F(TransactionTest, AStatementThatEndsTheTransactionIsAFailure) {
    c_->begin(at);
    insert(1);
    // The server does carry out this COMMIT, so id 1 is stored although the call fails. The insert
    // of 2 is then refused, as it would otherwise be written outside any transaction; after the
    // rollback id 3 goes in, giving "1,3".
    dbErrorOf([&] { c_->exec("COMMIT", at); });
    dbErrorOf([&] { insert(2); });
    c_->rollback(at);
    EXPECT_FALSE(c_->inTransaction());
    insert(3);
    EXPECT_EQ(ids(), "1,3");
}

TEST_F(TransactionTest, ARollbackOrCommitWithoutATransactionFails) {
    dbErrorOf([&] { c_->rollback(at); });
    dbErrorOf([&] { (void)c_->commit(at); });
    // The first level is a transaction, not a savepoint (refused outside one).
    c_->begin(at);
    insert(1);
    c_->rollback(at);
    EXPECT_EQ(ids(), "");
}

}  // namespace
}  // namespace qor3::db::pg::testing
