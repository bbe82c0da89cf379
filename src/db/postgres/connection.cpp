#include "db/postgres/connection.h"

#include <fmt/format.h>

#include <cstring>

#include "db/postgres/sqlstate.h"

namespace qor3::db::pg {
namespace {

// libpq's messages end in a newline and may run over several lines: one line for the log.
std::string oneLine(const char* message) {
    std::string out;
    for (const char* p = message != nullptr ? message : ""; *p != '\0'; ++p) {
        const char c = (*p == '\n' || *p == '\t' || *p == '\r') ? ' ' : *p;
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string describeServer(PGconn* conn) {
    const char* db = PQdb(conn);
    const char* host = PQhost(conn);
    const char* port = PQport(conn);
    return fmt::format("{} on {}:{}", db != nullptr ? db : "?", host != nullptr ? host : "?",
                       port != nullptr ? port : "?");
}

bool startsWith(const char* s, const char* prefix) {
    return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The rows a command tag says were written ("INSERT 0 3", "UPDATE 2"); 0 for the rest.
std::int64_t rowsWritten(PGresult* r) {
    const char* tag = PQcmdStatus(r);
    if (!startsWith(tag, "INSERT") && !startsWith(tag, "UPDATE") && !startsWith(tag, "DELETE") &&
        !startsWith(tag, "MERGE"))
        return 0;
    return std::strtoll(PQcmdTuples(r), nullptr, 10);
}

}  // namespace

Connection::Connection(std::string conninfo, const Origin& where) {
    // Later entries win over earlier ones: the connection string's own timeout over ours,
    // our text encoding over the string's.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding",
                          nullptr};
    const char* vals[] = {"10", "qor3", conninfo.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keys, vals, 1);
    if (conn_ == nullptr) raise(where, ErrorKind::Io, "cannot connect: out of memory");
    server_ = describeServer(conn_);
    if (lostNow()) {
        std::string why = oneLine(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        raise(where, ErrorKind::Io, fmt::format("cannot connect to {}: {}", server_, why));
    }
    try {
        configureSession(where);
    } catch (...) {
        PQfinish(conn_);
        throw;
    }
}

Connection::~Connection() { PQfinish(conn_); }

void Connection::configureSession(const Origin& where) {
    // Real numbers in full (the shortest text that reads back as the same double), bytea in
    // hex, backslashes in literals as plain characters: what the layer's texts expect
    // whatever the server's defaults. The back office's schemas in the order of SQLite's
    // attached files, so that a bare table name finds the same table (then public).
    simple(fmt::format("SET extra_float_digits = 3; SET bytea_output = 'hex'; "
                       "SET standard_conforming_strings = on; "
                       "SET search_path = main, vendite, fidel, public; SET lock_timeout = {}",
                       lockTimeoutMs_),
           where);
    if (readOnly_) simple("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", where);
}

void Connection::setReadOnly(const Origin& where) {
    if (depth_ > 0) raise(where, "a session is made read-only outside a transaction only");
    ready(where);
    simple("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", where);
    readOnly_ = true;
}

void Connection::setLockTimeout(int ms, const Origin& where) {
    if (depth_ > 0) raise(where, "the lock timeout is set outside a transaction only");
    if (ms < 0) raise(where, fmt::format("a lock timeout of {} ms", ms));
    ready(where);
    simple(fmt::format("SET lock_timeout = {}", ms), where);
    lockTimeoutMs_ = ms;
}

Statement& Connection::statement(std::string_view sql, const Origin& where) {
    if (auto it = statements_.find(sql); it != statements_.end()) return *it->second;
    ready(where);
    auto s = std::unique_ptr<Statement>(
        new Statement(*this, sql, fmt::format("qor3_{}", ++statementsMade_), where));
    Statement& out = *s;
    statements_.emplace(std::string(sql), std::move(s));
    return out;
}

void Connection::exec(std::string_view script, const Origin& where) {
    ready(where);
    check(PQexec(conn_, std::string(script).c_str()), where);
    checkTransactionState(where);
}

void Connection::ready(const Origin& where) {
    if (transactionGone()) raise(where, goneKind_, gone_ + ": it must be rolled back");
    if (lostNow()) {
        PQreset(conn_);
        if (lostNow())
            raise(where, ErrorKind::Io,
                  fmt::format("cannot connect to {}: {}", server_, oneLine(PQerrorMessage(conn_))));
        ++generation_;
        configureSession(where);
    }
    if (depth_ > 0 && PQtransactionStatus(conn_) == PQTRANS_INERROR)
        raise(where,
              "the transaction was aborted by a statement that failed: nothing more runs in it "
              "until it is rolled back");
}

bool Connection::transactionGone() {
    if (depth_ > 0 && gone_.empty() && lostNow())
        markGone(ErrorKind::Io, fmt::format("the connection to {} was lost, and the transaction "
                                            "with it",
                                            server_));
    return !gone_.empty();
}

void Connection::markGone(ErrorKind kind, std::string why) {
    goneKind_ = kind;
    gone_ = std::move(why);
}

Result Connection::check(PGresult* r, const Origin& where) {
    Result result(r);
    const ExecStatusType status = r != nullptr ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r, where);
    changes_ = rowsWritten(r);
    totalChanges_ += changes_;
    return result;
}

void Connection::fail(const PGresult* r, const Origin& where) {
    const char* code = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const bool lost = lostNow();
    transactionGone();
    const ErrorKind kind = lost ? ErrorKind::Io : kindOfSqlState(code != nullptr ? code : "");
    std::string detail = oneLine(primary != nullptr ? primary : PQerrorMessage(conn_));
    if (lost) detail += fmt::format(" (the connection to {} was lost)", server_);
    std::string reason = code != nullptr ? fmt::format("SQLSTATE {}", code) : std::string();
    Origin at = where;
    if (at.host.empty()) at.host = server_;
    raise(at, kind, std::move(detail), std::move(reason));
}

void Connection::checkTransactionState(const Origin& where) {
    const PGTransactionStatusType t = PQtransactionStatus(conn_);
    if (depth_ > 0 && t == PQTRANS_IDLE) {
        markGone(ErrorKind::Engine, "a statement ended the transaction it ran in");
        raise(where, gone_);
    }
    if (depth_ == 0 && (t == PQTRANS_INTRANS || t == PQTRANS_INERROR)) {
        Result(PQexec(conn_, "ROLLBACK"));
        raise(where, "the statement opened a transaction of its own: it was rolled back");
    }
}

Result Connection::simple(const std::string& sql, const Origin& where) {
    return check(PQexec(conn_, sql.c_str()), where);
}

Result Connection::execute(Statement& s, const Origin& where) {
    ready(where);
    if (s.generation_ != generation_) s.prepare(where);
    const std::size_t n = s.parameterTypes_.size();
    std::vector<const char*> values(n);
    std::vector<int> lengths(n), formats(n);
    s.sent_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Value v = i < s.bound_.size() ? s.bound_[i] : Value();
        try {
            encodeParameter(v, s.parameterTypes_[i], s.sent_[i]);
        } catch (const values::ValueError& e) {
            raise(where, ErrorKind::RefusedValue, fmt::format("parameter {}: {}", i + 1, e.what()));
        }
        const Parameter& p = s.sent_[i];
        values[i] = p.null ? nullptr : p.bytes.data();
        lengths[i] = static_cast<int>(p.bytes.size());
        formats[i] = p.binary ? 1 : 0;
    }
    Result r = check(PQexecPrepared(conn_, s.name_.c_str(), static_cast<int>(n), values.data(),
                                    lengths.data(), formats.data(), 0),
                     where);
    checkTransactionState(where);
    return r;
}

Oid Connection::baseType(Oid type, const Origin& where) {
    switch (type) {
        case oid::Bool:
        case oid::Bytea:
        case oid::Name:
        case oid::Int8:
        case oid::Int2:
        case oid::Int4:
        case oid::Text:
        case oid::Float4:
        case oid::Float8:
        case oid::Bpchar:
        case oid::Varchar:
        case oid::Numeric:
            return type;
        default:
            break;
    }
    if (auto it = baseTypes_.find(type); it != baseTypes_.end()) return it->second;
    Oid base = type;
    for (int level = 0; level < 16; ++level) {  // a domain may be made over a domain
        const std::string text = std::to_string(base);
        const char* values[] = {text.c_str()};
        Result r = check(PQexecParams(conn_,
                                      "SELECT typbasetype FROM pg_catalog.pg_type "
                                      "WHERE oid = $1::oid AND typtype = 'd'",
                                      1, nullptr, values, nullptr, nullptr, 0),
                         where);
        if (PQntuples(r.get()) == 0) break;
        base = static_cast<Oid>(std::strtoul(PQgetvalue(r.get(), 0, 0), nullptr, 10));
    }
    baseTypes_.emplace(type, base);
    return base;
}

void Connection::begin(const Origin& where) {
    ready(where);
    if (depth_ == 0) {
        simple("BEGIN", where);
        if (PQtransactionStatus(conn_) != PQTRANS_INTRANS)
            raise(where, "the server did not open a transaction");
        depth_ = 1;
        savepoints_ = 0;
        return;
    }
    simple(fmt::format("SAVEPOINT s{}", depth_ + 1), where);
    ++depth_;
    ++savepoints_;
}

CommitOutcome Connection::commit(const Origin& where) {
    if (depth_ == 0) raise(where, "no transaction is open");
    if (depth_ > 1) {
        // A level that cannot stand is undone, as a rollback would, and its commit fails.
        if (transactionGone()) {
            const std::string why = gone_;
            rollback(where);
            raise(where, goneKind_, why);
        }
        if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
            rollback(where);
            raise(where, "a statement of the savepoint failed: its work was rolled back");
        }
        try {
            simple(fmt::format("RELEASE SAVEPOINT s{}", depth_), where);
        } catch (...) {
            closeLevel();
            throw;
        }
        closeLevel();
        return CommitOutcome::Committed;
    }
    if (transactionGone()) {
        // COMMIT was never sent on it: the server did not commit it.
        const std::string why = gone_;
        const ErrorKind kind = goneKind_;
        closeLevel();
        raise(where, kind, why + ": nothing of it was committed");
    }
    Result r(PQexec(conn_, "COMMIT"));
    closeLevel();
    const char* code = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    if (!r || lostNow() || (code != nullptr && kindOfSqlState(code) == ErrorKind::Io))
        return CommitOutcome::Unknown;
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(r.get(), where);
    if (std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
        raise(where, fmt::format("the server answered the commit with \"{}\": the transaction "
                                 "was aborted by a statement that failed, and nothing of it "
                                 "was written",
                                 PQcmdStatus(r.get())));
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
        raise(where, "the server still holds a transaction open after the commit");
    return CommitOutcome::Committed;
}

void Connection::rollback(const Origin& where) {
    if (depth_ == 0) raise(where, "no transaction is open");
    if (transactionGone()) {  // nothing of it is left on the server
        closeLevel();
        return;
    }
    const std::string sql = depth_ == 1 ? std::string("ROLLBACK")
                                        : fmt::format(
                                              "ROLLBACK TO SAVEPOINT s{0}; RELEASE "
                                              "SAVEPOINT s{0}",
                                              depth_);
    try {
        simple(sql, where);
    } catch (...) {
        const bool gone = transactionGone();  // undone all the same
        closeLevel();
        if (!gone) throw;
        return;
    }
    closeLevel();
}

void Connection::closeLevel() {
    if (--depth_ == 0) gone_.clear();
}

}  // namespace qor3::db::pg
