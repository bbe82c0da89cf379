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
#include "db/field_guess.h"
#include "db/statement.h"

namespace qor3::db {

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

struct Column {
    std::string name;          // as declared
    std::string quoted;        // the name quoted for SQL
    std::string declaredType;  // as declared, e.g. "TEXT", "INTEGER", "REAL"
    Affinity affinity = Affinity::Blob;
    bool numeric = false;  // INTEGER, REAL or NUMERIC affinity: texts must spell numbers
    int primaryKey = 0;    // position in the primary key, 0 when not part of it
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

// How the outermost transaction of a connection takes the file's write lock.
enum class WriteLock {
    // At the first write: the outermost transaction is a savepoint too, and a transaction
    // that only reads never blocks a writer (a register's database, whose software must
    // always be able to write between our short transactions).
    AtFirstWrite,
    // At its start: BEGIN IMMEDIATE, waiting up to the busy timeout for a writer of another
    // process (on every attached file), so that a transaction that reads before it writes
    // is not refused at its first write (the back office).
    AtBegin,
};

class Connection {
  public:
    // Opens an existing database file (never creates one) after checking that it is an
    // SQLite database; sets full sync, no foreign key checks and the lock wait, and for
    // ReadWrite the rollback-journal mode.
    Connection(const std::filesystem::path& hostFile, const Origin& where, int busyMs,
               Access access = Access::ReadWrite, WriteLock writeLock = WriteLock::AtFirstWrite);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setBusyTimeout(int ms);

    // Attaches another existing database file under `schema` (checked like the main one,
    // opened with the same access).
    void attach(const std::filesystem::path& hostFile, const std::string& schema,
                const Origin& where);
    bool hasSchema(const std::string& schema) const { return schemas_.count(schema) != 0; }

    // The prepared statement of an SQL text, prepared once per text and kept.
    Statement& statement(std::string_view sql, const Origin& where);
    // The result columns of a statement of this connection, read once per preparation.
    std::shared_ptr<const ResultNames> resultNames(Statement& s);
    // The columns of a table (any attached schema); fails when there is no such table.
    std::shared_ptr<const TableInfo> table(const std::string& name, const Origin& where);
    // Runs a script of statements without parameters.
    void exec(std::string_view script, const Origin& where);
    // Forgets what is known of the tables (after a script that may have changed them).
    void forgetTables() { tables_.clear(); }

    // Transactions: the outermost as the connection's WriteLock says, the nested ones as
    // savepoints. The outermost commit writes everything; when it fails the transaction is
    // over and rolled back (never committed a second time). Fails as locked (DbError) when
    // the outermost cannot take the write lock within the busy timeout.
    void begin(const Origin& where);
    void commit(const Origin& where);
    void rollback(const Origin& where);
    bool inTransaction() const { return depth_ > 0; }

    std::int64_t lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
    // Rows written by the last completed statement, and by every statement (triggers'
    // writes included) since the connection was opened.
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    std::int64_t totalChanges() const { return sqlite3_total_changes64(db_); }

    // What tells that no row of the connection's files has changed since it was taken: every
    // file stands in a transaction that has read it (so no other process commits to it
    // meanwhile), the files' data versions and this connection's own writes. Two stamps
    // that are equal and reading say that nothing changed between them.
    struct ReadStamp {
        bool reading = false;
        std::uint64_t versions = 0;  // the files' data versions, summed (each only rises)
        std::int64_t changes = 0;
        bool sameAs(const ReadStamp& o) const {
            return reading && o.reading && versions == o.versions && changes == o.changes;
        }
    };
    ReadStamp readStamp() const;

  private:
    void configureSchema(const std::string& schema, const Origin& where);
    // Runs one statement without parameters through the kept prepared statements (the
    // savepoints of every unit of work, which would otherwise be parsed each time).
    void runPrepared(const std::string& sql, const Origin& where);
    bool transactionLost();
    void closeLevel();

    sqlite3* db_ = nullptr;
    Access access_;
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

// Creates a database file from a DDL script; fails when the file exists.
void createDatabaseFile(const std::filesystem::path& hostFile, std::string_view ddl);

}  // namespace qor3::db
