#pragma once
// A prepared statement on the back office's PostgreSQL server.
//
// It is prepared when made (Connection::statement), with its '?' marks numbered for the
// server and no declared parameter types: the server gives each parameter the type of what
// it is compared with or assigned to, and each bound value is sent in that type's form (see
// value_codec.h). Executing it (the first step after a reset) runs it once and keeps the
// rows it yields; step() then walks them. After a reconnection it is prepared again on the
// new session before it runs.

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_error.h"
#include "db/engine.h"
#include "db/origin.h"
#include "db/postgres/value_codec.h"
#include "db/recordset.h"

namespace qor3::db::pg {

class Connection;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class Statement {
  public:
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const std::string& sql() const { return sql_; }  // as given, with '?' marks
    int parameterCount() const { return static_cast<int>(parameterTypes_.size()); }
    int columnCount() const { return static_cast<int>(columnNames_.size()); }
    std::string columnName(int i) const { return columnNames_.at(static_cast<std::size_t>(i)); }
    // The type the server gave parameter `index` (from 1).
    Oid parameterType(int index) const {
        return parameterTypes_.at(static_cast<std::size_t>(index - 1));
    }
    // The session it was last prepared on (its columns are that preparation's).
    long preparedOn() const { return generation_; }

    // Parameter `index` (from 1) for the next execution; kept across reset().
    void bind(int index, const Value& v, const Origin& where);
    // True on a row, false when done; the first step after a reset runs the statement and
    // raises (DbError) when it fails or a bound value cannot be sent for its parameter.
    bool step(const Origin& where);
    // Runs a statement that yields no rows, inside a transaction, without waiting for its
    // answer (Connection::sendUnanswered: `rows` the rows it must write, -1 any number), as
    // the first step after a reset would run it; false, and nothing done, outside a
    // transaction or for a statement with rows. `counted`: the rows it writes when it
    // succeeds, when that is known before its answer (-1: not known).
    bool runUnanswered(std::int64_t rows, std::int64_t counted, const Origin& where);
    // Runs an INSERT that yields the new row's key as its one column the same way
    // (Connection::sendForKey); null, and nothing done, outside a transaction or for a
    // statement of another number of columns.
    std::shared_ptr<PendingRowKey> runKeyLater(const Origin& where);
    // Runs a query the same way, for the first field of its first row
    // (Connection::sendForValue); null, and nothing done, outside a transaction or for a
    // statement without columns.
    std::shared_ptr<PendingValue> runValueLater(const Origin& where);
    // Field i of the current row, typed by the result column's type.
    Value column(int i) const;
    std::int64_t columnInteger(int i) const;
    // Rows inserted, updated or deleted by the last execution.
    std::int64_t changes() const { return changes_; }
    // Ends the execution (its rows are let go); the bound values stay.
    void reset();

  private:
    friend class Connection;
    Statement(Connection& c, std::string_view sql, std::string name, const Origin& where);
    void prepare(const Origin& where);  // on the connection's current session

    Connection& c_;
    std::string sql_, numbered_, name_;
    long generation_ = -1;  // the session it is prepared on
    std::vector<Oid> parameterTypes_;
    std::vector<std::string> columnNames_;
    std::vector<Value> bound_;
    std::vector<Parameter> sent_;
    // sent_ as libpq takes it: each value's bytes (null for Null), length and format.
    std::vector<const char*> values_;
    std::vector<int> lengths_, formats_;
    Result result_;
    bool executed_ = false;
    int row_ = -1;
    std::int64_t changes_ = 0;
};

// One use of a statement: binds the parameters in order (checking their number) and resets
// the statement when the use ends.
class StatementUse {
  public:
    StatementUse(Statement& s, std::initializer_list<const Params*> params, const Origin& where);
    ~StatementUse() { s_.reset(); }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    bool step() { return s_.step(where_); }
    Value column(int i) const { return s_.column(i); }
    std::int64_t columnInteger(int i) const { return s_.columnInteger(i); }
    std::int64_t changes() const { return s_.changes(); }
    void finish() {
        while (step()) {
        }
    }

  private:
    Statement& s_;
    Origin where_;
};

}  // namespace qor3::db::pg
