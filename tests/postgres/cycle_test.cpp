// A processing cycle with the back office on the server gives the books of the same cycle on
// the back office's files: the same demo store (qor3-demo, twice from one seed), its back
// office copied onto a database of the tests' server for the second run; then the sale lines,
// the stock and the loyalty points read back through each engine must agree. And the program
// itself refuses a server that does not write durably, and a back office another qor3 holds.
#include "app/cycle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/postgres/engine.h"
#include "db/postgres/server_guard.h"
#include "fixtures/pg_test_db.h"
#include "fixtures/test_context.h"
#include "server_store.h"
#include "values/text.h"

extern char** environ;

namespace qor3::testing {
namespace {

namespace fs = std::filesystem;
using db::Value;

const fs::path kBinaries = builtBinaries();

class ServerCycleTest : public PgTest {};

TEST_F(ServerCycleTest, ACycleOnTheServerWritesTheBooksOfACycleOnTheFiles) {
    if (!fs::exists(kBinaries / "qor3-demo")) GTEST_SKIP() << "qor3-demo is not built";
    TestContext onFiles(2, false), onServer(2, false);
    writeDemoStore(onFiles.store);
    writeDemoStore(onServer.store);
    copyBackOffice(onServer.store, conninfo());
    onServer.session->setBackOfficeServer(db::postgresEngine(conninfo()), "the tests' server");

    for (TestContext* run : {&onFiles, &onServer}) {
        struct : Timer {
            void setEnabled(bool on) override { on_ = on; }
            bool enabled() const override { return on_; }
            bool on_ = true;
        } timer;
        cycleRegisters(*run->ctx, timer);
        run->session->closeAll();
    }

    for (const BookTable& t : bookTables()) {
        SCOPED_TRACE(t.table);
        const auto expected = books(*onFiles.session, t.path, t.table, t.order);
        const auto got = books(*onServer.session, t.path, t.table, t.order);
        EXPECT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i)
            if (got[i] != expected[i]) {
                ADD_FAILURE() << "row " << i << "\n on the server: " << got[i]
                              << "\n on the files:  " << expected[i];
                break;
            }
        if (std::string(t.table) == "venmo") {
            EXPECT_FALSE(expected.empty()) << "no sale line";
        }
    }
}

// A store for the program: the standard one with one register.
struct ProgramRun {
    TempStore store;
    ProgramRun() { store.buildStandard(1); }
    int once(const std::string& conninfo) {
        return runProgram(kBinaries / "qor3",
                          {"--root", store.root().string(), "--once", "--back-office", conninfo},
                          output());
    }
    fs::path output() const { return store.root() / "qor3.out"; }
};

TEST_F(ServerCycleTest, ASecondQor3OnTheSameBackOfficeIsRefused) {
    if (!fs::exists(kBinaries / "qor3")) GTEST_SKIP() << "qor3 is not built";
    db::pg::ServerGuard first(conninfo());
    ASSERT_TRUE(first.lock());
    ProgramRun second;
    EXPECT_EQ(second.once(conninfo()), 6) << textOf(second.output());
    const std::string said = textOf(second.output());
    EXPECT_NE(said.find("another qor3 (server process "), std::string::npos) << said;
    EXPECT_NE(said.find("is working on the back office"), std::string::npos) << said;
    EXPECT_NE(second.store.logText().find("- ERRORE avvio: another qor3"), std::string::npos);
}

TEST_F(ServerCycleTest, CheckAndStatusReportTheServerByDatabaseAndHostOnly) {
    if (!fs::exists(kBinaries / "qor3")) GTEST_SKIP() << "qor3 is not built";
    ProgramRun run;
    const fs::path out = run.store.root() / "check.out";
    runProgram(kBinaries / "qor3",
               {"--root", run.store.root().string(), "--check", "--back-office", conninfo()}, out);
    const std::string said = textOf(out);
    const std::string server = database().name() + " on ";
    EXPECT_NE(said.find(server), std::string::npos) << said;
    EXPECT_NE(said.find(": fsync and synchronous_commit on"), std::string::npos) << said;
    for (const char* path :
         {"DATI.MDB: on the server ", "vendite.mdb: on the server ", "fidel.mdb: on the server "})
        EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_NE(said.find(": opens, 11 tables with all their fields"), std::string::npos) << said;
    EXPECT_EQ(said.find("user="), std::string::npos) << "the connection string is shown";
    EXPECT_EQ(said.find("dbname="), std::string::npos) << "the connection string is shown";

    EXPECT_EQ(
        runProgram(kBinaries / "qor3",
                   {"--root", run.store.root().string(), "--status", "--back-office", conninfo()},
                   out),
        2);  // no status file: no run yet
    const std::string status = textOf(out);
    EXPECT_NE(status.find("Back office on the server: database " + database().name() + " on "),
              std::string::npos)
        << status;
    EXPECT_EQ(status.find("user="), std::string::npos) << status;
}

// The server drops a session's advisory lock with the session: the run takes it again before
// its next cycle, or, when another qor3 took it meanwhile, skips the cycle saying who.
TEST_F(ServerCycleTest, ALockLostWithItsSessionIsTakenAgainOrTheCycleIsSkipped) {
    PgClient admin(conninfo());
    auto endHolder = [&] {
        admin.exec(
            "SELECT pg_terminate_backend(pid) FROM pg_locks WHERE locktype = 'advisory' AND "
            "granted AND database = (SELECT oid FROM pg_database WHERE datname = "
            "current_database())");
    };
    db::pg::ServerGuard run(conninfo());
    ASSERT_TRUE(run.lock());
    EXPECT_EQ(run.confirm(), "");
    endHolder();
    EXPECT_EQ(run.confirm(), "") << "nobody else held it: taken again";

    endHolder();
    db::pg::ServerGuard other(conninfo());
    ASSERT_TRUE(other.lock());
    const std::string why = run.confirm();
    EXPECT_NE(why.find("another qor3 (server process "), std::string::npos) << why;

    // In the cycle: a run whose lock another holds does not touch the registers.
    TestContext tc(1);
    tc.ctx->confirmBackOffice = [&run] { return run.confirm(); };
    struct : Timer {
        void setEnabled(bool on) override { on_ = on; }
        bool enabled() const override { return on_; }
        bool on_ = true;
    } timer;
    cycleRegisters(*tc.ctx, timer);
    const std::string log = tc.logText();
    EXPECT_NE(log.find("- ERRORE back office: another qor3"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cassa 1"), std::string::npos) << log;
    EXPECT_TRUE(timer.enabled());
}

TEST_F(ServerCycleTest, AServerWithoutSynchronousCommitIsRefused) {
    if (!fs::exists(kBinaries / "qor3")) GTEST_SKIP() << "qor3 is not built";
    PgClient(conninfo())
        .exec("ALTER DATABASE \"" + database().name() + "\" SET synchronous_commit = off");
    ProgramRun run;
    EXPECT_EQ(run.once(conninfo()), 4) << textOf(run.output());
    const std::string said = textOf(run.output());
    EXPECT_NE(said.find("has synchronous_commit off"), std::string::npos) << said;
    EXPECT_EQ(said.find("password"), std::string::npos) << said;
    // Set back on, the same store is taken.
    PgClient(conninfo())
        .exec("ALTER DATABASE \"" + database().name() + "\" SET synchronous_commit = on");
    db::pg::ServerGuard guard(conninfo());
    EXPECT_EQ(guard.durabilityOff(), "");
}

// A connection string that carries a password (visible in the command line and the unit's
// environment) is refused before anything connects, and the password is shown nowhere.
TEST_F(ServerCycleTest, AConnectionStringWithAPasswordIsRefusedAndNotShown) {
    if (!fs::exists(kBinaries / "qor3")) GTEST_SKIP() << "qor3 is not built";
    for (const char* secret : {" password=Sekret-4711", " sslpassword=Sekret-4711"}) {
        SCOPED_TRACE(secret);
        ProgramRun run;
        EXPECT_EQ(run.once(conninfo() + secret), 2) << textOf(run.output());
        const std::string said = textOf(run.output());
        EXPECT_NE(said.find("holds a password"), std::string::npos) << said;
        EXPECT_EQ(said.find("Sekret-4711"), std::string::npos) << said;
        EXPECT_EQ(run.store.logText().find("Sekret-4711"), std::string::npos);
    }
    ProgramRun run;
    EXPECT_EQ(run.once("host='unterminated"), 2) << textOf(run.output());
    EXPECT_NE(textOf(run.output()).find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace qor3::testing
