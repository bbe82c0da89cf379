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
#include "values/text.h"

extern char** environ;

namespace qor3::testing {
namespace {

namespace fs = std::filesystem;
using db::Value;

const fs::path kBinaries = QOR3_BINARY_DIR;

// Runs `exe` with `args` to its end (bounded); its exit status, -1 when it did not end.
int runProgram(const fs::path& exe, std::vector<std::string> args, const fs::path& output) {
    args.insert(args.begin(), exe.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    for (int k = 0; k < 600; ++k) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

std::string textOf(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeDemoStore(const TempStore& store) {
    const fs::path out = store.root() / "demo.out";
    ASSERT_EQ(runProgram(kBinaries / "qor3-demo",
                         {"--root", store.root().string(), "--registers", "2", "--lines", "60",
                          "--articles", "300", "--barcodes", "6", "--invoices", "2",
                          "--loyalty-percent", "20", "--nul-percent", "10", "--seed", "7"},
                         out),
              0)
        << textOf(out);
}

// Copies a store's back office (its three files) onto the server's schemas, every row with
// its rowid, and sets each identity past the highest rowid, as a new row on SQLite would get.
void copyBackOffice(TempStore& store, const std::string& conninfo) {
    PgClient server(conninfo);
    db::Session to(store.paths());
    to.setBackOffice(TestContext::kMain, TestContext::kSales, TestContext::kLoyalty);
    to.setBackOfficeServer(db::postgresEngine(conninfo));
    const std::pair<const char*, const char*> files[] = {{TestContext::kMain, "main"},
                                                         {TestContext::kSales, "vendite"},
                                                         {TestContext::kLoyalty, "fidel"}};
    db::Transaction all(to, TestContext::kMain);
    for (const auto& [path, schema] : files) {
        for (const Row& t : store.query(path,
                                        "SELECT name FROM sqlite_master WHERE type = "
                                        "'table' AND name NOT LIKE 'sqlite_%'")) {
            const std::string table = t.at("name").text();
            const PgRows identity = server.query(
                "SELECT 1 FROM information_schema.columns WHERE table_schema = $1 AND "
                "table_name = lower($2) AND column_name = 'rowid' AND is_identity = 'YES'",
                {std::string(schema), table});
            std::vector<std::string> names;
            for (const Row& c :
                 store.query(path, "SELECT name FROM pragma_table_info(?)", {Value(table)}))
                names.push_back(c.at("name").text());
            std::string list, marks;
            for (const std::string& n : names) {
                list += (list.empty() ? "" : ", ") + n;
                marks += marks.empty() ? "?" : ", ?";
            }
            if (!identity.empty()) {
                list += ", rowid";
                marks += ", ?";
            }
            const std::string insert = "INSERT INTO " + std::string(schema) + "." + table + " (" +
                                       list + ") VALUES (" + marks + ")";
            for (const Row& r : store.query(path, "SELECT rowid AS qor3_rowid, * FROM " + table)) {
                db::Params values;
                for (const std::string& n : names) values.push_back(r.at(values::lowerAscii(n)));
                if (!identity.empty()) values.push_back(r.at("qor3_rowid"));
                to.execute(path, insert, values);
            }
            if (!identity.empty())
                to.execute(path, "SELECT setval(pg_get_serial_sequence('" + std::string(schema) +
                                     "." + table +
                                     "', 'rowid'), COALESCE(max(rowid), 0) + 1, "
                                     "false) FROM " +
                                     schema + "." + table);
        }
    }
    all.commit();
}

// The books a cycle writes, as each engine reads them: each row as "field=value (kind)" for
// every field of the table, in `order`.
std::vector<std::string> books(db::Session& s, const char* path, const std::string& table,
                               const std::string& order) {
    static const char* const kinds[] = {"null", "integer", "real", "text"};
    std::vector<std::string> rows;
    std::vector<std::string> fields;
    for (const db::Column& c : s.columns(path, table)) fields.push_back(c.name);
    for (db::Recordset rs = s.open(path, "SELECT * FROM " + table + " ORDER BY " + order);
         !rs.eof(); rs.moveNext()) {
        std::string row;
        for (const std::string& f : fields) {
            const Value v = rs.field(f);
            row += values::lowerAscii(f) + "=" +
                   (v.isNull() ? std::string("-") : values::printable(v.toText())) + " (" +
                   kinds[static_cast<int>(v.kind())] + ") ";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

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

    const struct {
        const char* path;
        const char* table;
        const char* order;
    } tables[] = {
        {TestContext::kSales, "venmo", "cassa, numsco, numscons, orainsec, bdator, bns"},
        {TestContext::kSales, "vente", "anno, numero"},
        {TestContext::kMain, "codean", "eanare, codare"},
        {TestContext::kMain, "clienti", "codice"},
        {TestContext::kMain, "fatte", "anno, numero, codtipdoc"},
    };
    for (const auto& t : tables) {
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

}  // namespace
}  // namespace qor3::testing
