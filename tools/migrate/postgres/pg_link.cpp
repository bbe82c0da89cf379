/*
 * Drives one libpq connection and turns a failed call into a MoveError that joins the caller's
 * description with the server's or libpq's reason on one line. Plain statements go through exec
 * and query. A COPY runs as copyStart, any number of copyData calls, then copyEnd or copyAbort; a
 * long result runs as streamStart, then streamNext until it returns false. These sequences share
 * the connection and leave it busy in between, so one has to be finished before the next begins.
 */
#include "pg_link.h"

#include <libpq-fe.h>

#include "db/postgres/server_guard.h"

namespace qor3::migrate::pg {

namespace {

// Lets unique_ptr free each result on every way out of a method, including the throws below.
struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// libpq's message on one line: its lines (ERROR, DETAIL, CONTEXT, ...) joined with "; ".
std::string oneLine(const char* message) {
    // Trailing newlines go first, or the joined message would end in "; ". For example "ERROR:
    // a\nDETAIL: b\n" becomes "ERROR: a; DETAIL: b".
    std::string s = message != nullptr ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    std::string out;
    for (const char c : s) out += c == '\n' ? std::string("; ") : std::string(1, c);
    return out.empty() ? "no answer from the server" : out;
}

// A connection string that does not parse or carries a secret: MoveError, without quoting it
// (the same rule as qor3's own --back-office).
void checkConninfo(const std::string& conninfo) {
    if (const std::string problem = db::pg::conninfoProblem(conninfo); !problem.empty())
        throw MoveError(problem);
}

}  // namespace

Link::Link(const std::string& conninfo) {
    // Checked before libpq sees the string, so a refused string never opens a connection.
    checkConninfo(conninfo);
    conn_ = PQconnectdb(conninfo.c_str());
    if (conn_ == nullptr) throw MoveError("cannot connect to the server: out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The reason is copied before PQfinish, which frees the buffer it lives in. The connection
        // is closed here because a constructor that throws does not run its destructor.
        const std::string why = oneLine(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        throw MoveError("cannot connect to the server: " + why);
    }
    // Texts in UTF-8, doubles in their shortest exact form, bytea in hex, and names resolved
    // only where the move's statements give them.
    exec(
        "SET client_encoding = 'UTF8'; SET extra_float_digits = 3; SET bytea_output = 'hex'; "
        "SET search_path = pg_catalog",
        "setting up the session");
}

Link::~Link() { PQfinish(conn_); }

std::string Link::where() const {
    const char* host = PQhost(conn_);
    const char* port = PQport(conn_);
    return std::string("database ") + PQdb(conn_) + " on " + (host ? host : "?") + ":" +
           (port ? port : "?");
}

// Takes the reason from the result when there is one, otherwise from the connection, as when a
// send failed and no result exists. The text is copied into the exception, so the caller's result
// may be freed while it unwinds.
void Link::fail(const std::string& what, pg_result* result) {
    const std::string why =
        oneLine(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    throw MoveError(what + ": " + why);
}

// Accepts only PGRES_COMMAND_OK, so a statement that returns rows fails here. PQexec may take
// several statements joined by semicolons, as the constructor does, and stops at the first that
// fails.
void Link::exec(const std::string& sql, const std::string& what) {
    Result r(PQexec(conn_, sql.c_str()));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(what, r.get());
}

std::vector<std::vector<OutputField>> Link::query(const std::string& sql,
                                                  const std::vector<std::string>& params,
                                                  const std::string& what) {
    std::vector<const char*> values;
    // These pointers borrow from params, which outlives the call. A parameter ends at its first
    // NUL byte and cannot be NULL.
    for (const auto& p : params) values.push_back(p.c_str());
    Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                          values.data(), nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) fail(what, r.get());
    std::vector<std::vector<OutputField>> rows(static_cast<std::size_t>(PQntuples(r.get())));
    // PQgetvalue gives an empty string for NULL too, so PQgetisnull has to tell the two apart.
    for (int i = 0; i < PQntuples(r.get()); ++i)
        for (int j = 0; j < PQnfields(r.get()); ++j)
            rows[std::size_t(i)].push_back(
                PQgetisnull(r.get(), i, j)
                    ? OutputField()
                    : OutputField(std::string(PQgetvalue(r.get(), i, j),
                                              std::size_t(PQgetlength(r.get(), i, j)))));
    return rows;
}

void Link::commit(bool& unknown) {
    unknown = false;
    Result r(PQexec(conn_, "COMMIT"));
    // The connection is tested before the result, because a lost connection also yields a failed
    // or null result, which would otherwise pass for a plain refusal with unknown still false.
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The server may have written the transaction before the answer was lost.
        unknown = true;
        fail("the connection was lost at COMMIT", r.get());
    }
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail("COMMIT", r.get());
    // An aborted transaction's COMMIT succeeds with the tag ROLLBACK.
    const std::string tag = PQcmdStatus(r.get());
    if (tag != "COMMIT") throw MoveError("the server answered COMMIT with " + tag);
}

// PGRES_COPY_IN means the server now waits for data, and the connection stays in that state until
// copyEnd or copyAbort.
void Link::copyStart(const std::string& sql, const std::string& what) {
    Result r(PQexec(conn_, sql.c_str()));
    if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN) fail(what, r.get());
}

// Success means only that libpq took the bytes; a row the server rejects may not show until
// copyEnd. The pieces need not end at row boundaries.
void Link::copyData(const std::string& data, const std::string& what) {
    if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1) fail(what, nullptr);
}

std::uint64_t Link::copyEnd(const std::string& what) {
    if (PQputCopyEnd(conn_, nullptr) != 1) fail(what, nullptr);
    Result r(PQgetResult(conn_));
    // Reading until null returns the connection to idle. It is done before the first result is
    // judged, so a failed COPY does not leave results pending either.
    while (Result more{PQgetResult(conn_)}) {
    }
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(what, r.get());
    return std::strtoull(PQcmdTuples(r.get()), nullptr, 10);
}

// Ignores the outcome and does not throw, so it can be called while another error is being
// handled.
void Link::copyAbort(const std::string& why) {
    PQputCopyEnd(conn_, why.c_str());
    while (Result r{PQgetResult(conn_)}) {
    }
}

void Link::streamStart(const std::string& sql, const std::string& what) {
    // Single-row mode has to be asked for right after the send and before the first PQgetResult;
    // otherwise libpq would gather the whole result in memory.
    if (PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1 ||
        PQsetSingleRowMode(conn_) != 1)
        fail(what, nullptr);
}

// Each row arrives as a result of its own with status PGRES_SINGLE_TUPLE. After the last one comes
// an empty PGRES_TUPLES_OK, which is drained so that the next statement can start. At the end, row
// keeps its former content.
bool Link::streamNext(std::vector<OutputField>& row, const std::string& what) {
    Result r(PQgetResult(conn_));
    if (!r) return false;
    const ExecStatusType status = PQresultStatus(r.get());
    if (status == PGRES_TUPLES_OK) {
        while (Result more{PQgetResult(conn_)}) {
        }
        return false;
    }
    // A query can fail after some rows were already handed out, so the rows are complete only once
    // false is returned.
    if (status != PGRES_SINGLE_TUPLE) {
        const std::string why = oneLine(PQresultErrorMessage(r.get()));
        while (Result more{PQgetResult(conn_)}) {
        }
        throw MoveError(what + ": " + why);
    }
    row.clear();
    for (int j = 0; j < PQnfields(r.get()); ++j)
        row.push_back(PQgetisnull(r.get(), 0, j)
                          ? OutputField()
                          : OutputField(std::string(PQgetvalue(r.get(), 0, j),
                                                    std::size_t(PQgetlength(r.get(), 0, j)))));
    return true;
}

}  // namespace qor3::migrate::pg
