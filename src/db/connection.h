#pragma once
// One open database of a session: the engine's connection (for the back office the main
// file with the sales and loyalty files attached), its prepared statements, what it knows
// of its tables, and its savepoint depth.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/statement.h"

namespace qor3::db {

struct Column {
    std::string name;          // as declared
    std::string declaredType;  // as declared, e.g. "TEXT", "INTEGER", "REAL"
    bool numeric = false;      // INTEGER, REAL or NUMERIC affinity: texts must spell numbers
    int primaryKey = 0;        // position in the primary key, 0 when not part of it
};

// The columns of one table as the engine declares them.
struct TableInfo {
    std::string name;                             // as the source text names it
    std::vector<Column> columns;                  // in declaration order
    std::string selectList;                       // "c1", "c2", ... in declaration order
    std::unordered_map<std::string, int> byName;  // lower-case name -> column index

    int find(std::string_view name) const;  // -1 when there is no such column (any case)
};

class Connection {
  public:
    // Opens an existing database file (never creates one) after checking that it is an
    // SQLite database; sets rollback-journal mode, full sync, no foreign key checks and the
    // lock wait, and registers mid().
    Connection(const std::filesystem::path& hostFile, const Origin& where, int busyMs);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setBusyTimeout(int ms);

    // Attaches another existing database file under `schema` (checked like the main one).
    void attach(const std::filesystem::path& hostFile, const std::string& schema,
                const Origin& where);
    bool hasSchema(const std::string& schema) const { return schemas_.count(schema) != 0; }

    // The prepared statement of an SQL text, prepared once per text and kept.
    Statement& statement(const std::string& sql, const Origin& where);
    // The columns of a table (any attached schema); fails when there is no such table.
    std::shared_ptr<const TableInfo> table(const std::string& name, const Origin& where);
    // Runs a script of statements without parameters.
    void exec(std::string_view script, const Origin& where);
    // Forgets what is known of the tables (after a script that may have changed them).
    void forgetTables() { tables_.clear(); }

    // Transactions as savepoints: the outermost release commits.
    void begin(const Origin& where);
    void commit(const Origin& where);
    void rollback(const Origin& where);
    bool inTransaction() const { return depth_ > 0; }

    std::int64_t lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

  private:
    void configureSchema(const std::string& schema, const Origin& where);
    bool transactionLost();
    void closeLevel();

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
    std::unordered_map<std::string, std::shared_ptr<const TableInfo>> tables_;
    std::set<std::string> schemas_;
    int depth_ = 0;
    bool lost_ = false;  // the engine rolled the open transaction back on its own
};

// Checks that a host file holds an SQLite database: it exists, is not empty, and starts
// with the SQLite header (an old Access file is named as such).
void checkDatabaseFile(const std::filesystem::path& hostFile, const Origin& where);

// Creates a database file from a DDL script; fails when the file exists.
void createDatabaseFile(const std::filesystem::path& hostFile, std::string_view ddl);

}  // namespace qor3::db
