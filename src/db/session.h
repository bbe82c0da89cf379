#pragma once
// The open databases of a processing cycle.
//
// Connections are opened on first use and kept until closed, so that a cycle does not open
// a file for every statement. The three back-office databases (main, sales, loyalty) are
// one connection: the main database with the sales and loyalty databases attached, in
// rollback-journal mode, so that one transaction commits all three atomically. Two spellings
// of one file (C:\KELVO\DATI.MDB, C:\kelvo\dati.mdb) are one database. A writer of another
// process is waited for a few seconds (the busy timeout) before an operation fails as
// locked. A transaction on the back office takes the write lock of its three files at its
// start, so that a writer is waited for there rather than refused at the first write after
// a read; one on any other file (a register's) takes it at its first write only.
//
// The session runs on an engine (db/engine.h; SQLite unless told). SQL texts are the
// engine's SQL with '?' placeholders for every compared value, and these words, in braces,
// for what engines spell differently; each engine spells them its own way:
//   {rowkey}          the row key of a table's row: `order by {rowkey}` is the table's own
//                     order, `where {rowkey} = ?` one row (qualified: `codean.{rowkey}`)
//   a {same} b        a equals b, or both are Null;  a {differs} b: not a {same} b
//   {is_text(x)}      x is stored as a text;  {is_integer(x)}: as an integer
//   {in_day(x)}       x falls on a day, a time of day or not: two parameters, the day's
//                     first and the next day's (values::dayTextRange)

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/access.h"
#include "db/engine.h"
#include "db/recordset.h"
#include "db/row.h"
#include "platform/paths.h"

namespace qor3::db {

// A query's answer to be read later (Session::sendQuery): the first field of its first row.
class PendingQuery {
  public:
    // As queryValue answers; waits for the answer when it has not come, raising then, as any
    // operation that waits, the failure of a statement sent before it.
    std::optional<Value> value();
    // Whether the answer is in already (value() waits for nothing).
    bool answered() const { return !later_; }

  private:
    friend class Session;
    PendingQuery(std::optional<Value> answer, std::shared_ptr<PendingValue> later, std::string path,
                 std::string_view sql)
        : answer_(std::move(answer)), later_(std::move(later)), path_(std::move(path)), sql_(sql) {}
    std::optional<Value> answer_;
    std::shared_ptr<PendingValue> later_;
    std::string path_;
    std::string_view sql_;  // spelt by the session: lives as long as it
};

class Session {
  public:
    // `access`: ReadOnly opens every file read-only and leaves its journal mode as it is.
    explicit Session(const platform::PathMapper& paths, Access access = Access::ReadWrite);
    // A session on another engine (sqliteEngine(vfs): SQLite through a named VFS).
    Session(const platform::PathMapper& paths, std::shared_ptr<Engine> engine,
            Access access = Access::ReadWrite);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Names the back-office files. Opening any of them opens the main database and attaches
    // the other two (each when its file exists). Closes what is open.
    void setBackOffice(std::string mainPath, std::string salesPath, std::string loyaltyPath);

    // Puts the back office on a server: the three back-office paths (setBackOffice) then
    // name one connection of `server` (postgresEngine(conninfo)), their databases its schemas
    // main, vendite and fidel; every other file stays on the session's own engine. Null puts
    // it back in its files. Closes what is open. `name`: how messages name the server
    // ("DATABASE on HOST:PORT", never its connection string).
    void setBackOfficeServer(std::shared_ptr<Engine> server, std::string name = {});
    // The back office's server and its name; null and "" when it is in its files.
    const std::shared_ptr<Engine>& backOfficeServer() const;
    const std::string& backOfficeServerName() const;

    // How long a locked database is waited for (default 5000 ms).
    void setBusyTimeout(int ms);

    // A record source to read: a select with its bound parameters. It is read-only: adding,
    // editing or asking for a row key fails, naming the source (a source to edit is opened
    // with openEditable).
    Recordset open(std::string_view path, std::string_view source, const Params& params = {});

    // A record source that is edited or added to: the rows of one table, said explicitly.
    Recordset openEditable(std::string_view path, const EditableSource& source,
                           const Params& params = {});

    // Runs one statement or a script (no rows returned).
    void execute(std::string_view path, std::string_view sql, const Params& params = {});
    // Runs an update of one row by its key, a row the caller read in its open transaction:
    // it must write exactly that row. On a server it is sent without waiting for its answer,
    // and another number of rows fails its transaction level as a record source's edit of a
    // row gone meanwhile does ("... the record no longer exists as it was read"), raised by
    // the next operation that waits, named as the update of a record of `table` (a text that
    // outlives the transaction, as a literal does). On the files
    // it runs as execute() does (the write lock taken at the transaction's start keeps the row
    // read as it was).
    void executeOne(std::string_view path, std::string_view sql, const Params& params,
                    std::string_view table);

    // Fails as assigning each value to its field of `table` through a record source would
    // (Recordset::set): a text that does not spell a number, for a numeric field (or for a
    // field the table does not have). Writes nothing: for a row written by one statement of
    // execute().
    using Assignment = std::pair<std::string_view, const Value*>;
    void checkAssignable(std::string_view path, std::string_view table,
                         std::initializer_list<Assignment> assignments);

    // An SQL text as the session's engine runs it and names it in its messages: the layer's
    // words spelt (a text without them is returned as it is; a spelt one stays valid for the
    // session's life).
    std::string_view sqlText(std::string_view sql);

    // The catalogue: the columns of a table in declaration order (name, declared type,
    // numeric, primary key); none when the file has no such table.
    std::vector<Column> columns(std::string_view path, std::string_view table);

    // Single lookups. queryValue: the first column of the first row that a query yields;
    // queryOne: that first row. nullopt when the query yields none. A query that can match
    // more than one row says which comes first (ORDER BY).
    std::optional<Value> queryValue(std::string_view path, std::string_view sql,
                                    const Params& params = {});
    std::optional<Row> queryOne(std::string_view path, std::string_view sql,
                                const Params& params = {});
    // queryValue sent now and read later: inside a transaction on a server the query goes
    // out without waiting, so that the reads after it travel with it; it answers as of its
    // sending (what was written before it, nothing after). Elsewhere it runs at once.
    PendingQuery sendQuery(std::string_view path, std::string_view sql, const Params& params = {});

    // Transactions. Nested ones are savepoints: an inner one rolled back undoes only its
    // own work. The outermost commit writes everything at once. Work that only reads opens
    // no transaction: reads take no write lock.
    void begin(std::string_view path);
    void commit(std::string_view path);
    void rollback(std::string_view path);
    bool inTransaction(std::string_view path);
    // Rows inserted, updated or deleted on that file's connection since it was opened (0 when
    // it is not open): tells whether a piece of work wrote anything.
    std::int64_t totalChanges(std::string_view path);

    // Closes the connection of that file (a register's database at the end of its chain).
    // Recordsets still open on it keep it alive until they are gone.
    void close(std::string_view path);
    void closeAll();

    // Creates a new database file from a DDL script (tools and tests; the program itself
    // creates no database). Fails when the file exists.
    static void createDatabase(const std::filesystem::path& hostFile, std::string_view ddl);

  private:
    // One statement with parameters whose answer the caller does not read, failing as
    // `where` (its source the spelt text when empty); `rows` as
    // EngineStatement::runUnanswered takes it.
    void runWrite(std::string_view path, std::string_view sql, const Params& params,
                  std::int64_t rows, Origin where);

    struct State;
    std::unique_ptr<State> state_;
};

// RAII transaction: begins on construction, rolls back on destruction unless committed.
class Transaction {
  public:
    Transaction(Session& s, std::string path) : s_(s), path_(std::move(path)) { s_.begin(path_); }
    ~Transaction() {
        if (!done_) {
            try {
                s_.rollback(path_);
            } catch (...) {
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        s_.commit(path_);
        done_ = true;
    }

  private:
    Session& s_;
    std::string path_;
    bool done_ = false;
};

}  // namespace qor3::db
