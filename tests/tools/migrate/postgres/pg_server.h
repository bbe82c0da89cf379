#pragma once
// A database of its own on a PostgreSQL server of this machine, for one test of the move.
//
// The server is the one PGHOST and PGPORT name (a socket folder or a loopback address,
// user postgres), else the tests' cluster that tests/postgres/cluster.sh describes in
// BUILD/pg/env. Without one the test skips and says why.

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qor3::migrate::testing {

using PgRow = std::vector<std::optional<std::string>>;

class PgClient {
  public:
    explicit PgClient(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(conn_) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(conn_);
            PQfinish(conn_);
            throw std::runtime_error("cannot connect: " + why);
        }
    }
    ~PgClient() { PQfinish(conn_); }
    PgClient(const PgClient&) = delete;
    PgClient& operator=(const PgClient&) = delete;

    void exec(const std::string& sql) {
        PGresult* r = PQexec(conn_, sql.c_str());
        const bool ok =
            PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        const std::string why = PQresultErrorMessage(r);
        PQclear(r);
        if (!ok) throw std::runtime_error(why + " in: " + sql.substr(0, 200));
    }
    std::vector<PgRow> query(const std::string& sql) {
        PGresult* r = PQexec(conn_, sql.c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            const std::string why = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error(why + " in: " + sql);
        }
        std::vector<PgRow> rows(static_cast<std::size_t>(PQntuples(r)));
        for (int i = 0; i < PQntuples(r); ++i)
            for (int j = 0; j < PQnfields(r); ++j)
                rows[std::size_t(i)].push_back(
                    PQgetisnull(r, i, j) ? std::nullopt
                                         : std::optional<std::string>(PQgetvalue(r, i, j)));
        PQclear(r);
        return rows;
    }

  private:
    PGconn* conn_;
};

struct PgServer {
    std::string host, port;

    // nullopt with the reason when there is no server of this machine to test on.
    static std::optional<PgServer> find(std::string& whyNot) {
        PgServer s;
        const char* host = std::getenv("PGHOST");
        const char* port = std::getenv("PGPORT");
        if (host != nullptr && *host != '\0') {
            s.host = host;
            s.port = port != nullptr ? port : "5432";
        } else {
            std::ifstream env(std::filesystem::path(QOR3_BUILD_DIR) / "pg" / "env");
            for (std::string line; std::getline(env, line);) {
                if (line.rfind("PGHOST=", 0) == 0) s.host = line.substr(7);
                if (line.rfind("PGPORT=", 0) == 0) s.port = line.substr(7);
            }
            if (s.host.empty()) {
                whyNot =
                    "no PostgreSQL server: set PGHOST and PGPORT (user postgres), or start "
                    "the tests' cluster (tests/postgres/cluster.sh)";
                return std::nullopt;
            }
        }
        if (s.host.front() != '/' && s.host != "localhost" && s.host.rfind("127.", 0) != 0) {
            whyNot = "PGHOST names no server of this machine (a socket folder or 127.x.x.x)";
            return std::nullopt;
        }
        try {
            PgClient probe(s.conninfo("postgres"));
        } catch (const std::exception& e) {
            whyNot = std::string("the PostgreSQL server does not answer: ") + e.what();
            return std::nullopt;
        }
        return s;
    }

    std::string conninfo(const std::string& dbname) const {
        return "host='" + host + "' port='" + port + "' user=postgres dbname='" + dbname + "'";
    }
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
