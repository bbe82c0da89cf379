// A connection that the server ends, and what the layer says of the server.
#include "db/postgres/pg_test_database.h"

namespace qor3::db::pg::testing {
namespace {

class ConnectionTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped()) return;
        c_ = connect();
        c_->exec("CREATE TABLE t (id bigint PRIMARY KEY)", at);
    }
    // Ends the session of `c` from the server's side, as an administrator would, and waits
    // until it is gone.
    void terminate(Connection& c) {
        const Value pid = run(c, "SELECT pg_backend_pid()");
        ASSERT_EQ(administer("SELECT pg_terminate_backend(" + pid.toText() + ", 5000)"), "");
    }
    void insert(std::int64_t id) { run(*c_, "INSERT INTO t (id) VALUES (?)", {Value(id)}); }
    std::string count() { return stored("SELECT count(*) FROM t"); }
    std::unique_ptr<Connection> c_;
};

TEST_F(ConnectionTest, ALostConnectionIsAnIoFailureAndTheNextUseConnectsAgain) {
    insert(1);
    terminate(*c_);
    DbError e = dbErrorOf([&] { insert(2); });
    EXPECT_EQ(e.kind(), ErrorKind::Io) << e.what();
    EXPECT_FALSE(c_->connected());
    insert(3);  // the statement prepared on the old session runs on the new one
    EXPECT_TRUE(c_->connected());
    EXPECT_EQ(run(*c_, "SELECT count(*) FROM t"), Value(std::int64_t{2}));
}

TEST_F(ConnectionTest, TheSessionsSettingsHoldOnTheSessionMadeOnReconnection) {
    c_->setLockTimeout(250, at);
    terminate(*c_);
    dbErrorOf([&] { run(*c_, "SELECT 1"); });
    EXPECT_EQ(run(*c_, "SHOW lock_timeout"), Value("250ms"));
    EXPECT_EQ(run(*c_, "SHOW extra_float_digits"), Value("3"));
    EXPECT_EQ(run(*c_, "SHOW client_encoding"), Value("UTF8"));
}

TEST_F(ConnectionTest, ATransactionLostWithItsConnectionIsRefusedUntilRolledBack) {
    c_->begin(at);
    insert(1);
    c_->begin(at);
    terminate(*c_);
    EXPECT_EQ(dbErrorOf([&] { insert(2); }).kind(), ErrorKind::Io);
    // Nothing of it may go on a new session as if the transaction were still open.
    EXPECT_EQ(dbErrorOf([&] { insert(3); }).kind(), ErrorKind::Io);
    EXPECT_EQ(dbErrorOf([&] { c_->begin(at); }).kind(), ErrorKind::Io);
    c_->rollback(at);
    EXPECT_EQ(dbErrorOf([&] { (void)c_->commit(at); }).kind(), ErrorKind::Io)
        << "the outermost commit of a lost transaction is a failure, not a success";
    EXPECT_FALSE(c_->inTransaction());
    insert(4);
    EXPECT_EQ(count(), "1");
}

TEST_F(ConnectionTest, ACommitWhoseAnswerIsLostIsUnknown) {
    c_->begin(at);
    insert(1);
    terminate(*c_);
    EXPECT_EQ(c_->commit(at), CommitOutcome::Unknown);
    EXPECT_FALSE(c_->inTransaction());
    // The caller reads what is stored: here the server had ended the session first.
    EXPECT_EQ(run(*c_, "SELECT count(*) FROM t"), Value(std::int64_t{0}));
}

TEST_F(ConnectionTest, NeitherTheServerNorAFailureToConnectShowsThePassword) {
    Connection c(conninfo() + " password='s3cr3t-pw'", at);
    EXPECT_EQ(c.server().find("s3cr3t"), std::string::npos);
    EXPECT_NE(c.server().find(dbname_), std::string::npos) << c.server();
    DbError e = dbErrorOf([&] { Connection(conninfo() + " port=1 password='s3cr3t-pw'", at); });
    EXPECT_EQ(e.kind(), ErrorKind::Io);
    EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
    EXPECT_EQ(e.operatorText().find("s3cr3t"), std::string::npos);
}

}  // namespace
}  // namespace qor3::db::pg::testing
