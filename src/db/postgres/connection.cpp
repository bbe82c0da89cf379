/*
 * Runs prepared statements and nested transactions over one libpq session. A statement is either
 * executed and answered at once, or sent in pipeline mode and noted in unanswered_, which await
 * later matches with the server's answers by position. Calls start with ready, which connects
 * again after a loss outside a transaction but refuses work inside one that is lost or aborted.
 * depth_ counts the open levels, the first a real transaction and the deeper ones savepoints;
 * failedLevel_ and gone_ tell why a level can no longer go on. generation_ rises with each
 * reconnection, so that statements prepared on an older session are prepared again before they
 * run.
 */
#include "db/postgres/connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "db/postgres/sqlstate.h"

namespace qor3::db::pg {
namespace {

// libpq's messages end in a newline and may run over several lines: one line for the log.
std::string oneLine(const char* message) {
    std::string out;
    for (const char* p = message != nullptr ? message : ""; *p != '\0'; ++p) {
        const char c = (*p == '\n' || *p == '\t' || *p == '\r') ? ' ' : *p;
        // Runs of blanks shrink to one and leading blanks are dropped: "ERROR:  a\n\tb\n" becomes
        // "ERROR: a b", once the loop below has cut the last blank.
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
    // PQcmdTuples gives a count for SELECT too, so without this test the rows read would be added
    // to the changes.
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
    // The 1 makes libpq expand the dbname entry as a whole connection string; with 0 it would be
    // taken for the name of a database.
    conn_ = PQconnectdbParams(keys, vals, 1);
    if (conn_ == nullptr) raise(where, ErrorKind::Io, "cannot connect: out of memory");
    server_ = describeServer(conn_);
    if (lostNow()) {
        // The message belongs to the connection, so it is copied before PQfinish frees it.
        std::string why = oneLine(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        raise(where, ErrorKind::Io, fmt::format("cannot connect to {}: {}", server_, why));
    }
    try {
        configureSession(where);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the session is closed here.
        PQfinish(conn_);
        throw;
    }
}

Connection::~Connection() { PQfinish(conn_); }

// These settings live in the server's session and go with it, so ready runs this again after a
// reset, with the lock timeout and read-only mode last accepted.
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

// The setting governs the transactions that start after it, not one already open, hence the
// refusal at any depth above 0.
void Connection::setReadOnly(const Origin& where) {
    if (depth_ > 0) raise(where, "a session is made read-only outside a transaction only");
    ready(where);
    simple("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", where);
    readOnly_ = true;
}

// A SET made inside a transaction is undone by its rollback, which would leave lockTimeoutMs_
// different from the server's value. 0 is accepted and turns the timeout off.
void Connection::setLockTimeout(int ms, const Origin& where) {
    if (depth_ > 0) raise(where, "the lock timeout is set outside a transaction only");
    if (ms < 0) raise(where, fmt::format("a lock timeout of {} ms", ms));
    ready(where);
    simple(fmt::format("SET lock_timeout = {}", ms), where);
    lockTimeoutMs_ = ms;
}

// Statements are kept by their exact SQL text, and the pointer in the map keeps the returned
// reference valid as others are added. One found here may come from an older session: execute and
// sendPrepared compare its generation before using it.
Statement& Connection::statement(std::string_view sql, const Origin& where) {
    if (auto it = statements_.find(sql); it != statements_.end()) return *it->second;
    ready(where);
    awaitSent(where);
    auto s = std::unique_ptr<Statement>(
        new Statement(*this, sql, fmt::format("qor3_{}", ++statementsMade_), where));
    Statement& out = *s;
    statements_.emplace(std::string(sql), std::move(s));
    return out;
}

void Connection::exec(std::string_view script, const Origin& where) {
    ready(where);
    awaitSent(where);
    // PQexec returns the result of the last command of a script, so changes_ counts that command's
    // rows alone.
    check(PQexec(conn_, std::string(script).c_str()), where);
    checkTransactionState(where);
}

void Connection::ready(const Origin& where) {
    // This comes before any reconnection: on a new session the rest of the transaction would run
    // without the part already lost.
    if (transactionGone()) raise(where, goneKind_, gone_ + ": it must be rolled back");
    if (lostNow()) {
        PQreset(conn_);
        broken_ = false;
        if (lostNow())
            raise(where, ErrorKind::Io,
                  fmt::format("cannot connect to {}: {}", server_, oneLine(PQerrorMessage(conn_))));
        // The new session knows none of the names prepared on the old one; the higher number marks
        // every existing statement as stale.
        ++generation_;
        configureSession(where);
    }
    // Two sources of failure: the server's own aborted state, and failedLevel_ for a wrong number
    // of rows, which the server took as a success.
    if (depth_ > 0 && (failedLevel_ > 0 || PQtransactionStatus(conn_) == PQTRANS_INERROR))
        raise(where,
              "the transaction was aborted by a statement that failed: nothing more runs in it "
              "until it is rolled back");
}

// Asking also records: the first call that sees the loss stores the reason, which then stays until
// closeLevel reaches depth 0. A non-empty gone_ is the mark itself, so markGone needs a non-empty
// text.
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
    // Ownership is taken before anything can raise, so the result is freed on the failing path
    // too. A null result counts as a fatal error.
    Result result(r);
    const ExecStatusType status = r != nullptr ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r, where);
    changes_ = rowsWritten(r);
    totalChanges_ += changes_;
    return result;
}

// Does not return: it ends in raise. A lost connection outranks the SQLSTATE and makes the kind
// Io. The result stays the caller's, and its texts are copied before the raise.
void Connection::fail(const PGresult* r, const Origin& where) {
    const char* code = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const bool lost = lostNow();
    transactionGone();
    const ErrorKind kind = lost ? ErrorKind::Io : kindOfSqlState(code != nullptr ? code : "");
    std::string detail = oneLine(primary != nullptr ? primary : PQerrorMessage(conn_));
    if (lost) detail += fmt::format(" (the connection to {} was lost)", server_);
    // rollback compares this text with "SQLSTATE 3B001", so the two must change together.
    std::string reason = code != nullptr ? fmt::format("SQLSTATE {}", code) : std::string();
    Origin at = where;
    if (at.host.empty()) at.host = server_;
    raise(at, kind, std::move(detail), std::move(reason));
}

void Connection::checkTransactionState(const Origin& where) {
    const PGTransactionStatusType t = PQtransactionStatus(conn_);
    // The server is idle while a level is open here, as after a COMMIT inside a script. Marking
    // the transaction gone makes ready refuse further work until the caller rolls back.
    if (depth_ > 0 && t == PQTRANS_IDLE) {
        markGone(ErrorKind::Engine, "a statement ended the transaction it ran in");
        raise(where, gone_);
    }
    if (depth_ == 0 && (t == PQTRANS_INTRANS || t == PQTRANS_INERROR)) {
        Result(PQexec(conn_, "ROLLBACK"));
        raise(where, "the statement opened a transaction of its own: it was rolled back");
    }
}

// Goes straight to PQexec, which libpq refuses in pipeline mode, so callers must have taken the
// waiting answers first.
Result Connection::simple(const std::string& sql, const Origin& where) {
    return check(PQexec(conn_, sql.c_str()), where);
}

void Connection::encodeParameters(Statement& s, const Origin& where) {
    const std::size_t n = s.parameterTypes_.size();
    s.values_.resize(n);
    s.lengths_.resize(n);
    s.formats_.resize(n);
    s.sent_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        try {
            // A parameter that was not bound is sent as null: with three parameters and two bound,
            // the third is null. Messages count from 1, as $1 does.
            encodeParameter(i < s.bound_.size() ? s.bound_[i] : Value(), s.parameterTypes_[i],
                            s.sent_[i]);
        } catch (const values::ValueError& e) {
            raise(where, ErrorKind::RefusedValue, fmt::format("parameter {}: {}", i + 1, e.what()));
        }
        const Parameter& p = s.sent_[i];
        // These pointers lead into s.sent_, which must stay unchanged until libpq has taken the
        // values; it is resized before the loop for that reason.
        s.values_[i] = p.null ? nullptr : p.bytes.data();
        s.lengths_[i] = static_cast<int>(p.bytes.size());
        s.formats_[i] = p.binary ? 1 : 0;
    }
}

Result Connection::execute(Statement& s, const Origin& where) {
    ready(where);
    if (s.generation_ != generation_) {
        awaitSent(where);
        s.prepare(where);
    }
    encodeParameters(s, where);
    if (!unanswered_.empty()) {  // sent with what waits for its answer
        // The first -1 accepts any number of rows, the second says the count is not known
        // beforehand. The statement is last in the queue, so await(where, true) returns its own
        // result.
        send(s, -1, -1, where);
        return await(where, true);
    }
    Result r = check(PQexecPrepared(conn_, s.name_.c_str(), static_cast<int>(s.values_.size()),
                                    s.values_.data(), s.lengths_.data(), s.formats_.data(), 0),
                     where);
    checkTransactionState(where);
    return r;
}

// A pending key that asks the connection for its insert's answer.
class Connection::LaterKey final : public PendingRowKey {
  public:
    LaterKey(Connection& c, std::shared_ptr<KeySlot> slot) : c_(c), slot_(std::move(slot)) {}
    std::optional<std::int64_t> get(const Origin& where) override {
        return c_.keyOf(*slot_, where);
    }

  private:
    // Not owned: the connection must outlive the calls to get.
    Connection& c_;
    // Shared with the entry in unanswered_, through which await fills it in.
    std::shared_ptr<KeySlot> slot_;
};

// The key is read from the first column of the answer, and taken when there is exactly one row and
// it is not null. The insert counts as one row in totalChanges while it waits.
std::shared_ptr<PendingRowKey> Connection::sendForKey(Statement& s, const Origin& where) {
    auto slot = std::make_shared<KeySlot>();
    sendPrepared(s, -1, 1, slot, where);
    return std::make_shared<LaterKey>(*this, std::move(slot));
}

// Asking for a key still waiting settles everything sent so far, so an earlier statement's failure
// can surface here. A key that did not come gives nullopt.
std::optional<std::int64_t> Connection::keyOf(const KeySlot& slot, const Origin& where) {
    if (slot.state == KeySlot::State::Waiting) awaitSent(where);
    if (slot.state == KeySlot::State::Known) return slot.key;
    return std::nullopt;
}

// A pending value that asks the connection for its query's answer.
class Connection::LaterValue final : public PendingValue {
  public:
    LaterValue(Connection& c, std::shared_ptr<ValueSlot> slot) : c_(c), slot_(std::move(slot)) {}
    std::optional<Value> get(const Origin& where) override { return c_.valueOf(*slot_, where); }

  private:
    Connection& c_;
    std::shared_ptr<ValueSlot> slot_;
};

std::shared_ptr<PendingValue> Connection::sendForValue(Statement& s, const Origin& where) {
    auto slot = std::make_shared<ValueSlot>();
    sendPrepared(s, -1, 0, nullptr, where, slot);  // a query writes no row
    return std::make_shared<LaterValue>(*this, std::move(slot));
}

// Three answers are kept apart: no row gives nullopt, a null field gives an empty Value, anything
// else is decoded now. Unlike keyOf, a lost answer raises.
std::optional<Value> Connection::valueOf(const ValueSlot& slot, const Origin& where) {
    if (slot.state == ValueSlot::State::Waiting) awaitSent(where);
    if (slot.state != ValueSlot::State::Known)
        raise(where, "the query's answer was lost with the failure of a statement sent with it");
    if (!slot.row) return std::nullopt;
    if (slot.null) return Value();
    return decodeField(slot.text, slot.type);
}

// Slots already Known keep their answer, even when a later statement of the same batch failed.
void Connection::keysLost(const std::vector<Unanswered>& sent) {
    for (const Unanswered& u : sent) {
        if (u.key && u.key->state == KeySlot::State::Waiting) u.key->state = KeySlot::State::Failed;
        if (u.value && u.value->state == ValueSlot::State::Waiting)
            u.value->state = ValueSlot::State::Failed;
    }
}

// `rows` is a number the statement must write, or negative for no demand; `counted` is what
// totalChanges may assume meanwhile. A demand serves as both: rows 1 gives counted 1, while -1 and
// -1 make totalChanges wait.
void Connection::sendUnanswered(Statement& s, std::int64_t rows, std::int64_t counted,
                                const Origin& where) {
    sendPrepared(s, rows, rows >= 0 ? rows : counted, nullptr, where);
}

void Connection::sendPrepared(Statement& s, std::int64_t rows, std::int64_t counted,
                              std::shared_ptr<KeySlot> key, const Origin& where,
                              std::shared_ptr<ValueSlot> value) {
    if (depth_ == 0) raise(where, "a statement is sent unanswered inside a transaction only");
    ready(where);
    if (s.generation_ != generation_) {
        awaitSent(where);
        s.prepare(where);
    }
    // Encoded before anything is queued, so a refused value raises without leaving an entry that
    // waits for an answer.
    encodeParameters(s, where);
    // Answered in time, so that neither side's buffers fill with what the other has not read.
    if (unanswered_.size() >= 256) await(where, false);
    send(s, rows, counted, where, std::move(key), std::move(value));
}

void Connection::send(Statement& s, std::int64_t rows, std::int64_t counted, const Origin& where,
                      std::shared_ptr<KeySlot> key, std::shared_ptr<ValueSlot> value) {
    if (PQpipelineStatus(conn_) == PQ_PIPELINE_OFF && PQenterPipelineMode(conn_) != 1)
        lostInPipeline(nullptr, where);
    // Noted before sending, so that lostInPipeline finds the slots and fails them if the send does
    // not go through. The order of entries must be the order of sending. depth_ is the level a
    // failure will abort.
    unanswered_.push_back(
        Unanswered{where, depth_, rows, counted, std::move(key), std::move(value)});
    if (PQsendQueryPrepared(conn_, s.name_.c_str(), static_cast<int>(s.values_.size()),
                            s.values_.data(), s.lengths_.data(), s.formats_.data(), 0) != 1)
        lostInPipeline(nullptr, where);
}

void Connection::send(const std::string& sql, const Origin& where) {
    if (PQpipelineStatus(conn_) == PQ_PIPELINE_OFF && PQenterPipelineMode(conn_) != 1)
        lostInPipeline(nullptr, where);
    unanswered_.push_back(Unanswered{where, depth_, -1, 0, nullptr});  // writes no row
    // The extended protocol used in a pipeline takes one command per message, so `sql` must not
    // hold several.
    if (PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
        lostInPipeline(nullptr, where);
}

// Reads every answer even after a failure, since the pipeline cannot be left with results unread.
// If the second of three statements fails, the answers are a success, an error and
// PGRES_PIPELINE_ABORTED; the error is raised with the second statement's own Origin, not the
// caller's.
Result Connection::await(const Origin& where, bool last) {
    const std::vector<Unanswered> sent = std::move(unanswered_);
    unanswered_.clear();
    struct Settle {  // whatever way this ends, a key not taken will not come
        const std::vector<Unanswered>& sent;
        ~Settle() { keysLost(sent); }
    } settle{sent};
    Result answer, failure;
    std::size_t failed = sent.size();  // the first statement that failed
    std::string wrongRows;
    bool broken = PQpipelineSync(conn_) != 1;
    for (std::size_t i = 0; i < sent.size() && !broken; ++i) {
        Result r(PQgetResult(conn_));
        if (!r) {
            broken = true;
            break;
        }
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            changes_ = rowsWritten(r.get());
            totalChanges_ += changes_;
            if (const auto& key = sent[i].key;
                key && PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0)) {
                key->key = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
                key->state = KeySlot::State::Known;
            }
            if (const auto& value = sent[i].value) {  // decoded when it is asked for
                // With no row the value is set null too, so no field of a missing row is asked
                // for. Text and type are copied because the result is freed at the end of this
                // round.
                value->row = PQntuples(r.get()) > 0 && PQnfields(r.get()) > 0;
                value->null = !value->row || PQgetisnull(r.get(), 0, 0);
                if (!value->null) {
                    value->text.assign(PQgetvalue(r.get(), 0, 0),
                                       static_cast<std::size_t>(PQgetlength(r.get(), 0, 0)));
                    value->type = PQftype(r.get(), 0);
                }
                value->state = ValueSlot::State::Known;
            }
            // Only the first failure counts. An update meant for 1 row that answers "UPDATE 0"
            // fails here, though the statements after it have run on the server; the rollback
            // undoes them.
            if (failed == sent.size() && sent[i].rows >= 0 && changes_ != sent[i].rows) {
                failed = i;
                wrongRows = fmt::format(
                    "{} rows written where {} {} to be: the record no "
                    "longer exists as it was read",
                    changes_, sent[i].rows, sent[i].rows == 1 ? "was" : "were");
            }
            if (last && i + 1 == sent.size()) answer = std::move(r);
        } else if (status != PGRES_PIPELINE_ABORTED && failed == sent.size()) {
            // An aborted entry is a consequence of an earlier failure, so it is not recorded as
            // the cause.
            failed = i;
            failure = std::move(r);
        }
        if (Result end(PQgetResult(conn_)); end) broken = true;  // each answer ends in a null
    }
    if (!broken) {
        // The sync has an answer of its own after those of the statements, and it must be read
        // before the pipeline can be left.
        Result sync(PQgetResult(conn_));
        broken = !sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC;
    }
    if (broken || lostNow() || PQexitPipelineMode(conn_) != 1)
        lostInPipeline(failure.get(), failed < sent.size() ? sent[failed].where : where);
    if (failed < sent.size()) {
        if (failure) fail(failure.get(), sent[failed].where);
        // A wrong number of rows aborts the transaction from its level, as a failure of the
        // server would (the server knows nothing of it).
        if (failedLevel_ == 0 || sent[failed].level < failedLevel_)
            failedLevel_ = sent[failed].level;
        raise(sent[failed].where, wrongRows);
    }
    checkTransactionState(where);
    return answer;
}

// Does not return. broken_ is set before fail is called, and the waiting entries are dropped so
// that no later call expects their answers.
void Connection::lostInPipeline(const PGresult* r, const Origin& where) {
    keysLost(unanswered_);
    unanswered_.clear();
    // What is left of the pipeline goes with the session: the next use connects again.
    broken_ = true;
    if (r != nullptr) fail(r, where);
    transactionGone();
    Origin at = where;
    if (at.host.empty()) at.host = server_;
    raise(at, ErrorKind::Io, fmt::format("the connection to {} was lost", server_));
}

std::int64_t Connection::changes() {
    awaitSent(Origin{"cannot count changes", {}, {}});
    return changes_;
}

std::int64_t Connection::totalChanges() {
    std::int64_t sent = 0;
    for (const Unanswered& u : unanswered_) {
        // A single unknown count forces the wait; otherwise the sum needs none: 10 rows so far and
        // waiting counts of 1, 0 and 3 give 14.
        if (u.counted < 0) {
            awaitSent(Origin{"cannot count changes", {}, {}});
            return totalChanges_;
        }
        sent += u.counted;
    }
    return totalChanges_ + sent;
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
    // For a domain over a domain over numeric, two rounds step down and a third finds no row and
    // stops. A type that is no domain stops in the first round and stands for itself.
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
    // Sent while depth_ is still the enclosing level, so a savepoint that cannot be made counts as
    // that level's failure. From depth 1 this makes s2, the name that commit and rollback build
    // from depth_ 2.
    send(fmt::format("SAVEPOINT s{}", depth_ + 1), where);  // answered with the next wait
    ++depth_;
    ++savepoints_;
}

// Commits the innermost level. Unknown is returned when the connection was lost and the outcome
// cannot be told; known failures raise.
CommitOutcome Connection::commit(const Origin& where) {
    if (depth_ == 0) raise(where, "no transaction is open");
    if (depth_ > 1) {
        // A level that cannot stand is undone, as a rollback would, and its commit fails.
        if (transactionGone()) {
            const std::string why = gone_;
            rollback(where);
            raise(where, goneKind_, why);
        }
        if (failedLevel_ > 0 || PQtransactionStatus(conn_) == PQTRANS_INERROR) {
            rollback(where);
            raise(where, "a statement of the savepoint failed: its work was rolled back");
        }
        const std::string release = fmt::format("RELEASE SAVEPOINT s{}", depth_);
        // The release travels with the statements sent before it, unless one of them must
        // write a number of rows: a wrong one must find the savepoint still there.
        if (std::any_of(unanswered_.begin(), unanswered_.end(),
                        [](const Unanswered& u) { return u.rows >= 0; }))
            awaitAndUndo(where);
        if (!unanswered_.empty()) {
            // If an earlier statement fails, the server skips the release, so the savepoint is
            // still there for awaitAndUndo to roll back to.
            send(release, where);
            awaitAndUndo(where);
            closeLevel();
            return CommitOutcome::Committed;
        }
        try {
            simple(release, where);
        } catch (...) {
            closeLevel();
            throw;
        }
        closeLevel();
        return CommitOutcome::Committed;
    }
    // The statements sent unanswered are answered first, so that none of them can fail after
    // the commit. A lost connection then is taken as one lost during the commit.
    if (!unanswered_.empty()) {
        try {
            await(where, false);
        } catch (const DbError&) {
            if (transactionGone()) {
                closeLevel();
                return CommitOutcome::Unknown;
            }
            rollback(where);
            throw;
        }
    }
    if (failedLevel_ > 0) {  // the server would commit it
        rollback(where);
        raise(where, "a statement of the transaction failed: nothing of it was written");
    }
    if (transactionGone()) {
        // COMMIT was never sent on it: the server did not commit it.
        const std::string why = gone_;
        // Copied before closeLevel, which empties gone_ on reaching depth 0.
        const ErrorKind kind = goneKind_;
        closeLevel();
        raise(where, kind, why + ": nothing of it was committed");
    }
    // Not run through simple: check would raise on a lost connection, which here has to become
    // Unknown.
    Result r(PQexec(conn_, "COMMIT"));
    closeLevel();
    const char* code = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    if (!r || lostNow() || (code != nullptr && kindOfSqlState(code) == ErrorKind::Io))
        return CommitOutcome::Unknown;
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(r.get(), where);
    // The server answers COMMIT on an aborted transaction with a success whose tag is "ROLLBACK",
    // so the status alone does not prove a commit.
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
    try {
        awaitSent(where);  // what fails there is undone now
    } catch (const DbError&) {
    }
    if (transactionGone()) {  // nothing of it is left on the server
        closeLevel();
        return;
    }
    // ROLLBACK TO leaves the savepoint itself in place, so it is released as well; otherwise the
    // next s2 would be stacked on the old one.
    const std::string sql = depth_ == 1 ? std::string("ROLLBACK")
                                        : fmt::format(
                                              "ROLLBACK TO SAVEPOINT s{0}; RELEASE "
                                              "SAVEPOINT s{0}",
                                              depth_);
    try {
        // ready is not called first, as it would refuse the aborted transaction that is to be
        // undone.
        simple(sql, where);
    } catch (const DbError& e) {
        // Asked before closeLevel, because at depth 0 a loss is no longer recorded and gone_ is
        // emptied.
        const bool gone = transactionGone();  // undone all the same
        // A savepoint sent after a statement that failed unanswered was never made: its level
        // is undone, and the enclosing one stays aborted.
        const bool neverMade = depth_ > 1 && e.reason() == "SQLSTATE 3B001";
        closeLevel();
        if (!gone && !neverMade) throw;
        return;
    }
    closeLevel();
}

// Errors of the rollback are dropped, so the caller gets the failure that led to it.
void Connection::awaitAndUndo(const Origin& where) {
    try {
        await(where, false);
    } catch (...) {
        try {
            rollback(where);
        } catch (...) {
        }
        throw;
    }
}

void Connection::closeLevel() {
    if (--depth_ == 0) gone_.clear();
    // With a failure at level 2, closing level 3 leaves depth_ 2 and the mark stays; closing level
    // 2 leaves depth_ 1, clears it, and the outer transaction can go on.
    if (depth_ < failedLevel_) failedLevel_ = 0;  // the level that failed is undone
}

}  // namespace qor3::db::pg
