// The write lock of a transaction against a writer of another program: a back-office
// transaction takes it at its start, so a writer holding a file for a moment is waited for
// (also one that comes between the transaction's first read and its first write), and one
// holding it past the wait fails the transaction cleanly, naming the file. Reads take no
// write lock, and a register's transaction takes it only when it writes.

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db_test_support.h"
#include "fixtures/other_writer.h"

namespace qor3::db::testing {
namespace {

using namespace std::chrono_literals;
using qor3::testing::OtherWriter;
using values::Value;

constexpr const char* kMain = "C:\\kelvo\\dati.mdb";
constexpr const char* kSales = "C:\\kelvo\\vendite.mdb";
constexpr const char* kLoyalty = "C:\\kelvo\\fidel.mdb";
constexpr const char* kRegister = "C:\\cassa\\cassa.mdb";

struct BackOfficeFile {
    const char* path;
    const char* table;
};
constexpr BackOfficeFile kFiles[] = {
    {kMain, "clienti"},
    {kSales, "venmo"},
    {kLoyalty, "movtessere"},
};

class WriteLockTest : public DbTest {
  protected:
    WriteLockTest() {
        for (const BackOfficeFile& f : kFiles)
            createDb(f.path, std::string("CREATE TABLE ") + f.table + " (k TEXT, n INTEGER);");
        createDb(kRegister, "CREATE TABLE movimenti (k TEXT, n INTEGER);");
        session_.setBackOffice(kMain, kSales, kLoyalty);
    }
    static std::string insert(const BackOfficeFile& f, const char* key) {
        return std::string("INSERT INTO ") + f.table + " VALUES ('" + key + "', 1)";
    }
    // The keys of a table's rows in key order, read by a session of its own.
    std::vector<Value> keys(const BackOfficeFile& f) {
        return column(f.path, std::string("select k from ") + f.table + " order by k", "k");
    }
    // The unit of work whose write lock the writer contends for: reads the table, then
    // writes it, through the main database's path as the stages do.
    void readThenWrite(const BackOfficeFile& f, const std::function<void()>& betweenReadAndWrite) {
        Transaction tx(session_, kMain);
        (void)session_.queryValue(kMain, std::string("select count(*) from ") + f.table);
        betweenReadAndWrite();
        session_.execute(kMain, std::string("INSERT INTO ") + f.table + " VALUES (?, ?)",
                         {"ours", 2});
        tx.commit();
    }
};

TEST_F(WriteLockTest, AWriterHoldingABackOfficeFileFor50MsIsWaitedFor) {
    for (const BackOfficeFile& f : kFiles) {
        for (const char* begin : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
            SCOPED_TRACE(std::string(f.path) + ", the writer holding it by " + begin);
            session_.execute(kMain, std::string("DELETE FROM ") + f.table);
            OtherWriter other(host(f.path), 5000);
            ASSERT_TRUE(other.holdOnce(begin, insert(f, "theirs"), 50ms).get());
            readThenWrite(f, [] {});
            EXPECT_TRUE(other.join());
            EXPECT_EQ(keys(f), (std::vector<Value>{"ours", "theirs"}));
        }
    }
}

TEST_F(WriteLockTest, AWriterComingBetweenTheFirstReadAndTheFirstWriteWaitsForTheTransaction) {
    for (const BackOfficeFile& f : kFiles) {
        SCOPED_TRACE(f.path);
        session_.execute(kMain, std::string("DELETE FROM ") + f.table);
        OtherWriter other(host(f.path), 5000);
        std::future<bool> taken;
        readThenWrite(f, [&] {
            taken = other.holdOnce("BEGIN IMMEDIATE", insert(f, "theirs"), 50ms);
            // Long enough for the writer to take the file, were it free.
            EXPECT_EQ(taken.wait_for(100ms), std::future_status::timeout)
                << "the transaction holds the write lock from its start";
        });
        EXPECT_TRUE(taken.get());
        EXPECT_TRUE(other.join());
        EXPECT_EQ(keys(f), (std::vector<Value>{"ours", "theirs"}));
    }
}

TEST_F(WriteLockTest, AWriterHoldingAFilePastTheWaitFailsTheTransactionCleanly) {
    session_.setBusyTimeout(200);
    for (const BackOfficeFile& f : kFiles) {
        SCOPED_TRACE(f.path);
        OtherWriter other(host(f.path), 5000);
        ASSERT_TRUE(other.holdOnce("BEGIN IMMEDIATE", insert(f, "theirs"), 600ms).get());
        const auto before = std::chrono::steady_clock::now();
        const DbError e = dbErrorOf([&] { session_.begin(f.path); });
        EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms) << "it waited first";
        EXPECT_TRUE(e.locked());
        EXPECT_EQ(e.file(), f.path);
        EXPECT_NE(std::string(e.what()).find(f.path), std::string::npos) << e.what();
        EXPECT_NE(e.detail().find("locked by another program"), std::string::npos) << e.detail();
        EXPECT_FALSE(session_.inTransaction(f.path)) << "nothing is left open";
        EXPECT_TRUE(other.join());
        // The next transaction goes through.
        Transaction tx(session_, f.path);
        session_.execute(f.path, std::string("INSERT INTO ") + f.table + " VALUES (?, ?)",
                         {"later", 3});
        tx.commit();
        EXPECT_EQ(keys(f), (std::vector<Value>{"later", "theirs"}));
        session_.execute(kMain, std::string("DELETE FROM ") + f.table);
    }
}

TEST_F(WriteLockTest, SavepointsNestInsideABackOfficeTransaction) {
    const BackOfficeFile& f = kFiles[1];
    Transaction outer(session_, kMain);
    session_.execute(kSales, "INSERT INTO venmo VALUES (?, ?)", {"a", 1});
    {
        Transaction inner(session_, kSales);
        session_.execute(kSales, "INSERT INTO venmo VALUES (?, ?)", {"b", 1});
    }  // rolled back alone
    {
        Transaction inner(session_, kLoyalty);
        session_.execute(kSales, "INSERT INTO venmo VALUES (?, ?)", {"c", 1});
        {
            Transaction innermost(session_, kMain);
            session_.execute(kSales, "INSERT INTO venmo VALUES (?, ?)", {"d", 1});
            innermost.commit();
        }
        inner.commit();
    }
    EXPECT_TRUE(keys(f).empty()) << "nothing is written before the outermost commit";
    outer.commit();
    EXPECT_EQ(keys(f), (std::vector<Value>{"a", "c", "d"}));
    EXPECT_FALSE(session_.inTransaction(kMain));
}

TEST_F(WriteLockTest, ReadsTakeNoWriteLock) {
    const BackOfficeFile& f = kFiles[0];
    session_.execute(kMain, "INSERT INTO clienti VALUES (?, ?), (?, ?)", {"a", 1, "b", 2});
    // A record source walked and a lookup, outside a transaction: another program may take
    // the write lock at once in between.
    Recordset rs = session_.open(kMain, "select * from clienti order by k");
    EXPECT_TRUE(session_.queryValue(kMain, "select 1 from clienti where k = ?", {"a"}));
    {
        OtherWriter other(host(kMain), 0);
        EXPECT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        // And reads go on while it holds it.
        rs.moveNext();
        EXPECT_EQ(rs.field("k"), Value("b"));
        EXPECT_TRUE(session_.queryValue(kMain, "select 1 from clienti where k = ?", {"b"}));
        EXPECT_EQ(other.exec("COMMIT"), SQLITE_OK);
    }
    EXPECT_EQ(keys(f), (std::vector<Value>{"a", "b"}));
}

TEST_F(WriteLockTest, ARegistersTransactionTakesTheWriteLockOnlyWhenItWrites) {
    Transaction tx(session_, kRegister);
    (void)session_.queryValue(kRegister, "select count(*) from movimenti");
    {
        // The register software may take the write lock while the transaction only reads
        // (its commit then waits for the read to end).
        OtherWriter other(host(kRegister), 0);
        EXPECT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        EXPECT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    }
    session_.execute(kRegister, "INSERT INTO movimenti VALUES (?, ?)", {"ours", 1});
    {
        OtherWriter other(host(kRegister), 0);
        EXPECT_EQ(other.exec("BEGIN IMMEDIATE") & 0xff, SQLITE_BUSY) << "now it holds it";
    }
    tx.commit();
    EXPECT_EQ(column(kRegister, "select k from movimenti", "k"), (std::vector<Value>{"ours"}));
}

}  // namespace
}  // namespace qor3::db::testing
