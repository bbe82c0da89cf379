#pragma once
// A database of its own on a PostgreSQL server of this machine, for one test of the move.
//
// The server is the tests' cluster (tests/fixtures/pg_test_db.h); without one the test skips
// and says why. The database is made from template0: the test loads the schema itself.

#include <unistd.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/pg_test_db.h"

namespace qor3::migrate::testing {

using qor3::testing::PgClient;
using PgRow = std::vector<qor3::testing::PgCell>;

// The tests' server (qor3::testing::PgCluster: a socket folder or an IPv4 loopback address),
// checked to answer.
struct PgServer {
    qor3::testing::PgCluster cluster;

    // nullopt with the reason when there is no server of this machine to test on.
    static std::optional<PgServer> find(std::string& whyNot) {
        std::optional<qor3::testing::PgCluster> cluster = qor3::testing::PgCluster::find(whyNot);
        if (!cluster) return std::nullopt;
        PgServer s{*cluster};
        try {
            PgClient probe(s.conninfo("postgres"));
        } catch (const std::exception& e) {
            whyNot = std::string("the PostgreSQL server does not answer: ") + e.what();
            return std::nullopt;
        }
        return s;
    }

    std::string conninfo(const std::string& dbname) const { return cluster.conninfo(dbname); }
};

// An empty database, dropped at the end.
class PgDatabase {
  public:
    explicit PgDatabase(const PgServer& server) : server_(server) {
        static std::atomic<int> counter{0};
        name_ = "qor3_migrate_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        PgClient admin(server_.conninfo("postgres"));
        admin.exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
        admin.exec("CREATE DATABASE " + name_ +
                   " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    }
    ~PgDatabase() {
        try {
            PgClient(server_.conninfo("postgres")).exec("DROP DATABASE " + name_ + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
    }
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    const std::string& name() const { return name_; }
    std::string conninfo() const { return server_.conninfo(name_); }

  private:
    PgServer server_;
    std::string name_;
};

}  // namespace qor3::migrate::testing
