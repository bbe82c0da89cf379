/*
 * Sends prepared statements over one libpq connection in pipeline mode and matches each answer to
 * the statement it belongs to. PgStmt turns bound values into parameter texts by the field types
 * the server reported; run() and ahead() only queue the statement, while row() goes through
 * PgDb::read() and waits. Everything queued is listed in pending_ in sending order, and drain()
 * walks that list beside the answers, so no answer may be read elsewhere. Statements have to be
 * prepared before startPipeline().
 */
#include "bare_pg.h"

#include <libpq-fe.h>

#include <stdexcept>

namespace qor3::bench {

namespace {

using migrate::Cell;
using migrate::pg::FieldType;

[[noreturn]] void failPg(pg_conn* c, const std::string& what) {
    throw std::runtime_error(what + ": " + PQerrorMessage(c));
}

// Owns one PGresult and clears it on each way out, a throw included. Copying is off because two
// owners would clear it twice.
struct Result {
    PGresult* r;
    explicit Result(PGresult* x) : r(x) {}
    ~Result() { PQclear(r); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

// PQexec waits for its answer and is refused in pipeline mode, so this serves only the set-up.
void execPlain(pg_conn* c, const std::string& sql) {
    Result r(PQexec(c, sql.c_str()));
    const auto s = PQresultStatus(r.r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) failPg(c, sql);
}

}  // namespace

// Goes by the storage type of the value, not the column's declared type. The byte count is taken
// after the pointer, so it fits the form just fetched and keeps zero bytes inside the value.
Cell cellOf(sqlite3_value* field) {
    switch (sqlite3_value_type(field)) {
        case SQLITE_INTEGER:
            return Cell::whole(sqlite3_value_int64(field));
        case SQLITE_FLOAT:
            return Cell::number(sqlite3_value_double(field));
        case SQLITE_NULL:
            return Cell::null();
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_value_blob(field));
            return Cell::blob(std::string(p ? p : "", std::size_t(sqlite3_value_bytes(field))));
        }
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(field));
            return Cell::text(std::string(p ? p : "", std::size_t(sqlite3_value_bytes(field))));
        }
    }
}

values::Value valueOf(const Cell& c) {
    switch (c.kind) {
        case Cell::Kind::Null:
            return values::Value();
        case Cell::Kind::Integer:
            return values::Value(c.integer);
        case Cell::Kind::Real:
            return values::Value(c.real);
        case Cell::Kind::Text:
        case Cell::Kind::Blob:
            return values::Value(c.bytes);
    }
    return values::Value();
}

PgDb::PgDb(const std::string& conninfo) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) failPg(conn_, "connecting to the back office");
    // Doubles in their shortest exact form, bytea in hex: what the migration's reader takes.
    execPlain(conn_, "SET extra_float_digits = 1; SET bytea_output = 'hex'");
    types_ = {{20, FieldType::BigInt},  {23, FieldType::Integer}, {21, FieldType::SmallInt},
              {701, FieldType::Double}, {700, FieldType::Real},   {1700, FieldType::Numeric},
              {25, FieldType::Text},    {1043, FieldType::Text},  {17, FieldType::Bytea},
              {3802, FieldType::Json}};
    // The untyped domains, by their base type.
    Result r(PQexec(conn_, "SELECT oid FROM pg_type WHERE typtype = 'd' AND typbasetype = 3802"));
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK) failPg(conn_, "reading the domains");
    // A domain gets its oid when it is created, so it differs between databases and cannot stand
    // in the table above.
    for (int i = 0; i < PQntuples(r.r); ++i)
        types_[unsigned(std::stoul(PQgetvalue(r.r, i, 0)))] = FieldType::Json;
}

PgDb::~PgDb() { PQfinish(conn_); }

// Serves parameters and result fields alike. An oid outside the table throws instead of passing as
// text: a boolean field, oid 16, stops the run.
FieldType PgDb::typeOf(unsigned oid) const {
    const auto it = types_.find(oid);
    if (it == types_.end())
        throw std::runtime_error("a field of type " + std::to_string(oid) + " is not read here");
    return it->second;
}

// Gives the names f1, f2 and so on, unique within the connection. No parameter types are passed,
// so the server infers them and the describe step asks for them; `types` then also tells
// PgStmt::cell() how many parameters there are.
std::string PgDb::prepare(const std::string& sql, std::vector<FieldType>& types) {
    const std::string name = "f" + std::to_string(++prepared_);
    {
        Result r(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) failPg(conn_, "preparing " + sql);
    }
    Result d(PQdescribePrepared(conn_, name.c_str()));
    if (PQresultStatus(d.r) != PGRES_COMMAND_OK) failPg(conn_, "describing " + sql);
    types.clear();
    for (int i = 0; i < PQnparams(d.r); ++i) types.push_back(typeOf(PQparamtype(d.r, i)));
    return name;
}

void PgDb::startPipeline() {
    if (PQenterPipelineMode(conn_) != 1) failPg(conn_, "entering pipeline mode");
    pipeline_ = true;
}

// An empty optional becomes a null pointer, which libpq sends as SQL NULL. The entry in pending_
// is added only once libpq has accepted the statement, so the list holds just the answers owed.
void PgDb::send(const std::string& name, const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> p;
    for (const auto& x : params) p.push_back(x ? x->c_str() : nullptr);
    if (PQsendQueryPrepared(conn_, name.c_str(), int(p.size()), p.data(), nullptr, nullptr, 0) != 1)
        failPg(conn_, "sending " + name);
    pending_.push_back({name});
    ++statements_;
}

// Uses PQsendQueryParams, without parameters, because pipeline mode needs the extended query
// protocol; that takes one statement per call.
void PgDb::sendSql(const std::string& sql) {
    if (PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
        failPg(conn_, "sending " + sql);
    pending_.push_back({sql});
    ++statements_;
}

// Takes the answers of everything sent, up to the Sync: the last one's rows into `rows`
// (when asked), its command tag into `commitTag` (when asked). The first failure throws,
// after the rest has been read.
void PgDb::drain(pg_result** rows, std::string* commitTag) {
    if (PQpipelineSync(conn_) != 1) failPg(conn_, "sending a Sync");
    ++roundTrips_;
    std::string failure;
    for (std::size_t n = 0; n < pending_.size(); ++n) {
        PGresult* r = PQgetResult(conn_);
        const Pending& p = pending_[n];
        if (r == nullptr) failPg(conn_, "reading the answer to " + p.what);
        const auto s = PQresultStatus(r);
        const bool last = n + 1 == pending_.size();
        // After a failure the server skips the rest up to the Sync and answers it as aborted. With
        // three statements of which the second fails, the answers are good, error, aborted;
        // keeping the first failure names the cause. Reading on keeps later answers in step with
        // pending_.
        if (failure.empty() && s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
            failure = p.what + ": " +
                      (s == PGRES_PIPELINE_ABORTED ? std::string("aborted")
                                                   : std::string(PQresultErrorMessage(r)));
        if (last && commitTag) *commitTag = PQcmdStatus(r);
        // Each result finds one owner here: the statement that sent it ahead, the caller, or
        // PQclear. A read sent ahead that failed is handed null, so it still learns that its
        // answer has come.
        if (p.ahead)
            p.ahead->receive(s == PGRES_TUPLES_OK ? r : (PQclear(r), nullptr));
        else if (last && rows && s == PGRES_TUPLES_OK)
            *rows = r;
        else
            PQclear(r);
        PGresult* end = PQgetResult(conn_);  // the NULL after each query's answer
        if (end != nullptr) {
            PQclear(end);
            failPg(conn_, "an answer too many after " + p.what);
        }
    }
    pending_.clear();
    // The Sync has a result of its own, which no NULL follows, so it is read once.
    Result sync(PQgetResult(conn_));
    if (sync.r == nullptr || PQresultStatus(sync.r) != PGRES_PIPELINE_SYNC)
        failPg(conn_, "reading the Sync's answer");
    if (!failure.empty()) {
        if (rows && *rows) {
            PQclear(*rows);
            *rows = nullptr;
        }
        throw std::runtime_error(failure);
    }
}

// The caller owns the result. The query is the last one pending, which is how drain() knows its
// rows. A select that finds nothing still yields a result with zero rows; null means the statement
// was not one that returns rows.
pg_result* PgDb::read(const std::string& name,
                      const std::vector<std::optional<std::string>>& params) {
    send(name, params);
    pg_result* rows = nullptr;
    drain(&rows, nullptr);
    if (rows == nullptr) throw std::runtime_error(name + " returned no rows");
    return rows;
}

// Only the pointer is kept, so `to` has to outlive the next round trip.
void PgDb::sendAhead(const std::string& name, const std::vector<std::optional<std::string>>& params,
                     PgStmt* to) {
    send(name, params);
    pending_.back().ahead = to;
}

void PgDb::commit() {
    sendSql("COMMIT");
    std::string tag;
    drain(nullptr, &tag);
    // A transaction that failed in an earlier round trip answers COMMIT with a success status, so
    // drain() would not throw; only the tag tells.
    if (tag != "COMMIT") throw std::runtime_error("COMMIT answered " + tag);
}

void PgDb::rollback() {
    try {
        sendSql("ROLLBACK");
        drain(nullptr, nullptr);
    } catch (const std::exception&) {
        // The failure that led here is the one reported.
    }
}

PgStmt::PgStmt(PgDb& db, const char* sql) : db_(db), sql_(sql) {
    name_ = db_.prepare(sql_, types_);
}

PgStmt::~PgStmt() {
    done();
    if (aheadRows_ != nullptr) PQclear(aheadRows_);
}

void PgStmt::ahead() {
    if (waiting_) db_.sync();  // the answer of the one before comes first
    // Drops the rows the sync may just have delivered. Were two answers outstanding, the first
    // would clear waiting_ and row() could take old rows for the new parameters.
    forget();
    aheadParams_ = params_;
    db_.sendAhead(name_, params_, this);
    ahead_ = waiting_ = true;
}

// Leaves waiting_ alone: an answer still under way arrives through receive() and is kept until the
// next clearing, but row() ignores it while ahead_ is false.
void PgStmt::forget() {
    if (aheadRows_ != nullptr) PQclear(aheadRows_);
    aheadRows_ = nullptr;
    ahead_ = false;
}

void PgStmt::receive(pg_result* rows) {
    if (aheadRows_ != nullptr) PQclear(aheadRows_);
    aheadRows_ = rows;
    waiting_ = false;
}

// Does not touch what was sent ahead, so binding the same parameters again can still claim those
// rows.
PgStmt& PgStmt::use() {
    done();
    params_.clear();
    return *this;
}

// The next free position picks the field type: with two parameters bound, n is 2 and a refusal is
// reported as parameter 3.
PgStmt& PgStmt::cell(const Cell& c) {
    const std::size_t n = params_.size();
    if (n >= types_.size()) throw std::runtime_error("a parameter too many for " + sql_);
    const FieldType t = types_[n];
    try {
        params_.push_back(migrate::pg::inputText(migrate::pg::stored(c, {t, -1}), t));
    } catch (const migrate::pg::Refusal& r) {
        throw std::runtime_error("parameter " + std::to_string(n + 1) + " of " + sql_ + ": " +
                                 migrate::describe(c) + ": " + r.what());
    }
    return *this;
}

PgStmt& PgStmt::copy(sqlite3_value* field) { return cell(cellOf(field)); }

PgStmt& PgStmt::value(const values::Value& x) {
    switch (x.kind()) {
        case values::Value::Kind::Null:
            return cell(Cell::null());
        case values::Value::Kind::Integer:
            return cell(Cell::whole(x.integer()));
        case values::Value::Kind::Real:
            return cell(Cell::number(x.real()));
        case values::Value::Kind::Text:
            return cell(Cell::text(x.text()));
    }
    return *this;
}

bool PgStmt::row() {
    if (rows_ == nullptr) {
        if (ahead_ && aheadParams_ == params_) {
            if (waiting_) db_.sync();
            rows_ = aheadRows_;
            aheadRows_ = nullptr;
            if (rows_ == nullptr) throw std::runtime_error(sql_ + " sent ahead returned no rows");
        } else {
            rows_ = db_.read(name_, params_);
        }
        // Comes after the read because that round trip may itself deliver rows sent ahead for
        // other parameters, which are dropped here.
        forget();
        row_ = -1;
    }
    // Starts from -1, so two rows give true, true, false, and an empty result gives false at once.
    return ++row_ < PQntuples(rows_);
}

void PgStmt::run() { db_.send(name_, params_); }

void PgStmt::done() {
    if (rows_ != nullptr) PQclear(rows_);
    rows_ = nullptr;
}

bool PgStmt::isNull(int c) const { return PQgetisnull(rows_, row_, c) == 1; }

// Null throws here too, since val() returns it with a kind of its own.
std::int64_t PgStmt::i(int c) const {
    const values::Value x = val(c);
    if (x.kind() != values::Value::Kind::Integer)
        throw std::runtime_error("field " + std::to_string(c) + " of " + sql_ +
                                 " is not a whole number");
    return x.integer();
}

values::Value PgStmt::val(int c) const {
    if (isNull(c)) return values::Value();
    const FieldType t = db_.typeOf(PQftype(rows_, c));
    return valueOf(migrate::pg::fromOutput(
        std::string_view(PQgetvalue(rows_, row_, c), std::size_t(PQgetlength(rows_, row_, c))), t));
}

}  // namespace qor3::bench
