// qor3-pg-proxy between libpq and a real server: the server named by PGHOST (its socket
// directory) and PGPORT, user postgres; skipped when there is none.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/pg_test_db.h"
#include "proxy_process.h"

namespace qor3::pgproxy {
namespace {

namespace fs = std::filesystem;
using testing::ProxyProcess;

const fs::path kProxy = QOR3_PG_PROXY_EXE;
constexpr int kProxyPort = 6543;  // the name of the proxy's socket in its directory

struct Server {
    std::string dir;
    std::string port;
    std::string database;
};

// The tests' cluster (tests/fixtures/pg_test_db.h), or why there is none. The proxy speaks to
// a socket folder, so a cluster reached by TCP is none for these tests.
std::optional<Server> environmentServer(std::string& why) {
    const std::optional<qor3::testing::PgCluster> cluster = qor3::testing::PgCluster::find(why);
    if (!cluster) return std::nullopt;
    // libpq takes a host that begins with a slash as a socket folder. With an empty host or a name
    // there would be nothing to give the proxy as its --server-dir.
    if (cluster->host.empty() || cluster->host[0] != '/') {
        why = "no PostgreSQL server: the cluster is not on a socket folder";
        return std::nullopt;
    }
    Server server{cluster->host, cluster->port, "postgres"};
    if (!fs::exists(fs::path(server.dir) / (".s.PGSQL." + server.port))) {
        why = "no PostgreSQL server: no socket " + server.dir + "/.s.PGSQL." + server.port;
        return std::nullopt;
    }
    return server;
}

using Conn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Waits up to 10 s for the connection. A failed one still comes back as a Conn, so the caller has
// to check PQstatus. The default sslmode sends no SSLRequest; the TCP test passes another mode to
// provoke one.
Conn connect(const std::string& host, const std::string& port, const std::string& database,
             const std::string& sslmode = "disable") {
    // The two arrays are read in step up to the null key, so a new key needs its value at the same
    // place. The raised client_min_messages silences the notice of a DROP TABLE IF EXISTS that
    // finds no table.
    const char* keys[] = {"host",    "port",    "dbname",          "user",
                          "sslmode", "options", "connect_timeout", nullptr};
    const char* values[] = {host.c_str(), port.c_str(),    database.c_str(),
                            "postgres",   sslmode.c_str(), "-c client_min_messages=warning",
                            "10",         nullptr};
    return Conn(PQconnectdbParams(keys, values, 0), &PQfinish);
}

Result exec(PGconn* c, const std::string& sql) { return Result(PQexec(c, sql.c_str()), &PQclear); }

// PGRES_TUPLES_OK also covers a SELECT that finds no row. A null result, which libpq can give on a
// lost connection, counts as a failure.
bool ok(const Result& r) {
    if (r == nullptr) return false;
    const auto status = PQresultStatus(r.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// The log's lines for frontend messages (not its '#' lines about connections).
std::vector<std::string> messageLines(const fs::path& log) {
    std::vector<std::string> found;
    for (const auto& line : lines(log))
        if (!line.empty() && line[0] != '#') found.push_back(line);
    return found;
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test an empty table on the real server and a scratch folder; the test starts the
// proxy itself with the options it needs. Tests send their statements through the proxy and judge
// the outcome over connectDirect(), which goes round it and so sees what the server really
// committed.
class ProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        const auto server = environmentServer(why);
        if (!server) GTEST_SKIP() << why;
        server_ = *server;
        Conn direct = connectDirect();
        if (PQstatus(direct.get()) != CONNECTION_OK)
            GTEST_SKIP() << "no PostgreSQL server: " << PQerrorMessage(direct.get());
        char dir[] = "/tmp/qor3-pgproxy-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        scratch_ = dir;
        // The process id keeps test programs that share a server apart. The name is set only once
        // the server has answered and the folder exists, so TearDown, which also runs after a
        // skipped SetUp, can take an empty name to mean there is nothing to remove.
        table_ = "pgproxy_" + std::to_string(::getpid());
        ASSERT_TRUE(ok(exec(direct.get(), "DROP TABLE IF EXISTS " + table_)));
        ASSERT_TRUE(ok(exec(direct.get(), "CREATE TABLE " + table_ + " (k bigint, v text)")));
    }

    void TearDown() override {
        if (table_.empty()) return;
        // The proxy goes first: a DROP waits for any transaction that still holds the table, and
        // the proxy's files lie in the folder that is removed last.
        proxy_.reset();
        exec(connectDirect().get(), "DROP TABLE IF EXISTS " + table_);
        fs::remove_all(scratch_);
    }

    Conn connectDirect() { return connect(server_.dir, server_.port, server_.database); }
    Conn connectProxy() {
        return connect(scratch_.string(), std::to_string(kProxyPort), server_.database);
    }

    fs::path proxySocket() const { return scratch_ / (".s.PGSQL." + std::to_string(kProxyPort)); }
    fs::path logFile() const { return scratch_ / "proxy.log"; }
    fs::path countFile() const { return scratch_ / "proxy.count"; }

    // Starts the proxy on the scratch socket, logging and counting, with `extra` options.
    void startProxy(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "--listen",      proxySocket().string(), "--server-dir", server_.dir,
            "--server-port", server_.port,           "--log",        logFile().string(),
            "--count",       countFile().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The old proxy has to end before the new one starts: both bind the same socket path, and
        // bind refuses a path that exists. Without this line make_unique would start the new
        // process while the old one still held the socket.
        proxy_.reset();
        proxy_ = std::make_unique<ProxyProcess>(kProxy, args);
    }

    ProxyProcess::Ended stopProxy() {
        ProxyProcess::Ended ended = proxy_->stop();
        proxy_.reset();
        return ended;
    }

    // The keys stored in the table, read on a connection of its own.
    std::set<long> storedKeys() {
        Conn direct = connectDirect();
        Result r = exec(direct.get(), "SELECT k FROM " + table_);
        // ASSERT cannot be used in a function that returns a value, so a failed query is recorded
        // here and the loop then finds no rows. A key stored twice shows only once in the set.
        EXPECT_TRUE(ok(r)) << PQerrorMessage(direct.get());
        std::set<long> keys;
        for (int i = 0; r && i < PQntuples(r.get()); ++i)
            keys.insert(std::stol(PQgetvalue(r.get(), i, 0)));
        return keys;
    }

    std::string insert(long key) {
        return "INSERT INTO " + table_ + " VALUES (" + std::to_string(key) + ", 'x')";
    }

    Server server_;
    fs::path scratch_;
    std::string table_;
    std::unique_ptr<ProxyProcess> proxy_;
};

// Sends a simple query, an extended one, a prepared one and a Terminate, then checks the count
// file and the log: 1 + 5 + (2 + 4) + 1 = 13 messages. The Query and each of the three Syncs make
// one round trip, 4 in all; the start-up exchange and the Terminate add none.
TEST_F(ProxyTest, ForwardsBothProtocolsAndCountsMessagesAndRoundTrips) {
    startProxy();
    {
        Conn c = connectProxy();
        ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        ASSERT_TRUE(ok(exec(c.get(), insert(1))));  // Q: 1 message, 1 round trip
        // Extended protocol, a value larger than any one read: Parse, Bind, Describe,
        // Execute, Sync.
        const std::string big(3 << 20, 'b');
        const std::string sql = "INSERT INTO " + table_ + " VALUES ($1, $2)";
        const char* params[] = {"2", big.c_str()};
        Result r(PQexecParams(c.get(), sql.c_str(), 2, nullptr, params, nullptr, nullptr, 0),
                 &PQclear);
        ASSERT_TRUE(ok(r)) << PQerrorMessage(c.get());
        // A named statement: Parse and Sync, then Bind, Describe, Execute, Sync.
        r.reset(PQprepare(c.get(), "get", ("SELECT v FROM " + table_ + " WHERE k = $1").c_str(), 1,
                          nullptr));
        ASSERT_TRUE(ok(r)) << PQerrorMessage(c.get());
        const char* key[] = {"2"};
        r.reset(PQexecPrepared(c.get(), "get", 1, key, nullptr, nullptr, 0));
        ASSERT_TRUE(ok(r)) << PQerrorMessage(c.get());
        ASSERT_EQ(PQntuples(r.get()), 1);
        EXPECT_EQ(std::string(PQgetvalue(r.get(), 0, 0)), big);
    }  // Terminate
    EXPECT_EQ(storedKeys(), (std::set<long>{1, 2}));

    const auto ended = stopProxy();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_FALSE(fs::exists(proxySocket())) << "the socket is removed on SIGTERM";
    EXPECT_EQ(slurp(countFile()), "messages=13 round_trips=4 connections=1\n");
    const auto logged = messageLines(logFile());
    std::string types;
    for (const auto& line : logged) {
        std::istringstream in(line);
        std::string number, conn, type;
        in >> number >> conn >> type;
        types += type;
        EXPECT_EQ(conn, "conn=1") << line;
    }
    EXPECT_EQ(types, "QPBDESPSBDESX");
    ASSERT_EQ(logged.size(), 13u);
    // The length is the protocol's own: 4 bytes for the length field, then the SQL and its closing
    // zero byte, without the type byte.
    EXPECT_EQ(logged[0], "1 conn=1 Q len=" + std::to_string(4 + insert(1).size() + 1) + " sql=\"" +
                             insert(1) + "\"");
    EXPECT_NE(logged[1].find(" sql=\"INSERT INTO " + table_ + " VALUES ($1, $2)\""),
              std::string::npos)
        << logged[1];
    // An Execute carries no SQL. The proxy has to trace its portal back through the Bind to the
    // Parse, for the unnamed statement here and for the named one at index 10.
    EXPECT_NE(logged[4].find(" runs=\"INSERT INTO "), std::string::npos) << logged[4];
    EXPECT_NE(logged[10].find(" runs=\"SELECT v FROM "), std::string::npos) << logged[10];
}

TEST_F(ProxyTest, LogShowsTheFirstSixtyCharactersOfTheSqlOnOneLine) {
    startProxy();
    {
        Conn c = connectProxy();
        ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        ASSERT_TRUE(ok(exec(c.get(), "SELECT\n'" + std::string(100, 'a') + "'")));
    }
    stopProxy();
    const auto logged = messageLines(logFile());
    ASSERT_EQ(logged.size(), 2u);
    // The SQL has 6 + 1 + 1 + 100 + 1 = 109 bytes, so len is 4 + 109 + 1 = 114. SELECT, the
    // newline, the quote and 52 letters make the 60 characters shown; the newline counts as one
    // though it is written as a backslash and an n.
    EXPECT_EQ(logged[0], "1 conn=1 Q len=114 sql=\"SELECT\\n'" + std::string(52, 'a') + "\"");
    EXPECT_EQ(logged[1], "2 conn=1 X len=4");
}

TEST_F(ProxyTest, AnswersAnSslRequestNoOnLoopbackTcp) {
    // A port of this test's own; another test of the machine may hold one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Ports run from 20000 to 59999. Process id 1000 tries 27000 first, then 27131, so a retry
        // moves well away from the port that failed.
        const std::string port = std::to_string(20000 + (::getpid() * 7 + attempt * 131) % 40000);
        // Called on the spot, the lambda returns nothing only when the proxy did not start, and
        // only then does the loop try another port. Failed checks on the connections are recorded
        // without a retry.
        const auto tried = [&]() -> std::optional<ProxyProcess::Ended> {
            try {
                proxy_ = std::make_unique<ProxyProcess>(
                    kProxy, std::vector<std::string>{"--listen", "127.0.0.1:" + port,
                                                     "--server-dir", server_.dir, "--server-port",
                                                     server_.port, "--log", logFile().string()});
            } catch (const std::runtime_error&) {
                return std::nullopt;  // the port is taken
            }
            // With prefer, libpq asks for TLS and goes on in the clear after the N; with require
            // it gives up at the same answer. Each of the two connections leaves one SSLRequest
            // line in the log, hence the 2 expected below.
            Conn plain = connect("127.0.0.1", port, server_.database, "prefer");
            EXPECT_EQ(PQstatus(plain.get()), CONNECTION_OK) << PQerrorMessage(plain.get());
            EXPECT_TRUE(ok(exec(plain.get(), insert(7))));
            EXPECT_EQ(PQsslInUse(plain.get()), 0);
            plain.reset();
            Conn tls = connect("127.0.0.1", port, server_.database, "require");
            EXPECT_EQ(PQstatus(tls.get()), CONNECTION_BAD);
            EXPECT_NE(std::string(PQerrorMessage(tls.get())).find("does not support SSL"),
                      std::string::npos)
                << PQerrorMessage(tls.get());
            return stopProxy();
        }();
        if (!tried) continue;
        EXPECT_EQ(tried->status, 0) << tried->err;
        EXPECT_EQ(storedKeys(), (std::set<long>{7}));
        int answered = 0;
        for (const auto& line : lines(logFile()))
            answered += line.find("SSLRequest answered N") != std::string::npos;
        EXPECT_EQ(answered, 2);
        return;
    }
    FAIL() << "no free loopback port for the proxy";
}

// The ways a client sends a COMMIT.
enum class CommitForm { Query, Extended, Prepared };

// The forms also differ in spelling (lower case, upper case, a closing semicolon), and the proxy
// has to recognise each as a COMMIT. For Prepared the PQprepare must still succeed: only the
// Execute that follows runs the COMMIT and loses its answer.
Result sendCommit(PGconn* c, CommitForm form) {
    switch (form) {
        case CommitForm::Query:
            return exec(c, "commit");
        case CommitForm::Extended:
            return Result(PQexecParams(c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0),
                          &PQclear);
        case CommitForm::Prepared: {
            Result prepared(PQprepare(c, "finish", "COMMIT;", 0, nullptr), &PQclear);
            if (!ok(prepared)) return prepared;
            return Result(PQexecPrepared(c, "finish", 0, nullptr, nullptr, nullptr, 0), &PQclear);
        }
    }
    return Result(nullptr, &PQclear);
}

// For each case, commits key 1 and then key 2, each on a new connection to the same proxy, and
// compares what the client is told with what the server stored. The answer for key 1 is dropped in
// each case, that for key 2 only with =all; otherwise the second commit must reach its client
// normally.
TEST_F(ProxyTest, DropCommitReplyLeavesTheClientLostAndTheRowCommitted) {
    struct Case {
        const char* name;
        CommitForm form;
        std::string option;
        bool secondDropped;  // a second COMMIT, on a new connection, loses its answer too
    };
    const std::vector<Case> cases = {
        {"simple query, once", CommitForm::Query, "--drop-commit-reply", false},
        {"extended, once", CommitForm::Extended, "--drop-commit-reply=once", false},
        {"prepared statement, once", CommitForm::Prepared, "--drop-commit-reply", false},
        {"prepared statement, all", CommitForm::Prepared, "--drop-commit-reply=all", true},
        {"simple query, all", CommitForm::Query, "--drop-commit-reply=all", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Conn direct = connectDirect();
        ASSERT_TRUE(ok(exec(direct.get(), "TRUNCATE " + table_)));
        startProxy({c.option});
        for (const long key : {1L, 2L}) {
            SCOPED_TRACE(key);
            Conn client = connectProxy();
            ASSERT_EQ(PQstatus(client.get()), CONNECTION_OK) << PQerrorMessage(client.get());
            ASSERT_TRUE(ok(exec(client.get(), "BEGIN")));
            ASSERT_TRUE(ok(exec(client.get(), insert(key))));
            const Result committed = sendCommit(client.get(), c.form);
            const bool dropped = key == 1 || c.secondDropped;
            EXPECT_EQ(ok(committed), !dropped) << PQerrorMessage(client.get());
            EXPECT_EQ(PQstatus(client.get()), dropped ? CONNECTION_BAD : CONNECTION_OK);
            // Read at once, on a connection of its own: the commit is done when the
            // client learns of the loss.
            Result stored = exec(direct.get(), "SELECT count(*) FROM " + table_ +
                                                   " WHERE k = " + std::to_string(key));
            ASSERT_TRUE(ok(stored));
            EXPECT_STREQ(PQgetvalue(stored.get(), 0, 0), "1");
        }
        const auto ended = stopProxy();
        EXPECT_EQ(ended.status, 0) << ended.err;
        int dropLines = 0;
        for (const auto& line : messageLines(logFile()))
            dropLines += line.find("-> commit forwarded, answer dropped") != std::string::npos;
        EXPECT_EQ(dropLines, c.secondDropped ? 2 : 1);
    }
}

// The failed SELECT aborts the transaction, so the server answers the COMMIT with a
// CommandComplete that says ROLLBACK. The client loses its connection just as after a real commit;
// the stored keys and the proxy's log show that nothing was kept.
TEST_F(ProxyTest, DropCommitReplyOfAnAbortedTransactionCommitsNothing) {
    startProxy({"--drop-commit-reply"});
    Conn client = connectProxy();
    ASSERT_TRUE(ok(exec(client.get(), "BEGIN")));
    ASSERT_TRUE(ok(exec(client.get(), insert(1))));
    EXPECT_FALSE(ok(exec(client.get(), "SELECT no_such_column FROM " + table_)));
    EXPECT_FALSE(ok(sendCommit(client.get(), CommitForm::Query)));
    EXPECT_EQ(PQstatus(client.get()), CONNECTION_BAD);
    EXPECT_TRUE(storedKeys().empty());
    stopProxy();
    bool closedOnRollback = false;
    for (const auto& line : lines(logFile()))
        closedOnRollback |= line.find("answered after the COMMIT (ROLLBACK)") != std::string::npos;
    EXPECT_TRUE(closedOnRollback) << slurp(logFile());
}

TEST_F(ProxyTest, DropCommitReplyAfterAnErrorEarlierInAPipeline) {
    // After the error the server skips the COMMIT: its ErrorResponse is the only answer,
    // and the proxy closes on it (the client's Sync discarded) rather than wait for ever.
    startProxy({"--drop-commit-reply"});
    Conn client = connectProxy();
    ASSERT_TRUE(ok(exec(client.get(), "BEGIN")));
    ASSERT_TRUE(ok(exec(client.get(), insert(1))));
    ASSERT_EQ(PQenterPipelineMode(client.get()), 1);
    const std::string bad = "SELECT no_such_column FROM " + table_;
    ASSERT_EQ(
        PQsendQueryParams(client.get(), bad.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0), 1);
    ASSERT_EQ(PQsendQueryParams(client.get(), "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0),
              1);
    // No Sync stands between the SELECT and the COMMIT, so after the error the server skips
    // everything up to this one. It is also the last message sent, which is why the log must end
    // with it.
    ASSERT_EQ(PQpipelineSync(client.get()), 1);
    // In pipeline mode PQgetResult returns null between the answers of two queries, so null does
    // not end the loop; the lost connection does, or the tenth call. Each result is freed at once.
    for (int i = 0; i < 10 && PQstatus(client.get()) == CONNECTION_OK; ++i)
        Result(PQgetResult(client.get()), &PQclear);
    EXPECT_EQ(PQstatus(client.get()), CONNECTION_BAD);
    EXPECT_TRUE(storedKeys().empty());
    stopProxy();
    const auto logged = messageLines(logFile());
    ASSERT_FALSE(logged.empty());
    EXPECT_TRUE(logged.back().ends_with(" S len=4 -> discarded")) << logged.back();
    bool closedOnError = false;
    for (const auto& line : lines(logFile()))
        closedOnError |= line.find("answered after the COMMIT (an error)") != std::string::npos;
    EXPECT_TRUE(closedOnError) << slurp(logFile());
}

// One client operation of the cut sweep: the frontend messages it sends, and the keys that
// are committed once the server has had all of them.
struct Operation {
    // Also selects how the operation is run: "terminate", "params 2" and "prepared 4" are handled
    // by name, and other text is sent as SQL.
    std::string what;
    int messages;
    std::set<long> commits;
};

// Plays the same script of 17 messages once for each place it can be cut, each time with an
// emptied table and a new proxy. The script alone tells which keys must be stored and how many
// messages logged, and both are compared after each run.
TEST_F(ProxyTest, CutAtTheNthMessageOfTheRun) {
    const std::string insert2 = "INSERT INTO " + table_ + " VALUES ($1, 'x')";
    // Two connections one after the other; messages are counted over both.
    const std::vector<std::vector<Operation>> connections = {
        {{insert(1), 1, {1}}, {"params 2", 5, {2}}, {"terminate", 1, {}}},
        {{"BEGIN", 1, {}},
         {insert(3), 1, {}},
         {"prepared 4", 6, {}},
         {"COMMIT", 1, {3, 4}},
         {"terminate", 1, {}}},
    };
    // Takes the Conn by reference because terminate resets the caller's own. No answer follows a
    // Terminate, so that operation counts as done even when it is the one cut.
    const auto run = [&](Conn& conn, const Operation& op) {
        PGconn* c = conn.get();
        if (op.what == "terminate") {
            conn.reset();  // Terminate
            return true;
        }
        if (op.what == "params 2" || op.what == "prepared 4") {
            const char* key[] = {op.what == "params 2" ? "2" : "4"};
            if (op.what == "params 2")
                return ok(
                    Result(PQexecParams(c, insert2.c_str(), 1, nullptr, key, nullptr, nullptr, 0),
                           &PQclear));
            return ok(Result(PQprepare(c, "ins", insert2.c_str(), 1, nullptr), &PQclear)) &&
                   ok(Result(PQexecPrepared(c, "ins", 1, key, nullptr, nullptr, 0), &PQclear));
        }
        return ok(exec(c, op.what));
    };
    int total = 0;
    for (const auto& ops : connections)
        for (const auto& op : ops) total += op.messages;

    // The last round, cut at 18, lies beyond the script: nothing is cut, and keys 1 to 4 must all
    // be stored.
    for (int cut = 1; cut <= total + 1; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Conn direct = connectDirect();
        ASSERT_TRUE(ok(exec(direct.get(), "TRUNCATE " + table_)));
        startProxy({"--cut-at", std::to_string(cut)});
        std::set<long> expected;
        int sent = 0;
        bool cutSeen = false;
        for (const auto& ops : connections) {
            Conn c = connectProxy();
            ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
            for (const Operation& op : ops) {
                SCOPED_TRACE(op.what);
                // The operation covers messages sent + 1 to sent + op.messages. With cut 3 the
                // first insert is message 1 and "params 2" takes 2 to 6, so the cut falls on its
                // Bind.
                const bool cutHere = sent < cut && cut <= sent + op.messages;
                const bool done = run(c, op);
                if (cutHere && c) {
                    EXPECT_FALSE(done);
                    EXPECT_EQ(PQstatus(c.get()), CONNECTION_BAD);
                }
                EXPECT_TRUE(done || cutHere);
                if (cutHere) {
                    cutSeen = true;
                    // The cut message is numbered and logged, those behind it on this connection
                    // are not. With cut 3 the count goes on from 3, and the second connection's 10
                    // messages end at 13.
                    sent = cut;
                    break;  // the connection is gone
                }
                sent += op.messages;
                // Keys count only when the whole operation got through. With cut 6 the Sync of
                // "params 2" is lost, and as the server commits such an insert only at the Sync,
                // key 2 must be absent.
                expected.insert(op.commits.begin(), op.commits.end());
            }
        }
        EXPECT_EQ(cutSeen, cut <= total);
        EXPECT_EQ(storedKeys(), expected);
        stopProxy();
        const auto logged = messageLines(logFile());
        // Every message the clients sent is logged, in order, and only the N-th is cut.
        ASSERT_EQ(logged.size(), static_cast<std::size_t>(sent));
        for (std::size_t i = 0; i < logged.size(); ++i) {
            SCOPED_TRACE(logged[i]);
            EXPECT_EQ(logged[i].rfind(std::to_string(i + 1) + " conn=", 0), 0u);
            const bool cutLine = logged[i].ends_with(" -> cut");
            EXPECT_EQ(cutLine, static_cast<int>(i) + 1 == cut);
        }
    }
}

TEST_F(ProxyTest, DelayAddsAtLeastItsTimeEachWayPerRoundTrip) {
    constexpr int kDelayMs = 15;
    constexpr int kRoundTrips = 8;
    startProxy({"--delay-ms", std::to_string(kDelayMs)});
    Conn c = connectProxy();
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    for (int i = 0; i < kRoundTrips; ++i) {
        SCOPED_TRACE(i);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(ok(exec(c.get(), insert(i))));
        const auto took = std::chrono::steady_clock::now() - start;
        // The Query and its answer are each held 15 ms, so 30 ms is the floor. There is no upper
        // bound, as a busy machine can take longer.
        EXPECT_GE(took, std::chrono::milliseconds(2 * kDelayMs));
    }
    EXPECT_EQ(storedKeys().size(), static_cast<std::size_t>(kRoundTrips));
    c.reset();
    stopProxy();
    EXPECT_EQ(slurp(countFile()), "messages=" + std::to_string(kRoundTrips + 1) + " round_trips=" +
                                      std::to_string(kRoundTrips) + " connections=1\n");
}

// Another loopback address and the name localhost are refused too. Status 2 with nothing on
// standard output shows that the proxy ended without ever saying "ready".
TEST(ProxyCommandLine, RefusesToListenOnAnyAddressButLoopback) {
    for (const char* address : {"0.0.0.0:54339", "192.168.1.20:54339", "10.1.2.3:54339",
                                "localhost:54339", "127.0.0.2:54339", "[::]:54339"}) {
        SCOPED_TRACE(address);
        const auto ended = ProxyProcess::run(kProxy, {"--listen", address, "--server-dir",
                                                      "/nonexistent", "--server-port", "54339"});
        EXPECT_EQ(ended.status, 2);
        EXPECT_EQ(ended.out, "");
        EXPECT_NE(ended.err.find("refused"), std::string::npos) << ended.err;
    }
}

// A plain file already stands at the socket path, so binding there fails. That ends the proxy with
// status 1, not the 2 of a refused address, and the file must keep its content: a failed start may
// not remove what the proxy did not create.
TEST(ProxyCommandLine, ListensOnlyWhereNothingIs) {
    char dir[] = "/tmp/qor3-pgproxy-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const fs::path taken = fs::path(dir) / "taken";
    std::ofstream(taken) << "a file";
    const auto ended = ProxyProcess::run(kProxy, {"--listen", taken.string(), "--server-dir", dir});
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(slurp(taken), "a file");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qor3::pgproxy
