#pragma once
// A connection to the back office's PostgreSQL database over libpq, with its prepared
// statements (one per SQL text) and its transaction depth.
//
// Transactions: the outermost is BEGIN ... COMMIT, the nested ones savepoints. On this
// server any failed statement aborts the whole transaction: from then on every statement
// is refused here (not sent) until the level that failed is rolled back; rolling back a
// savepoint lets its enclosing transaction go on. A COMMIT is checked by its answer: an
// aborted transaction's COMMIT answers "ROLLBACK" without an error, and is a failure here.
//
// Inside a transaction a statement whose caller takes nothing of its answer (a savepoint, a
// write run with sendUnanswered(), an insert whose row key is read later: sendForKey(), a query
// whose answer is read later: sendForValue()) is sent without waiting (libpq's pipeline mode),
// and its answer is taken with the next operation that waits for the server: a statement with rows,
// a prepare, changes(), the release, commit or rollback of a level. That operation raises the
// failure of the first such statement that failed, in its name, before its own; a release or commit
// therefore never succeeds over one. From the failure on, the transaction stands as after any
// failed statement.
//
// A lost connection (the server stopped, the session ended by the server) fails the
// operation as Io. Out of a transaction the next use connects again. Within one the
// transaction is gone with the session: every operation of it fails until it is rolled back
// to its outermost level, and then the next use connects again.
//
// The connection string goes to libpq as given (a service name, host and port; the password
// comes from libpq's password file) and is never written anywhere: messages name the
// database and the server only (server()).

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/engine.h"
#include "db/postgres/statement.h"

namespace qor3::db::pg {

// How an outermost commit ended, when it did not fail.
enum class CommitOutcome {
    Committed,  // the server confirmed it
    // The connection was lost while the server had it: it may or may not have been written.
    // The caller reads what is stored before it takes anything as written.
    Unknown,
};

class Connection {
  public:
    // Connects (failing as Io when the server cannot be reached), with a 10 s connection
    // timeout unless `conninfo` names one, UTF-8 texts, and real numbers sent in full.
    Connection(std::string conninfo, const Origin& where);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // "DATABASE on HOST:PORT" (HOST a socket directory for a unix socket).
    const std::string& server() const { return server_; }
    bool connected() const { return PQstatus(conn_) == CONNECTION_OK; }

    // How long a row or table locked by another session is waited for before an operation
    // fails as Locked (default 5000 ms; 0 waits without end). Kept for the sessions made on
    // reconnection. Outside a transaction only (the server would undo it with one).
    void setLockTimeout(int ms, const Origin& where);

    // Makes every transaction of the session read-only (a write fails as ReadOnly), also on
    // the sessions made on reconnection. Outside a transaction only.
    void setReadOnly(const Origin& where);

    // The prepared statement of an SQL text, prepared once per text and kept.
    Statement& statement(std::string_view sql, const Origin& where);
    // Runs a script of statements without parameters.
    void exec(std::string_view script, const Origin& where);
    // Sends `s` (bound, yielding no rows) inside a transaction without waiting for its answer
    // (see above). `rows`: how many rows it must write (-1: any number); another number fails
    // it at its answer, and its transaction level with it, as a failure of the server would.
    // `counted`: the rows it writes when it succeeds, if known before its answer (-1: not
    // known; see totalChanges()).
    void sendUnanswered(Statement& s, std::int64_t rows, std::int64_t counted, const Origin& where);
    // Sends `s`, an INSERT that yields the new row's key as its one column, as
    // sendUnanswered() does: the key is taken with its answer and given when asked for.
    std::shared_ptr<PendingRowKey> sendForKey(Statement& s, const Origin& where);
    // Sends `s`, a query, as sendUnanswered() does: the first field of its first row is taken
    // with its answer and given when asked for.
    std::shared_ptr<PendingValue> sendForValue(Statement& s, const Origin& where);

    void begin(const Origin& where);
    // An inner level releases its savepoint (Committed). The outermost commits: a failure
    // the server reports (an aborted transaction's "ROLLBACK" among them) raises, and the
    // transaction is over, rolled back; a lost answer gives Unknown.
    [[nodiscard]] CommitOutcome commit(const Origin& where);
    // Undoes the innermost level. Never fails for a lost connection: its transaction is
    // gone on the server already.
    void rollback(const Origin& where);
    bool inTransaction() const { return depth_ > 0; }
    int depth() const { return depth_; }
    // Savepoints opened in the current outermost transaction. Each one that writes takes a
    // subtransaction that stays until the outermost commit; past 64 every statement of the
    // session slows down, so a batch commits well before that.
    int savepointsInTransaction() const { return savepoints_; }

    // Rows inserted, updated or deleted by the last statement (the statements sent
    // unanswered answered first), and by all since connected. The total counts a statement
    // sent unanswered whose rows are known before its answer (an update that must write one
    // row, an insert of one row, a savepoint: none) by that number without waiting for its
    // answer; should it fail, the next operation that waits raises its failure, and its
    // level is failed. Any other statement sent unanswered is answered first.
    std::int64_t changes();
    std::int64_t totalChanges();

  private:
    friend class Statement;
    // The key of an insert sent with sendForKey(), filled when its answer is taken.
    struct KeySlot {
        enum class State { Waiting, Known, Failed } state = State::Waiting;
        std::int64_t key = 0;
    };
    class LaterKey;
    std::optional<std::int64_t> keyOf(const KeySlot& slot, const Origin& where);
    // The first field of a query sent with sendForValue(), filled when its answer is taken.
    struct ValueSlot {
        enum class State { Waiting, Known, Failed } state = State::Waiting;
        bool row = false;  // the query yielded a row
        bool null = true;  // its first field is Null
        std::string text;  // else that field as the server sent it, of type `type`
        Oid type = 0;
    };
    class LaterValue;
    std::optional<Value> valueOf(const ValueSlot& slot, const Origin& where);
    void configureSession(const Origin& where);
    // Before each operation: connects again after a loss (outside a transaction), refuses
    // an operation of a lost or aborted transaction.
    void ready(const Origin& where);
    // The result of an operation, or raises its failure (marking the transaction lost when
    // the connection went with it). Counts the rows a write changed.
    Result check(PGresult* r, const Origin& where);
    [[noreturn]] void fail(const PGresult* r, const Origin& where);
    // After a statement that is not one of begin, commit and rollback: the server's
    // transaction state must still be the one of this depth.
    void checkTransactionState(const Origin& where);
    Result simple(const std::string& sql, const Origin& where);
    Result execute(Statement& s, const Origin& where);
    // The parameters of `s` in the server's forms (RefusedValue for one its type cannot take).
    void encodeParameters(Statement& s, const Origin& where);
    // Sends `s` as bound, inside a transaction, without waiting (sendUnanswered()).
    void sendPrepared(Statement& s, std::int64_t rows, std::int64_t counted,
                      std::shared_ptr<KeySlot> key, const Origin& where,
                      std::shared_ptr<ValueSlot> value = nullptr);
    // Sends without waiting, in pipeline mode: `s` as bound, or a statement without parameters.
    void send(Statement& s, std::int64_t rows, std::int64_t counted, const Origin& where,
              std::shared_ptr<KeySlot> key = nullptr, std::shared_ptr<ValueSlot> value = nullptr);
    void send(const std::string& sql, const Origin& where);
    // Takes the answers of everything sent since the last wait, up to a Sync, and leaves
    // pipeline mode; the last one's answer when `last`. Raises the first failure (a lost
    // connection as Io), in the name of the statement that failed.
    Result await(const Origin& where, bool last);
    void awaitSent(const Origin& where) {
        if (!unanswered_.empty()) await(where, false);
    }
    [[noreturn]] void lostInPipeline(const PGresult* r, const Origin& where);
    // await() for the release of a savepoint: on a failure the level is rolled back.
    void awaitAndUndo(const Origin& where);  // The type whose form a parameter of type `type`
                                             // takes: a domain's base type.
    Oid baseType(Oid type, const Origin& where);
    void closeLevel();
    bool lostNow() const { return broken_ || PQstatus(conn_) != CONNECTION_OK; }
    // Whether the open transaction cannot go on (then `gone_` says why), noting a
    // connection found lost.
    bool transactionGone();
    void markGone(ErrorKind kind, std::string why);

    PGconn* conn_ = nullptr;
    bool broken_ = false;  // the session cannot go on (a pipeline out of step): connect again
    std::string server_;
    long generation_ = 0;  // the session: counts connections made
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, std::unique_ptr<Statement>, TextHash, std::equal_to<>>
        statements_;
    long statementsMade_ = 0;  // names each prepared statement of a session once
    // The type a domain is made over, by the domain's type (a type not a domain: itself).
    std::unordered_map<Oid, Oid> baseTypes_;
    int lockTimeoutMs_ = 5000;
    bool readOnly_ = false;
    int depth_ = 0;
    int savepoints_ = 0;
    // Why the open transaction is gone on the server ("" while it is not): its connection
    // was lost, or a statement ended it. Only rollbacks are taken until depth 0.
    std::string gone_;
    ErrorKind goneKind_ = ErrorKind::Engine;
    // The statements sent and not yet answered, in order: each with the level it ran in and
    // the rows it must write (-1: any number), and where an insert's key goes.
    struct Unanswered {
        Origin where;
        int level;
        std::int64_t rows;
        std::int64_t counted;  // the rows it writes when it succeeds; -1: not known before
        std::shared_ptr<KeySlot> key;
        std::shared_ptr<ValueSlot> value = nullptr;
    };
    // Those of `sent` whose answers were not taken: their keys and values will never come.
    static void keysLost(const std::vector<Unanswered>& sent);
    std::vector<Unanswered> unanswered_;
    // The level from which the transaction is aborted by a statement that wrote other than
    // the rows it had to (the server knows nothing of it); 0 when none is.
    int failedLevel_ = 0;
    std::int64_t changes_ = 0, totalChanges_ = 0;
};

}  // namespace qor3::db::pg
