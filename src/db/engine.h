#pragma once
// The engine behind a database session: what db::Session asks of a database engine. An engine
// opens connections; a connection prepares statements, opens record sources, runs
// transactions (an outermost one with savepoints inside it) and knows its tables. The SQLite
// engine (db/sqlite/) is the one at hand; only this folder knows which engine runs.
//
// SQL texts reach an engine as the stages write them: '?' placeholders, bound in order (an
// engine may rewrite them to its own form), and the layer's words for what engines spell
// differently (see Session), already spelt by the engine's spell().

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/access.h"
#include "db/origin.h"
#include "db/recordset.h"

namespace qor3::db {

// One column of a table as the engine declares it.
struct Column {
    std::string name;          // as declared
    std::string declaredType;  // as declared, e.g. "TEXT", "INTEGER", "REAL"
    bool numeric = false;      // the engine takes only texts that spell numbers
    int primaryKey = 0;        // position in the primary key, 0 when not part of it
};

// The fields of one row as an engine hands them out. The texts share one buffer instead of
// a string each, so that reading a wide row costs no allocation per field; a field becomes
// a Value when it is asked for.
class RowValues {
  public:
    explicit RowValues(std::size_t fields = 0) : cells_(fields) {}
    std::size_t size() const { return cells_.size(); }
    Value get(std::size_t i) const;
    void set(std::size_t i, const Value& v);

    // Filling a row read from the engine: clearTexts() first, then each field.
    void clearTexts() { texts_.clear(); }
    void setNull(std::size_t i) { cells_[i].kind = Value::Kind::Null; }
    void setInteger(std::size_t i, std::int64_t v) {
        cells_[i].kind = Value::Kind::Integer;
        cells_[i].integer = v;
    }
    void setReal(std::size_t i, double v) {
        cells_[i].kind = Value::Kind::Real;
        cells_[i].real = v;
    }
    void setText(std::size_t i, const char* p, std::size_t n);

  private:
    struct Cell {
        Value::Kind kind = Value::Kind::Null;
        std::int64_t integer = 0;
        double real = 0;
        std::size_t offset = 0, length = 0;  // of a text in texts_
    };
    std::vector<Cell> cells_;
    std::string texts_;
};

// The row key of a row whose insert was sent without waiting for its answer
// (EngineStatement::runKeyLater).
class PendingRowKey {
  public:
    virtual ~PendingRowKey() = default;
    // The key, waiting for the insert's answer when it has not come: that wait raises, as
    // any operation that waits, the failure of the first statement sent before it that
    // failed. None when the insert failed (its failure was raised by the operation that
    // found it): no row was added.
    virtual std::optional<std::int64_t> get(const Origin& where) = 0;
};

// The first field of the first row of a query sent without waiting for its answer
// (EngineStatement::runValueLater).
class PendingValue {
  public:
    virtual ~PendingValue() = default;
    // The field (nullopt when the query yielded no row), waiting for the answer when it has not
    // come: that wait raises, as any operation that waits, the failure of the first statement
    // sent before it that failed. Raises when the answer never came (the query's own failure,
    // or one before it, was raised by the operation that found it).
    virtual std::optional<Value> get(const Origin& where) = 0;
};

// One prepared statement. Texts are bound and read with their byte length, so they may hold
// NUL characters.
class EngineStatement {
  public:
    virtual ~EngineStatement() = default;

    virtual int parameterCount() const = 0;
    virtual int columnCount() const = 0;
    virtual std::string columnName(int i) const = 0;
    // Changes when the engine prepared the statement again (after a change of schema): its
    // columns are those of its latest preparation.
    virtual int columnsVersion() const = 0;

    // Binds without copying a text: the value must stay alive and unchanged until the
    // statement is reset (StatementUse keeps its parameters so).
    virtual void bindBorrowed(int index, const Value& v, const Origin& where) = 0;
    // True on a row, false when done; raises on an error.
    virtual bool step(const Origin& where) = 0;
    virtual Value column(int i) const = 0;
    virtual std::int64_t columnInteger(int i) const = 0;
    // Columns first, first + 1, ... into the fields of `row` (as many as it has), each as
    // column() reads it.
    virtual void readRow(int first, RowValues& row) const = 0;
    virtual void reset() = 0;
    // For a caller that takes nothing of the statement's answer but that it wrote `rows` rows
    // (-1: any number), instead of step(): an engine may run a statement that yields no rows,
    // inside a transaction, by sending it without waiting. Then its failure (a different
    // number of rows among them) is raised by the connection's next operation that waits for
    // the engine, before that operation's own, and at the latest by the commit or rollback of
    // the transaction level it ran in; changes(), lastRowKey() and every read come after it,
    // and totalChanges() counts it (by `rows` when it is known, then without waiting). False when
    // the engine did not run it (the caller steps it).
    virtual bool runUnanswered(std::int64_t rows, const Origin& where) {
        (void)rows;
        (void)where;
        return false;
    }
    // For an INSERT that yields the new row's row key as its one column, instead of step():
    // an engine may send it inside a transaction without waiting, as runUnanswered() does,
    // and give the key when it is asked for. Null when the engine did not run it (the caller
    // steps it).
    virtual std::shared_ptr<PendingRowKey> runKeyLater(const Origin& where) {
        (void)where;
        return nullptr;
    }
    // For a query whose caller takes only the first field of its first row, instead of
    // step(): an engine may send it inside a transaction without waiting, as runUnanswered()
    // does, and give the field when it is asked for. It reads what the statements sent before
    // it wrote, and nothing sent after it. Null when the engine did not run it (the caller
    // steps it).
    virtual std::shared_ptr<PendingValue> runValueLater(const Origin& where) {
        (void)where;
        return nullptr;
    }
};

// One use of a prepared statement: binds the parameters in order (checking that their
// number is the one the statement takes) and resets it when the use ends, so no statement
// stays open on the file between operations. Texts are bound without a copy, so the
// parameters must outlive the use. `S`: the statement's type (an engine's own, so that its
// calls need not go through the interface).
template <class S>
class BasicStatementUse {
  public:
    BasicStatementUse(S& s, std::initializer_list<const Params*> params, const Origin& where)
        : s_(s), where_(where) {
        std::size_t given = 0;
        for (const Params* p : params) given += p->size();
        if (given != static_cast<std::size_t>(s.parameterCount()))
            raiseParameterCount(where, given, s.parameterCount());
        int index = 1;
        for (const Params* p : params)
            for (const Value& v : *p) s.bindBorrowed(index++, v, where);
    }
    ~BasicStatementUse() { s_.reset(); }
    BasicStatementUse(const BasicStatementUse&) = delete;
    BasicStatementUse& operator=(const BasicStatementUse&) = delete;

    bool step() { return s_.step(where_); }
    Value column(int i) const { return s_.column(i); }
    std::int64_t columnInteger(int i) const { return s_.columnInteger(i); }
    void readRow(int first, RowValues& row) const { s_.readRow(first, row); }
    bool runUnanswered(std::int64_t rows) { return s_.runUnanswered(rows, where_); }
    std::shared_ptr<PendingRowKey> runKeyLater() { return s_.runKeyLater(where_); }
    std::shared_ptr<PendingValue> runValueLater() { return s_.runValueLater(where_); }
    void finish() {
        while (step()) {
        }
    }

  private:
    S& s_;
    Origin where_;
};
using StatementUse = BasicStatementUse<EngineStatement>;

// "N parameters given where the statement takes M".
[[noreturn]] void raiseParameterCount(const Origin& where, std::size_t given, int takes);

// How the outermost transaction of a connection takes the database's write lock.
enum class WriteLock {
    // At the first write: a transaction that only reads never blocks a writer (a register's
    // database, whose software must always be able to write between our short transactions).
    AtFirstWrite,
    // At its start, waiting up to the busy timeout for a writer of another process (on every
    // attached database), so that a transaction that reads before it writes is not refused
    // at its first write (the back office).
    AtBegin,
};

struct ConnectionOptions {
    int busyMs = 5000;  // how long a database held by another writer is waited for
    Access access = Access::ReadWrite;
    WriteLock writeLock = WriteLock::AtFirstWrite;
};

// One open database (for the back office the main one with the sales and loyalty ones
// attached). A connection serves one thread.
class EngineConnection {
  public:
    virtual ~EngineConnection() = default;

    virtual void setBusyTimeout(int ms) = 0;

    // Attaches another existing database under `schema` (checked like the main one, opened
    // with the same access); a record source names its tables as "<schema>.<table>" or bare.
    virtual void attach(const std::filesystem::path& hostFile, const std::string& schema,
                        const Origin& where) = 0;
    virtual bool hasSchema(const std::string& schema) const = 0;

    // The prepared statement of an SQL text, prepared once per text and kept.
    virtual EngineStatement& statement(std::string_view sql, const Origin& where) = 0;
    // Runs a script of statements without parameters (it may change tables).
    virtual void exec(std::string_view script, const Origin& where) = 0;

    // Record sources (each stands on its first record, or at end when there is none): a
    // read-only select, and the rows of one table that `criterion` selects, in `order`.
    // `self` is this connection: the record source keeps it open.
    virtual std::unique_ptr<Recordset::Impl> openQuery(std::shared_ptr<EngineConnection> self,
                                                       std::string file, std::string source,
                                                       Params params) = 0;
    virtual std::unique_ptr<Recordset::Impl> openTable(std::shared_ptr<EngineConnection> self,
                                                       std::string file, std::string source,
                                                       std::string table, std::string criterion,
                                                       std::string order, Params params) = 0;

    // The catalogue: the columns of a table in declaration order; none when there is no
    // such table.
    virtual std::vector<Column> columns(const std::string& table, const Origin& where) = 0;
    // Fails as assigning each value to its field of `table` through a record source would.
    using Assignment = std::pair<std::string_view, const Value*>;
    virtual void checkAssignable(std::string_view table,
                                 std::initializer_list<Assignment> assignments,
                                 const Origin& where) = 0;

    // Transactions: the outermost as the connection's WriteLock says, the nested ones as
    // savepoints (an inner one rolled back undoes only its own work). commit() returns only
    // when the outermost commit is known written; otherwise it raises, and the transaction
    // is over: rolled back (of the kind of the failure), or of kind CommitUnknown when the
    // engine cannot tell whether it was written. Either way nothing may count as written
    // until a read finds it. begin() fails as locked when the outermost transaction cannot
    // take the write lock within the busy timeout.
    virtual void begin(const Origin& where) = 0;
    virtual void commit(const Origin& where) = 0;
    virtual void rollback(const Origin& where) = 0;
    virtual bool inTransaction() const = 0;

    // Rows written by the last completed statement, and by every statement (triggers' writes
    // included) since the connection was opened.
    virtual std::int64_t changes() const = 0;
    virtual std::int64_t totalChanges() const = 0;
    // The row key of the row the last insert added: the engine's own identity of a row, the
    // one Recordset::rowKey() gives and the word {rowkey} names.
    virtual std::int64_t lastRowKey() const = 0;
};

class Engine {
  public:
    virtual ~Engine() = default;

    // Opens an existing database (never creates one) after checking that it is one of this
    // engine's.
    virtual std::shared_ptr<EngineConnection> open(const std::filesystem::path& hostFile,
                                                   const Origin& where,
                                                   const ConnectionOptions& options) = 0;
    // Creates a new database from a DDL script; fails when it exists.
    virtual void create(const std::filesystem::path& hostFile, std::string_view ddl) = 0;

    // The engine's spelling of one of the layer's words in SQL texts: `word` without its
    // braces, `argument` the text inside its parentheses ("" when it has none). "" for a
    // word the layer does not know.
    virtual std::string spell(std::string_view word, std::string_view argument) const = 0;
};

// The SQLite engine. `vfs`: the name of a registered SQLite VFS that every file is opened
// through; empty: the process's default.
std::shared_ptr<Engine> sqliteEngine(std::string vfs = {});

}  // namespace qor3::db
