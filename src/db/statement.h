#pragma once
// Prepared statements of the engine and the errors the engine reports, turned into DbError.

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "db/db_error.h"
#include "db/recordset.h"

namespace qor3::db {

// What was being done when an error struck: the parts of the DbError message.
struct Origin {
    std::string_view operation;
    std::string_view file;
    std::string_view source;
    std::string_view field = {};
    std::string_view host = {};  // the host file of `file`, where known
};

// `reason`: the system's reason, where known (systemReason, engineReason). Without a kind
// the failure is of kind Engine.
[[noreturn]] void raise(const Origin& where, ErrorKind kind, std::string detail,
                        std::string reason = {});
[[noreturn]] void raise(const Origin& where, std::string detail, std::string reason = {});
// The engine's last error on `db` for result code `rc`, with the errno of the system call
// that failed under it, of the kind its result code tells; a busy database (held by another
// program past the wait) is reported as locked.
[[noreturn]] void raiseEngine(const Origin& where, sqlite3* db, int rc);
[[noreturn]] void raiseEngine(const Origin& where, int rc, std::string engineMessage,
                              int systemError = 0);

// The fields of one row as the engine hands them out. The texts share one buffer instead of
// a string each, so that reading a wide row costs no allocation per field; a field becomes
// a Value when it is asked for.
class RowValues {
  public:
    explicit RowValues(std::size_t fields = 0) : cells_(fields) {}
    std::size_t size() const { return cells_.size(); }
    Value get(std::size_t i) const;
    void set(std::size_t i, const Value& v);

  private:
    friend class Statement;
    struct Cell {
        Value::Kind kind = Value::Kind::Null;
        std::int64_t integer = 0;
        double real = 0;
        std::size_t offset = 0, length = 0;  // of a text in texts_
    };
    std::vector<Cell> cells_;
    std::string texts_;
};

// One prepared statement. Texts are bound and read with their byte length, so they may
// hold NUL characters.
class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql, const Origin& where);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int parameterCount() const { return sqlite3_bind_parameter_count(stmt_); }
    int columnCount() const { return sqlite3_column_count(stmt_); }
    std::string columnName(int i) const;
    // How many times the engine prepared the statement again (after a change of schema): its
    // columns are those of its latest preparation.
    int timesReprepared() const {
        return sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
    }

    void bind(int index, const Value& v, const Origin& where);
    // Binds without copying a text: the value must stay alive and unchanged until the
    // statement is reset (StatementUse keeps its parameters so).
    void bindBorrowed(int index, const Value& v, const Origin& where);
    // True on a row, false when done; raises on an error.
    bool step(const Origin& where);
    Value column(int i) const;
    std::int64_t columnInteger(int i) const { return sqlite3_column_int64(stmt_, i); }
    // Columns first, first + 1, ... into the fields of `row` (as many as it has), each as
    // column() reads it.
    void readRow(int first, RowValues& row) const;
    void reset();

  private:
    void bind(int index, const Value& v, const Origin& where, sqlite3_destructor_type text);
    sqlite3_stmt* stmt_ = nullptr;
};

// One use of a prepared statement: binds the parameters in order (checking that their
// number is the one the statement takes) and resets it when the use ends, so no statement
// stays open on the file between operations. Texts are bound without a copy, so the
// parameters must outlive the use.
class StatementUse {
  public:
    StatementUse(Statement& s, std::initializer_list<const Params*> params, const Origin& where);
    ~StatementUse() { s_.reset(); }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    bool step() { return s_.step(where_); }
    Value column(int i) const { return s_.column(i); }
    std::int64_t columnInteger(int i) const { return s_.columnInteger(i); }
    void readRow(int first, RowValues& row) const { s_.readRow(first, row); }
    void finish() {
        while (step()) {
        }
    }

  private:
    Statement& s_;
    Origin where_;
};

}  // namespace qor3::db
