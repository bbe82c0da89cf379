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

#include "db/access.h"
#include "db/engine.h"
#include "db/record_sources.h"
#include "db/sqlite/statement.h"

namespace qor3::db::sqlite {

class Connection final : public RecordHost {
  public:
    // Opens an existing database file (never creates one) after checking that it is an
    // SQLite database, through the VFS named `vfs` (empty: the default); sets full sync, no
    // foreign key checks and the lock wait, and for ReadWrite the rollback-journal mode.
    Connection(const std::filesystem::path& hostFile, const Origin& where,
               const ConnectionOptions& options, const std::string& vfs);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setBusyTimeout(int ms) override;
    void attach(const std::filesystem::path& hostFile, const std::string& schema,
                const Origin& where) override;
    bool hasSchema(const std::string& schema) const override { return schemas_.count(schema) != 0; }

    Statement& statement(std::string_view sql, const Origin& where) override;
    void exec(std::string_view script, const Origin& where) override;

    std::vector<db::Column> columns(const std::string& table, const Origin& where) override;

    void begin(const Origin& where) override;
    void commit(const Origin& where) override;
    void rollback(const Origin& where) override;
    bool inTransaction() const override { return depth_ > 0; }

    std::int64_t changes() const override { return sqlite3_changes64(db_); }
    std::int64_t totalChanges() const override { return sqlite3_total_changes64(db_); }
    std::int64_t lastRowKey() const override { return sqlite3_last_insert_rowid(db_); }

    // The result columns of a statement of this connection, read once per preparation.
    std::shared_ptr<const ResultNames> resultNames(EngineStatement& s) override {
        return resultNames_.of(s);
    }
    // The columns of a table (any attached schema); fails when there is no such table.
    std::shared_ptr<const TableInfo> table(const std::string& name, const Origin& where) override;
    std::string_view rowKeyAmong() const override {
        return "rowid IN (SELECT value FROM json_each(?))";
    }
    std::string_view insertYieldsRowKey() const override { return {}; }
    ReadStamp readStamp() const override;
    std::string_view rowKey() const override { return "rowid"; }

  private:
    void configureSchema(const std::string& schema, const Origin& where);
    // Runs one statement without parameters through the kept prepared statements (the
    // savepoints of every unit of work, which would otherwise be parsed each time).
    void runPrepared(const std::string& sql, const Origin& where);
    bool transactionLost();
    void closeLevel();

    // The table's columns, read from the engine's catalogue (none when there is no table).
    std::shared_ptr<TableInfo> readTable(const std::string& name, const Origin& where);

    sqlite3* db_ = nullptr;
    Access access_;
    std::string vfs_;
    struct SqlHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, std::unique_ptr<Statement>, SqlHash, std::equal_to<>>
        statements_;
    // The same statements by the address a text was last passed at (the stages pass their
    // texts as constants), so that a long text is compared rather than hashed again.
    std::unordered_map<const char*, std::pair<const std::string*, Statement*>> byAddress_;
    ResultNamesCache resultNames_;
    TableInfoCache tables_;
    std::set<std::string> schemas_;
    WriteLock writeLock_;
    int depth_ = 0;
    bool lost_ = false;  // the engine rolled the open transaction back on its own
};

// Checks that a host file holds an SQLite database: it exists, is not empty, and starts
// with the SQLite header (an old Access file is named as such).
void checkDatabaseFile(const std::filesystem::path& hostFile, const Origin& where);

// Creates a database file from a DDL script through the VFS named `vfs` (empty: the
// default); fails when the file exists.
void createDatabaseFile(const std::filesystem::path& hostFile, std::string_view ddl,
                        const std::string& vfs = {});

}  // namespace qor3::db::sqlite
