// The kinds of the server's failures, each brought about on a real server.
#include <future>
#include <thread>

#include "db/postgres/pg_test_database.h"

namespace qor3::db::pg::testing {
namespace {

// Two sessions on one database, so that one can hold a row or commit a change while the other
// works. Both start from rows 1 and 2 with n at 0.
class ErrorsTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skip in the base SetUp returns from that function only; without this check the
        // connections would be tried with no database made.
        if (IsSkipped()) return;
        a_ = connect();
        b_ = connect();
        a_->exec(
            "CREATE TABLE t (id bigint PRIMARY KEY, n bigint NOT NULL);"
            "INSERT INTO t VALUES (1, 0), (2, 0)",
            at);
    }
    // The update locks its row until the transaction ends: at once when none is open, otherwise at
    // the commit or rollback.
    static void bump(Connection& c, std::int64_t id) {
        run(c, "UPDATE t SET n = n + 1 WHERE id = ?", {Value(id)});
    }
    std::unique_ptr<Connection> a_, b_;
};

TEST_F(ErrorsTest, ABrokenKeyOrMissingValueIsAConstraintFailure) {
    EXPECT_EQ(dbErrorOf([&] { run(*a_, "INSERT INTO t VALUES (1, 0)"); }).kind(),
              ErrorKind::Constraint);
    // n is NOT NULL and has no default, so leaving it out is what breaks the row.
    DbError e = dbErrorOf([&] { run(*a_, "INSERT INTO t (id) VALUES (3)"); });
    EXPECT_EQ(e.kind(), ErrorKind::Constraint);
    EXPECT_EQ(e.reason(), "SQLSTATE 23502");
}

TEST_F(ErrorsTest, ARowHeldPastTheLockTimeoutIsLocked) {
    a_->begin(at);
    bump(*a_, 1);
    b_->setLockTimeout(100, at);
    DbError e = dbErrorOf([&] { bump(*b_, 1); });
    EXPECT_EQ(e.kind(), ErrorKind::Locked) << e.what();
    EXPECT_EQ(e.reason(), "SQLSTATE 55P03");
    bump(*b_, 2);  // another row is free
    a_->rollback(at);
}

TEST_F(ErrorsTest, ASerializationFailureIsBusy) {
    a_->begin(at);
    // The server takes this only before the first query of the transaction, so it comes ahead of
    // the SELECT.
    a_->exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ", at);
    run(*a_, "SELECT n FROM t WHERE id = 1");  // takes the snapshot
    bump(*b_, 1);                              // committed after it
    DbError e = dbErrorOf([&] { bump(*a_, 1); });
    EXPECT_EQ(e.kind(), ErrorKind::Busy) << e.what();
    EXPECT_EQ(e.reason(), "SQLSTATE 40001");
    a_->rollback(at);
}

TEST_F(ErrorsTest, ADeadlockIsBusy) {
    // The server looks for a deadlock only after a lock wait of this length, so a short one keeps
    // the test quick.
    for (Connection* c : {a_.get(), b_.get()}) c->exec("SET deadlock_timeout = '50ms'", at);
    a_->begin(at);
    b_->begin(at);
    bump(*a_, 1);
    bump(*b_, 2);
    // a waits for b's row while b waits for a's: the server ends one of the two.
    auto first = std::async(std::launch::async, [&]() -> std::optional<DbError> {
        // The failure goes back as a value, so that it can be compared with the one caught on the
        // main thread.
        try {
            bump(*a_, 2);
        } catch (const DbError& e) {
            return e;
        }
        return std::nullopt;
    });
    // This closes the cycle from the main thread. On a single thread the first blocked update
    // would never return to let the second be sent.
    std::optional<DbError> second;
    try {
        bump(*b_, 1);
    } catch (const DbError& e) {
        second = e;
    }
    // Waits for the other thread, which uses a_ until then; the rollbacks below must not come
    // earlier. The survivor's update goes through once the failed transaction has released its
    // locks.
    std::optional<DbError> firstError = first.get();
    ASSERT_TRUE(firstError.has_value() != second.has_value()) << "exactly one of the two fails";
    const DbError& e = firstError ? *firstError : *second;
    EXPECT_EQ(e.kind(), ErrorKind::Busy) << e.what();
    EXPECT_EQ(e.reason(), "SQLSTATE 40P01");
    a_->rollback(at);
    b_->rollback(at);
}

TEST_F(ErrorsTest, AWriteInAReadOnlyTransactionIsReadOnly) {
    // This holds for transactions begun afterwards, including the one that the server makes for
    // the single update.
    a_->exec("SET default_transaction_read_only = on", at);
    DbError e = dbErrorOf([&] { bump(*a_, 1); });
    EXPECT_EQ(e.kind(), ErrorKind::ReadOnly) << e.what();
}

TEST_F(ErrorsTest, AnyOtherFailureIsOfTheEngineAndNamesTheServer) {
    DbError e = dbErrorOf([&] { run(*a_, "SELECT no_such_column FROM t"); });
    EXPECT_EQ(e.kind(), ErrorKind::Engine);
    EXPECT_EQ(e.reason(), "SQLSTATE 42703");
    EXPECT_EQ(e.hostFile(), a_->server());
    EXPECT_NE(e.hostFile().find(dbname_), std::string::npos);
}

}  // namespace
}  // namespace qor3::db::pg::testing
