/*
 * Reads and screens connection strings without connecting, and runs the guard's checks over one
 * connection owned by ServerGuard. The lock belongs to the server session, not to the object, so
 * whether it is held is found by asking pg_locks: confirm() calls confirmOnce(), which looks for
 * the lock, tries lock() when it is gone, and asks holder() for a name when that fails. Each query
 * is a StatementUse, which resets its statement at the end of its scope.
 */
#include "db/postgres/server_guard.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include "db/postgres/connection.h"

namespace qor3::db::pg {
namespace {

// The advisory lock's key: one back office per database ("qor3" in ASCII). Below 2^32, so
// that pg_locks shows it as objid with classid 0.
constexpr std::int64_t kLockKey = 0x716f7233;

Origin at(std::string_view operation) { return Origin{operation, "back office", ""}; }

}  // namespace

std::string describeConninfo(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
        PQfreemem(error);
        return {};
    }
    std::string service, dbname, host, port;
    // The array ends at an entry with a null keyword; an option the string leaves out has a null
    // value, read here as empty.
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        const std::string key = o->keyword;
        const std::string value = o->val != nullptr ? o->val : "";
        if (key == "service") service = value;
        if (key == "dbname") dbname = value;
        if (key == "host") host = value;
        if (key == "port") port = value;
    }
    PQconninfoFree(options);
    std::string out;
    if (!service.empty()) out = "service " + service;
    // A service alone is enough, as in 'service qor3'; a host or database beside it is added.
    // 'host=db port=5433 dbname=shop' gives 'database shop on db:5433', and an empty string gives
    // 'database (default) on (default host)'.
    if (!dbname.empty() || !host.empty() || service.empty()) {
        if (!out.empty()) out += ", ";
        out += "database " + (dbname.empty() ? std::string("(default)") : dbname) + " on " +
               (host.empty() ? std::string("(default host)") : host) +
               (port.empty() ? "" : ":" + port);
    }
    return out;
}

std::string conninfoProblem(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);  // its text may quote the string
    if (options == nullptr)
        return "the back office's connection string cannot be read (key=value pairs such as "
               "service=qor3, or a postgresql:// URI)";
    bool secret = false;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        const std::string key = o->keyword;
        // An empty password counts as none.
        if (o->val != nullptr && *o->val != '\0' && (key == "password" || key == "sslpassword"))
            secret = true;
    }
    PQconninfoFree(options);
    if (secret)
        return "the back office's connection string holds a password: put it in libpq's "
               "password file (~/.pgpass, or the service's passfile) and name the server by its "
               "service";
    return {};
}

ServerGuard::ServerGuard(const std::string& conninfo)
    : conn_(std::make_unique<Connection>(conninfo, at("cannot connect to the back office"))) {}

// Defined here, where Connection is a complete type, as unique_ptr needs in order to delete it.
ServerGuard::~ServerGuard() = default;

const std::string& ServerGuard::server() const { return conn_->server(); }

std::string ServerGuard::durabilityOff() {
    const Origin where = at("cannot read the server's settings");
    // Only 'off' counts: synchronous_commit also has values such as local and remote_write, which
    // pass.
    for (const char* setting : {"fsync", "synchronous_commit"}) {
        const Params name{Value(std::string(setting))};
        StatementUse q(conn_->statement("SELECT pg_catalog.current_setting(?)", where), {&name},
                       where);
        if (q.step() && q.column(0).toText() == "off") return setting;
    }
    return {};
}

bool ServerGuard::lock() {
    const Origin where = at("cannot lock the back office");
    const Params key{Value(kLockKey)};
    // pg_try_advisory_lock answers at once instead of waiting for the other session; its boolean
    // is decoded to 1 or 0.
    StatementUse q(conn_->statement("SELECT pg_catalog.pg_try_advisory_lock(?)", where), {&key},
                   where);
    return q.step() && q.columnInteger(0) == 1;
}

std::string ServerGuard::confirm() {
    // A session found lost fails its first statement; the next one connects again.
    for (int attempt = 0;; ++attempt) {
        try {
            return confirmOnce();
        } catch (const DbError& e) {
            // Only an Io failure on the first attempt is retried; a second one, or any other
            // DbError, becomes the returned reason.
            if (attempt == 0 && e.kind() == ErrorKind::Io) continue;
            return e.what();
        }
    }
}

std::string ServerGuard::confirmOnce() {
    const Origin where = at("cannot confirm the back office's lock");
    const Params key{Value(kLockKey)};
    {
        // Looked up first because a session may take the same advisory lock repeatedly, and each
        // taking needs its own release: calling lock() every time would pile them up.
        StatementUse q(conn_->statement("SELECT 1 FROM pg_catalog.pg_locks WHERE locktype = "
                                        "'advisory' AND granted AND classid = 0 AND objid = ? "
                                        "AND pid = pg_catalog.pg_backend_pid()",
                                        where),
                       {&key}, where);
        if (q.step()) return {};
    }
    if (lock()) return {};
    // The other session may end between the failed lock() and this query, hence 'unknown'.
    const std::string who = holder();
    return "another qor3 (" + (who.empty() ? std::string("unknown") : who) +
           ") took the lock of the back office " + server() + " after this run's session lost it";
}

std::string ServerGuard::holder() {
    const Origin where = at("cannot read who locks the back office");
    const Params key{Value(kLockKey)};
    // Advisory locks are per database while pg_locks covers the whole server, so the current
    // database's oid narrows the search. A null client_addr means a Unix socket.
    StatementUse q(
        conn_->statement("SELECT a.pid, a.application_name, "
                         "COALESCE(host(a.client_addr), 'local socket') "
                         "FROM pg_catalog.pg_locks l JOIN pg_catalog.pg_stat_activity a "
                         "ON a.pid = l.pid WHERE l.locktype = 'advisory' AND l.granted "
                         "AND l.classid = 0 AND l.objid = ? AND l.database = (SELECT oid FROM "
                         "pg_catalog.pg_database WHERE datname = pg_catalog.current_database()) "
                         "AND l.pid <> pg_catalog.pg_backend_pid()",
                         where),
        {&key}, where);
    if (!q.step()) return {};
    return fmt::format("server process {} ({}, {})", q.columnInteger(0), q.column(1).toText(),
                       q.column(2).toText());
}

}  // namespace qor3::db::pg
