// The tests' cluster and their databases: what the PostgreSQL tests rely on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "fixtures/pg_test_db.h"

namespace qor3::testing {
namespace {

class PostgresClusterTest : public PgTest {};

// Durable as a store's server (the program refuses one that is not), and reachable through
// its own unix socket only.
TEST_F(PostgresClusterTest, IsDurableAndListensOnItsSocketOnly) {
    PgClient pg(conninfo());
    const struct {
        const char* setting;
        const char* value;
    } cases[] = {
        {"fsync", "on"},
        {"synchronous_commit", "on"},
        {"listen_addresses", ""},
        {"unix_socket_permissions", "0700"},
        {"server_encoding", "UTF8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(pg.query("SELECT current_setting($1)", {c.setting}), PgRows{{PgCell(c.value)}});
    }
}

// Each test has a database of its own, holding the back office's schemas, and dropped at its
// end: what one test writes, another never sees.
TEST_F(PostgresClusterTest, EachTestHasADatabaseOfItsOwnDroppedAtItsEnd) {
    std::string whyNot;
    const std::optional<PgCluster> cluster = PgCluster::find(whyNot);
    ASSERT_TRUE(cluster) << whyNot;
    PgClient admin(cluster->conninfo("postgres"));
    auto exists = [&](const std::string& name) {
        return admin.query("SELECT count(*) FROM pg_database WHERE datname = $1", {name}) ==
               PgRows{{PgCell("1")}};
    };
    std::string other;
    {
        PgTestDb db(*cluster);
        other = db.name();
        EXPECT_NE(other, database().name());
        EXPECT_TRUE(exists(other));
        PgClient(db.conninfo()).exec("INSERT INTO main.utenti (codutente, nrpos) VALUES (1, 3)");
        for (const char* table : {"main.listi01", "vendite.venmo", "fidel.movtessere"})
            EXPECT_NO_THROW(PgClient(db.conninfo()).query(std::string("SELECT 1 FROM ") + table));
        EXPECT_EQ(PgClient(conninfo()).query("SELECT count(*) FROM main.utenti"),
                  PgRows{{PgCell("0")}});
        // Dropped even while a connection to it is open.
        PgClient holder(db.conninfo());
    }
    EXPECT_FALSE(exists(other));
}

// The tests connect to this machine only: a PGHOST elsewhere is not used, and the test says so.
TEST(PostgresClusterPlace, APGHOSTElsewhereIsNotUsed) {
    const struct {
        const char* host;
        bool used;
    } cases[] = {
        {"/run/postgresql", true},   {"127.0.0.1", true},   {"localhost", false}, {"::1", false},
        {"db.store.example", false}, {"192.0.2.10", false}, {"10.0.0.1", false},
    };
    const char* dir = std::getenv("QOR3_TEST_PG_DIR");
    const char* host = std::getenv("PGHOST");
    const std::string savedDir = dir != nullptr ? dir : "", savedHost = host != nullptr ? host : "";
    ::setenv("QOR3_TEST_PG_DIR", "/nonexistent/qor3-pg", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        ::setenv("PGHOST", c.host, 1);
        std::string whyNot;
        const std::optional<PgCluster> found = PgCluster::find(whyNot);
        EXPECT_EQ(found.has_value(), c.used);
        if (found) {
            EXPECT_EQ(found->host, c.host);
        } else {
            EXPECT_NE(whyNot.find(c.host), std::string::npos) << whyNot;
        }
    }
    dir != nullptr ? ::setenv("QOR3_TEST_PG_DIR", savedDir.c_str(), 1)
                   : ::unsetenv("QOR3_TEST_PG_DIR");
    host != nullptr ? ::setenv("PGHOST", savedHost.c_str(), 1) : ::unsetenv("PGHOST");
}

}  // namespace
}  // namespace qor3::testing
