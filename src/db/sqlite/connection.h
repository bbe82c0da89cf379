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
#include "db/field_guess.h"
#include "db/sqlite/statement.h"

namespace qor3::db::sqlite {

// Names looked up without regard to ASCII case, without building a lower-case copy.
struct NoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const;
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using NameIndex = std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual>;

// The result columns of a prepared statement, by name (any case; the first of equal names).
// The guess of the next field asked is kept with them, so that the record sources opened
// again and again on one statement (one per line of a stage) learn the order of their
// fields once.
struct ResultNames {
    std::vector<std::string> names;
    NameIndex byName;
    mutable FieldGuess guess;
};

// The engine's column affinity, from the declared type.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

// A column as the catalogue gives it (numeric: INTEGER, REAL or NUMERIC affinity, whose
// texts must spell numbers), with what reading and writing it needs.
struct Column : db::Column {
    std::string quoted;  // the name quoted for SQL
    Affinity affinity = Affinity::Blob;
};

// The columns of one table as the engine declares them, and the texts that read its rows.
struct TableInfo {
    std::string name;             // as the source text names it
    std::string quotedName;       // the name quoted for SQL
    std::vector<Column> columns;  // in declaration order
    std::string selectList;       // "c1", "c2", ... in declaration order
    std::string selectHead;       // "SELECT rowid, <columns> FROM <table>"
    std::string byRowidSql;       // selectHead + " WHERE rowid = ?"
    NameIndex byName;             // name (any case) -> column index

    // The INSERT and UPDATE statements prepared so far, by the set of columns they assign
    // (see RowCursor), so that a write neither builds nor hashes its SQL text again.
    mutable std::unordered_map<std::string, Statement*> writes;

    int find(std::string_view name) const;  // -1 when there is no such column (any case)
};

class Connection final : public EngineConnection {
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

    std::unique_ptr<Recordset::Impl> openQuery(std::shared_ptr<EngineConnection> self,
                                               std::string file, std::string source,
                                               Params params) override;
    std::unique_ptr<Recordset::Impl> openTable(std::shared_ptr<EngineConnection> self,
                                               std::string file, std::string source,
                                               std::string table, std::string criterion,
                                               std::string order, Params params) override;

    std::vector<db::Column> columns(const std::string& table, const Origin& where) override;
    void checkAssignable(std::string_view table, std::initializer_list<Assignment> assignments,
                         const Origin& where) override;

    void begin(const Origin& where) override;
    void commit(const Origin& where) override;
    void rollback(const Origin& where) override;
    bool inTransaction() const override { return depth_ > 0; }

    std::int64_t changes() const override { return sqlite3_changes64(db_); }
    std::int64_t totalChanges() const override { return sqlite3_total_changes64(db_); }
    std::int64_t lastRowKey() const override { return sqlite3_last_insert_rowid(db_); }

    // The result columns of a statement of this connection, read once per preparation.
    std::shared_ptr<const ResultNames> resultNames(Statement& s);
    // The columns of a table (any attached schema); fails when there is no such table.
    std::shared_ptr<const TableInfo> table(const std::string& name, const Origin& where);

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
    struct KnownNames {
        std::shared_ptr<const ResultNames> names;
        int reprepared = 0;
    };
    std::unordered_map<const Statement*, KnownNames> resultNames_;
    std::unordered_map<std::string, std::shared_ptr<const TableInfo>, NoCaseHash, NoCaseEqual>
        tables_;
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
