// Faults between the program and the back office's server: a lost COMMIT answer, a connection
// cut at any message of an import, a COMMIT of a transaction the server has aborted. After
// each, no register line is marked whose sale line is not stored, no line is booked twice,
// and a clean cycle then gives the books of a cycle without faults (the same demo store run
// on the back office's files).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cycle.h"
#include "db/postgres/engine.h"
#include "fixtures/pg_test_db.h"
#include "fixtures/test_context.h"
#include "proxy_process.h"
#include "server_store.h"

namespace qor3::testing {
namespace {

namespace fs = std::filesystem;
using pgproxy::testing::ProxyProcess;

// A key field as text: a number as the whole number it holds, whichever engine read it.
std::string keyText(const db::Value& v) {
    if (v.isNumber()) return std::to_string(std::llround(v.toDouble()));
    return v.isNull() ? "-" : v.toText();
}

// Sale lines by receipt line (register, receipt, line) and by their whole key (with the time
// and the day): how many of each.
struct SaleLines {
    std::map<std::string, int> byLine, byKey;
};

SaleLines saleLines(db::Session& s) {
    SaleLines lines;
    for (db::Recordset rs = s.open(TestContext::kSales,
                                   "SELECT cassa, numsco, numscons, orainsec, bdator FROM venmo");
         !rs.eof(); rs.moveNext()) {
        const std::string line = keyText(rs.field("cassa")) + "/" + keyText(rs.field("numsco")) +
                                 "/" + keyText(rs.field("numscons"));
        ++lines.byLine[line];
        ++lines.byKey[line + "/" + keyText(rs.field("orainsec")) + "/" +
                      rs.field("bdator").toText().substr(0, 10)];
    }
    return lines;
}

void cycle(TestContext& run) {
    SwitchTimer timer;
    cycleRegisters(*run.ctx, timer);
}

// The demo store has one register: the back office numbers sales in the order it books them,
// and a register that fails in one cycle and books in the next keeps that order only when
// no other register books in between.
constexpr int kRegisters = 1;
// Without waiting barcodes, the receipt import is the first stage of a cycle to commit on the
// back office: the first COMMIT through a proxy with a fault is one of the import's.
constexpr int kBarcodes = 0;

// A first cycle with the receipt lines held back does the other stages' work (articles,
// invoices, customers), so that the next cycle commits only the import on the back office:
// the first COMMIT through a proxy with a fault is one of the import's.
void cycleWithoutReceiptLines(TestContext& run) {
    for (int n = 1; n <= kRegisters; ++n) {
        const std::string reg = TempStore::registerPath(n);
        run.store.exec(reg, "CREATE TABLE held AS SELECT * FROM movimenti");
        run.store.exec(reg, "DELETE FROM movimenti");
    }
    cycle(run);
    for (int n = 1; n <= kRegisters; ++n) {
        const std::string reg = TempStore::registerPath(n);
        run.store.exec(reg, "INSERT INTO movimenti SELECT * FROM held");
        run.store.exec(reg, "DROP TABLE held");
    }
}

// The demo store run on the back office's files: the books without faults.
struct CleanRun {
    TestContext run{kRegisters, false};
    SaleLines lines;
    explicit CleanRun(int demoLines) {
        writeDemoStore(run.store, demoLines, kRegisters, kBarcodes);
        cycleWithoutReceiptLines(run);
        cycle(run);
        lines = saleLines(*run.session);
    }
};

// The same demo store with its back office on a server database, worked through `conninfo`.
struct ServerRun {
    TestContext run{kRegisters, false};
    std::string direct;
    ServerRun(int demoLines, const std::string& directConninfo, const std::string& conninfo)
        : direct(directConninfo) {
        writeDemoStore(run.store, demoLines, kRegisters, kBarcodes);
        copyBackOffice(run.store, direct);
        run.session->setBackOfficeServer(db::postgresEngine(direct), "the tests' server");
        cycleWithoutReceiptLines(run);
        run.session->setBackOfficeServer(db::postgresEngine(conninfo), "the tests' server");
    }

    // Fails the test for every register line marked whose sale line is not stored (a line the
    // clean run books), and for every sale line stored more often than the clean run stores it.
    void expectMarksFollowTheBooks(const CleanRun& clean) {
        const SaleLines now = saleLines(*serverSession(run.store, direct));
        for (int n = 1; n <= kRegisters; ++n)
            for (const Row& r : run.store.query(TempStore::registerPath(n),
                                                "SELECT numcassa, bnumer, bns FROM movimenti "
                                                "WHERE aggiornogiacenza = 'S'")) {
                const std::string line = keyText(r.at("numcassa")) + "/" + keyText(r.at("bnumer")) +
                                         "/" + keyText(r.at("bns"));
                if (clean.lines.byLine.count(line) != 0) {
                    EXPECT_NE(now.byLine.count(line), 0u)
                        << "register " << n << ": line " << line << " marked, not booked";
                }
            }
        for (const auto& [key, count] : now.byKey) {
            const auto clean_ = clean.lines.byKey.find(key);
            EXPECT_LE(count, clean_ == clean.lines.byKey.end() ? 0 : clean_->second)
                << "sale line " << key << " booked more than once";
        }
    }

    // A sales header that was there when a cycle began is marked unregistered with a blank
    // `regis` when the cycle adds lines to it; one the cycle adds keeps Null. After a fault the
    // next cycle may find a header the failed one added: both mean unregistered.
    void expectTheBooksOf(CleanRun& clean) {
        EXPECT_EQ(differences(*clean.run.session, *serverSession(run.store, direct), {"regis"}),
                  "");
    }
};

// A proxy in front of the tests' server, in a folder of `store`'s root, with `faults`.
struct FaultProxy {
    fs::path dir;
    std::unique_ptr<ProxyProcess> process;
    std::string conninfo;

    FaultProxy(const TempStore& store, const PgCluster& cluster, const std::string& dbname,
               std::vector<std::string> faults, const std::string& name = "px") {
        dir = store.root() / name;
        fs::create_directories(dir);
        std::vector<std::string> args = {"--listen",      (dir / ".s.PGSQL.5433").string(),
                                         "--server-dir",  cluster.host,
                                         "--server-port", cluster.port,
                                         "--log",         (dir / "log").string(),
                                         "--count",       (dir / "count").string()};
        args.insert(args.end(), faults.begin(), faults.end());
        process = std::make_unique<ProxyProcess>(QOR3_PG_PROXY_EXE, args);
        conninfo = conninfoPair("host", dir.string()) + " port=5433 " +
                   conninfoPair("dbname", dbname) + " " + conninfoPair("user", cluster.user);
    }
    // The frontend messages it has passed on.
    long messages() const {
        const std::string count = textOf(dir / "count");
        const auto at = count.find("messages=");
        return at == std::string::npos ? -1 : std::stol(count.substr(at + 9));
    }
    std::string log() const { return textOf(dir / "log"); }
    // Whether the log holds `what` after the `n`-th sale line written.
    bool afterSaleLine(int n, const std::string& what) const {
        const std::string text = log();
        std::size_t at = 0;
        for (int k = 0; k < n; ++k) {
            at = text.find("runs=\"INSERT INTO venmo", at);
            if (at == std::string::npos) return false;
            ++at;
        }
        return text.find(what, at) != std::string::npos;
    }
};

class ServerFaultTest : public PgTest {
  protected:
    void SetUp() override {
        PgTest::SetUp();
        if (IsSkipped()) return;
        if (!fs::exists(builtBinaries() / "qor3-demo")) GTEST_SKIP() << "qor3-demo is not built";
        std::string why;
        auto found = PgCluster::find(why);
        ASSERT_TRUE(found) << why;
        cluster = *found;
    }
    PgCluster cluster;
};

// The COMMIT goes through and its answer is lost. The program reads what is stored before it
// marks; when that read fails too (the connection made again for it is cut at once), the lines
// stay unmarked and the next cycle finds them booked.
TEST_F(ServerFaultTest, ALostCommitAnswerFailsTheRegisterAndTheNextCycleMarksWithoutBookingTwice) {
    CleanRun clean(20);
    long dropped = 0;  // the message of the COMMIT dropped
    for (const bool readsFail : {false, true}) {
        SCOPED_TRACE(readsFail ? "and the read after it fails" : "the read after it works");
        PgTestDb db(cluster);
        ServerRun server(20, db.conninfo(), db.conninfo());
        std::vector<std::string> faults = {"--drop-commit-reply=once"};
        if (readsFail) {
            ASSERT_GT(dropped, 0);
            faults.insert(faults.end(), {"--cut-at", std::to_string(dropped + 1)});
        }
        FaultProxy proxy(server.run.store, cluster, db.name(), faults);
        server.run.session->setBackOfficeServer(db::postgresEngine(proxy.conninfo),
                                                "the tests' server");
        cycle(server.run);
        const std::string log = server.run.logText();
        EXPECT_NE(log.find("- ERRORE cassa 1: "), std::string::npos) << log;
        const std::string said = proxy.log();
        EXPECT_TRUE(proxy.afterSaleLine(1, "-> commit forwarded, answer dropped"))
            << "the COMMIT dropped is not the import's\n"
            << said;
        if (!readsFail) {
            const auto at = said.rfind('\n', said.find("-> commit forwarded, answer dropped"));
            dropped = std::stol(said.substr(at + 1));
        }
        server.expectMarksFollowTheBooks(clean);

        // The next cycle, through the same proxy, which no longer drops.
        cycle(server.run);
        server.run.session->closeAll();
        server.expectMarksFollowTheBooks(clean);
        server.expectTheBooksOf(clean);
    }
}

TEST_F(ServerFaultTest, AConnectionCutAtAnyMessageOfAnImportMarksNothingUnbookedNorBooksTwice) {
    const int lines = 8;
    CleanRun clean(lines);
    long messages = 0;
    {
        PgTestDb db(cluster);
        ServerRun counted(lines, db.conninfo(), db.conninfo());
        FaultProxy proxy(counted.run.store, cluster, db.name(), {});
        counted.run.session->setBackOfficeServer(db::postgresEngine(proxy.conninfo));
        cycle(counted.run);
        counted.run.session->closeAll();
        messages = proxy.messages();
        counted.expectTheBooksOf(clean);
    }
    ASSERT_GT(messages, 10);
    // Every message up to 40, then a stride that keeps the sweep to about 40 more cuts.
    const long stride = std::max(1L, messages / 40);
    for (long n = 1; n <= messages; n += n < 40 ? 1 : stride) {
        SCOPED_TRACE("cut at message " + std::to_string(n) + " of " + std::to_string(messages));
        PgTestDb db(cluster);
        ServerRun server(lines, db.conninfo(), db.conninfo());
        FaultProxy proxy(server.run.store, cluster, db.name(), {"--cut-at", std::to_string(n)});
        server.run.session->setBackOfficeServer(db::postgresEngine(proxy.conninfo));
        cycle(server.run);
        server.expectMarksFollowTheBooks(clean);
        cycle(server.run);  // one cut per proxy run: this cycle is clean
        server.run.session->closeAll();
        server.expectMarksFollowTheBooks(clean);
        server.expectTheBooksOf(clean);
        if (HasFailure()) break;
    }
}

// A cluster of the test's own (tests/postgres/cluster.sh, on a port of its own), which it may
// stop as a power cut would; removed at the end.
class OwnCluster {
  public:
    explicit OwnCluster(const fs::path& dir) : dir_(dir) {
        if (script("start") != 0) throw std::runtime_error(textOf(dir_ / "cluster.out"));
        std::ifstream env(dir_ / "env");
        for (std::string line; std::getline(env, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "PGHOST") cluster_.host = value;
            if (key == "PGPORT") cluster_.port = value;
            if (key == "PGUSER") cluster_.user = value;
        }
    }
    ~OwnCluster() { script("stop"); }
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;

    const PgCluster& cluster() const { return cluster_; }
    // The server stopped at once, and started again.
    int crash() { return script("crash"); }
    int restart() { return script("restart"); }

  private:
    int script(const char* action) {
        return runProgram("/usr/bin/env",
                          {"QOR3_TEST_PG_PORT=54341",
                           (fs::path(QOR3_SOURCE_DIR) / "tests/postgres/cluster.sh").string(),
                           action, dir_.string()},
                          dir_.string() + ".out");
    }
    fs::path dir_;
    PgCluster cluster_;
};

// The server stops at once while a statement of the import runs, or while its COMMIT runs (a
// deferred trigger holds each commit of sale lines on the server for a while first, so that
// the stop comes before the commit is written and the program cannot tell whether it was).
TEST_F(ServerFaultTest, TheServerStoppedAtOnceDuringAnImportLosesNothingAndBooksNothingTwice) {
    const struct {
        const char* name;
        const char* setUp;   // on the server before the cycle
        const char* stopAt;  // stop once the proxy has logged this after the 5th sale line
    } cases[] = {
        {"during a statement", "", "conn="},
        {"during a commit",
         "CREATE FUNCTION public.qor3_slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
         "PERFORM pg_sleep(0.05); RETURN NULL; END $$; CREATE CONSTRAINT TRIGGER qor3_slow AFTER "
         "INSERT ON vendite.venmo DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
         "public.qor3_slow()",
         "sql=\"COMMIT\""},
    };
    const int lines = 60;
    CleanRun clean(lines);
    const fs::path dir = builtBinaries() / "pg-immediate";
    std::unique_ptr<OwnCluster> own;
    try {
        own = std::make_unique<OwnCluster>(dir);
    } catch (const std::exception& e) {
        FAIL() << "a cluster of the test's own did not start: " << e.what();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PgTestDb db(own->cluster());
        ServerRun server(lines, db.conninfo(), db.conninfo());
        if (*c.setUp != 0) PgClient(db.conninfo()).exec(c.setUp);
        // Each round trip held a little, so that the import is under way when the server stops.
        FaultProxy proxy(server.run.store, own->cluster(), db.name(), {"--delay-ms", "2"});
        server.run.session->setBackOfficeServer(db::postgresEngine(proxy.conninfo));
        std::thread importing([&] { cycle(server.run); });
        for (int k = 0; k < 2000 && !proxy.afterSaleLine(5, c.stopAt); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int crashed = own->crash();
        importing.join();
        ASSERT_EQ(crashed, 0) << textOf(dir.string() + ".out");
        const std::string log = server.run.logText();
        EXPECT_NE(log.find("- ERRORE cassa 1: "), std::string::npos) << log;

        ASSERT_EQ(own->restart(), 0) << textOf(dir.string() + ".out");
        PgClient(db.conninfo()).exec("DROP TRIGGER IF EXISTS qor3_slow ON vendite.venmo");
        std::size_t booked = 0;
        for (const auto& [line, count] :
             saleLines(*serverSession(server.run.store, db.conninfo())).byLine)
            booked += count;
        EXPECT_LT(booked, clean.run.store.query(TestContext::kSales, "SELECT 1 FROM venmo").size())
            << "the import was over when the server stopped";
        server.expectMarksFollowTheBooks(clean);

        cycle(server.run);
        server.run.session->closeAll();
        server.expectMarksFollowTheBooks(clean);
        server.expectTheBooksOf(clean);
        if (HasFailure()) std::cerr << proxy.log().substr(0, 20000);
    }
}

// One sale line's insert fails on the server: at once (the statement fails inside the
// transaction) or at COMMIT (a deferred constraint trigger). Either way the transaction is
// aborted and its COMMIT is answered "ROLLBACK" or an error, never a commit.
TEST_F(ServerFaultTest, ACommitOfAnAbortedTransactionNeverLeadsToAMark) {
    const struct {
        const char* name;
        const char* trigger;
    } cases[] = {
        {"a failed insert",
         "CREATE TRIGGER qor3_fail BEFORE INSERT ON vendite.venmo FOR EACH ROW EXECUTE "
         "FUNCTION public.qor3_fail()"},
        {"a failed deferred constraint",
         "CREATE CONSTRAINT TRIGGER qor3_fail AFTER INSERT ON vendite.venmo DEFERRABLE "
         "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.qor3_fail()"},
    };
    CleanRun clean(20);
    ASSERT_GT(clean.lines.byLine.size(), 10u);
    // The sale line to fail: one in the middle of the clean run's books.
    db::Recordset middle = clean.run.session->open(
        TestContext::kSales, "SELECT cassa, numsco, numscons FROM venmo ORDER BY rowid");
    for (int k = 0; k < 7; ++k) middle.moveNext();
    ASSERT_FALSE(middle.eof());
    const std::vector<PgCell> failing = {keyText(middle.field("cassa")),
                                         keyText(middle.field("numsco")),
                                         keyText(middle.field("numscons"))};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PgTestDb db(cluster);
        PgClient admin(db.conninfo());
        admin.exec(
            "CREATE TABLE public.qor3_failing AS SELECT cassa, numsco, numscons FROM "
            "vendite.venmo WITH NO DATA;"
            "CREATE FUNCTION public.qor3_fail() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF EXISTS (SELECT 1 FROM public.qor3_failing f WHERE f.cassa = NEW.cassa AND "
            "f.numsco = NEW.numsco AND f.numscons = NEW.numscons) THEN RAISE EXCEPTION "
            "'qor3 test: this sale line fails'; END IF; RETURN NEW; END $$;");
        admin.query("INSERT INTO public.qor3_failing VALUES ($1, $2, $3)", failing);
        ServerRun server(20, db.conninfo(), db.conninfo());
        admin.exec(c.trigger);
        cycle(server.run);
        const std::string log = server.run.logText();
        EXPECT_NE(log.find("- ERRORE cassa "), std::string::npos) << log;
        server.expectMarksFollowTheBooks(clean);
        const std::string line = *failing[0] + "/" + *failing[1] + "/" + *failing[2];
        EXPECT_EQ(saleLines(*serverSession(server.run.store, db.conninfo())).byLine.count(line),
                  0u);

        admin.exec("DROP TRIGGER qor3_fail ON vendite.venmo");
        cycle(server.run);
        server.run.session->closeAll();
        server.expectMarksFollowTheBooks(clean);
        server.expectTheBooksOf(clean);
    }
}

}  // namespace
}  // namespace qor3::testing
