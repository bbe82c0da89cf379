#pragma once
// A prepared statement of the SQLite engine.

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "db/engine.h"

namespace qor3::db::sqlite {

class Statement final : public EngineStatement {
  public:
    Statement(sqlite3* db, std::string_view sql, const Origin& where);
    ~Statement() override;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int parameterCount() const override { return sqlite3_bind_parameter_count(stmt_); }
    int columnCount() const override { return sqlite3_column_count(stmt_); }
    std::string columnName(int i) const override;
    // How many times the engine prepared the statement again (after a change of schema).
    int columnsVersion() const override {
        return sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
    }

    void bind(int index, const Value& v, const Origin& where);
    void bindBorrowed(int index, const Value& v, const Origin& where) override;
    bool step(const Origin& where) override;
    Value column(int i) const override;
    std::int64_t columnInteger(int i) const override { return sqlite3_column_int64(stmt_, i); }
    void readRow(int first, RowValues& row) const override;
    void reset() override;

  private:
    void bind(int index, const Value& v, const Origin& where, sqlite3_destructor_type text);
    sqlite3_stmt* stmt_ = nullptr;
};

// A use of one of the engine's own statements, its calls made directly.
using StatementUse = BasicStatementUse<Statement>;

}  // namespace qor3::db::sqlite
