// The register semaphore: Semafori.Flag1, 0 and 2 free, anything else busy; the release
// rewrites only 0 and 2, and fails silently.

#include <gtest/gtest.h>

#include "fixtures/test_context.h"
#include "registers/registers.h"

namespace qor3 {
namespace {

using testing::TempStore;
using testing::TestContext;
using values::Value;

// Gives the first row's flag, or null when the table is empty, so a stored null and a missing row
// look the same to the caller. The column is looked up in lower case although the query spells it
// Flag1.
Value flagOf(TestContext& tc, int n) {
    auto rows = tc.store.query(TempStore::registerPath(n), "SELECT Flag1 FROM Semafori");
    return rows.empty() ? Value::null() : rows.front().at("flag1");
}

// The update has no WHERE clause, so every row of the table takes the value, and an empty table
// stays empty.
void setFlag(TestContext& tc, int n, Value v) {
    tc.store.exec(TempStore::registerPath(n), "UPDATE Semafori SET Flag1 = ?", {v});
}

TEST(Semaphore, ReadAndRelease) {
    const struct {
        int flag;
        std::int16_t busy;
        // A flag of 2 reads as 0, is still 2 after the read, and becomes 0 on release; a flag of 3
        // reads as 1 and stays 3.
        int afterRelease;
    } cases[] = {
        {0, 0, 0}, {2, 0, 0}, {1, 1, 1}, {3, 1, 3}, {-1, 1, -1}, {32767, 1, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Flag1 " + std::to_string(c.flag));
        TestContext tc(2);
        setFlag(tc, 2, c.flag);
        EXPECT_EQ(readSemaphore(tc.ctx->db, tc.box, tc.turn(2)), c.busy);
        EXPECT_EQ(flagOf(tc, 2), Value(c.flag)) << "reading changed the semaphore";
        releaseSemaphore(tc.ctx->db, tc.box, tc.turn(2));
        EXPECT_EQ(flagOf(tc, 2), Value(c.afterRelease));
        // Register 1 started at 0 and must still hold it: the turn of register 2 may touch only
        // that register's database.
        EXPECT_EQ(flagOf(tc, 1), Value(0));
        EXPECT_TRUE(tc.box.shown.empty());
    }
}

TEST(Semaphore, OnlyTheFirstRecordCounts) {
    TestContext tc(1);
    // Set before the second row goes in, since setFlag would otherwise write 1 to both and the
    // test could not tell which one was read.
    setFlag(tc, 1, 1);
    tc.store.insert(TempStore::registerPath(1), "Semafori", {{"Flag1", 0}});
    EXPECT_EQ(readSemaphore(tc.ctx->db, tc.box, tc.turn(1)), 1);
}

TEST(Semaphore, EmptyTableShowsTheMessageOnReadAndOnRelease) {
    TestContext tc(4);
    tc.store.exec(TempStore::registerPath(4), "DELETE FROM Semafori");
    // An empty table reads as free; only the message box tells it from a real 0.
    EXPECT_EQ(readSemaphore(tc.ctx->db, tc.box, tc.turn(4)), 0);
    releaseSemaphore(tc.ctx->db, tc.box, tc.turn(4));
    EXPECT_EQ(tc.box.shown, (std::vector<std::string>{"Semaforo cassa 4 non inizializzato!",
                                                      "Semaforo cassa 4 non inizializzato!"}));
    EXPECT_TRUE(tc.store.query(TempStore::registerPath(4), "SELECT * FROM Semafori").empty());
    EXPECT_EQ(tc.logText(), "") << "the message does not reach the log";
}

TEST(Semaphore, ReadErrorsGoToTheCaller) {
    TestContext tc(2);
    // A null flag is an error for the reader, neither free nor busy.
    setFlag(tc, 1, Value::null());
    EXPECT_THROW(readSemaphore(tc.ctx->db, tc.box, tc.turn(1)), std::exception);
    tc.store.writeFile(TempStore::registerPath(2), "not a database");
    EXPECT_THROW(readSemaphore(tc.ctx->db, tc.box, tc.turn(2)), std::exception);
}

TEST(Semaphore, ReleaseFailsSilentlyAndChangesNothing) {
    TestContext tc(3);
    setFlag(tc, 1, Value::null());
    // The same null that makes readSemaphore throw is swallowed here, and the row keeps it.
    EXPECT_NO_THROW(releaseSemaphore(tc.ctx->db, tc.box, tc.turn(1)));
    EXPECT_EQ(flagOf(tc, 1), Value::null());

    tc.store.writeFile(TempStore::registerPath(2), "not a database");
    EXPECT_NO_THROW(releaseSemaphore(tc.ctx->db, tc.box, tc.turn(2)));

    tc.ctx->run.registerPaths[3] = "\\\\127.0.0.3\\gone\\cassa.mdb";
    EXPECT_NO_THROW(releaseSemaphore(tc.ctx->db, tc.box, tc.turn(3)));
    // Silence alone would not show whether the release had created a database at the missing path.
    EXPECT_FALSE(tc.store.fileExists("\\\\127.0.0.3\\gone\\cassa.mdb"));
    EXPECT_EQ(tc.logText(), "");
    EXPECT_TRUE(tc.box.shown.empty());
}

}  // namespace
}  // namespace qor3
