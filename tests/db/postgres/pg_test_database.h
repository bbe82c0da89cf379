#pragma once
// A database of its own for each test, on the tests' cluster (tests/fixtures/pg_test_db.h). A
// test skips, saying why, when no server is named or none answers. The database is made
// empty at the start of the test and dropped at its end.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_test_support.h"
#include "db/postgres/connection.h"
#include "fixtures/pg_test_db.h"

namespace qor3::db::pg::testing {

using qor3::db::testing::dbErrorOf;

// The tests' cluster (tests/fixtures/pg_test_db.h): a socket directory or a loopback
// address, never another machine.
inline const std::optional<qor3::testing::PgCluster>& testCluster(std::string* whyNot = nullptr) {
    static std::string why;
    static const std::optional<qor3::testing::PgCluster> cluster =
        qor3::testing::PgCluster::find(why);
    if (whyNot != nullptr) *whyNot = why;
    return cluster;
}

// Why no test server may be used ("" when one may).
inline std::string whyNoServer() {
    std::string why;
    return testCluster(&why) ? "" : why;
}

// "host=... port=... user=... dbname=NAME" of the tests' cluster.
inline std::string conninfoFor(const std::string& dbname) {
    return testCluster()->conninfo(dbname);
}

// Runs one command as the server's administrator on its maintenance database; the
// server's error message, or "" when it went through.
inline std::string administer(const std::string& sql) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(conninfoFor("postgres").c_str()),
                                                   &PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) return PQerrorMessage(c.get());
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c.get(), sql.c_str()), &PQclear);
    const ExecStatusType s = PQresultStatus(r.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(r.get());
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string why = whyNoServer(); !why.empty()) GTEST_SKIP() << why;
        static int made = 0;
        dbname_ = "qor3_test_" + std::to_string(getpid()) + "_" + std::to_string(++made);
        if (std::string why = administer("CREATE DATABASE " + dbname_); !why.empty())
            GTEST_SKIP() << "no PostgreSQL server to test on: " << why;
        created_ = true;
    }
    void TearDown() override {
        if (created_) administer("DROP DATABASE IF EXISTS " + dbname_ + " WITH (FORCE)");
    }

    std::string conninfo() const { return conninfoFor(dbname_); }
    std::unique_ptr<Connection> connect() {
        return std::make_unique<Connection>(conninfo(), Origin{"connect", dbname_, ""});
    }
    // The first field of the first row that `sql` yields, in text form, through a
    // connection of its own (not the layer's): what the server holds.
    std::string stored(const std::string& sql) {
        std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(conninfo().c_str()), &PQfinish);
        std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c.get(), sql.c_str()), &PQclear);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) == 0) {
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r.get());
            return "";
        }
        return PQgetvalue(r.get(), 0, 0);
    }

    const Origin at{"test", "backoffice", ""};
    std::string dbname_;
    bool created_ = false;
};

// Runs `sql` with `params` through the layer, reading every row; the first field of the
// last row read (Null when none).
inline Value run(Connection& c, std::string_view sql, const Params& params = {}) {
    const Origin where{"test", "backoffice", ""};
    Statement& s = c.statement(sql, where);
    StatementUse q(s, {&params}, where);
    Value last;
    while (q.step())
        if (s.columnCount() > 0) last = q.column(0);
    return last;
}

}  // namespace qor3::db::pg::testing
