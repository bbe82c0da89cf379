/*
 * Builds an SQLite database in a temporary file beside the target and renames it into place once
 * complete. NewFile owns the connection and opens one transaction in its constructor; exec,
 * createTable and the writers and readers it hands out share that connection until publish
 * commits, closes, syncs and renames. Writers and readers must be destroyed before publish,
 * because SQLite will not close a connection with unfinalized statements. A row the engine refuses
 * comes back as false from RowWriter::insert, while its other failures are thrown as MigrateError.
 */
#include "new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "values/text.h"

namespace qor3::migrate {

namespace fs = std::filesystem;

namespace {

// Reads the engine's message from the connection, so it must be called before another SQLite call
// on `db` replaces that message. A null `db` stands for a connection that could not be allocated.
[[noreturn]] void fail(const std::string& file, const std::string& what, sqlite3* db) {
    throw MigrateError(file + ": " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Works for a file and, with O_DIRECTORY in `flags`, for a folder; publish needs both.
void syncPath(const fs::path& p, int flags) {
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        throw MigrateError(p.string() + ": cannot be opened to sync: " + std::strerror(errno));
    const int rc = ::fsync(fd);
    // Kept before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw MigrateError(p.string() + ": cannot be written to disk: " + std::strerror(err));
}

std::string columnList(const std::vector<std::string>& columns) {
    std::string s;
    for (const auto& c : columns) s += (s.empty() ? "" : ", ") + values::quoteIdentifier(c);
    return s;
}

// Changes ASCII letters only, which is enough to compare a declared type with "INTEGER".
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

}  // namespace

RowWriter::RowWriter(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
                     const std::string& file)
    : db_(db), file_(file) {
    // One mark per column: three columns give "?, ?, ?". With no columns the statement uses
    // DEFAULT VALUES instead, since SQLite does not accept an empty column list.
    std::string marks;
    for (std::size_t i = 0; i < columns.size(); ++i) marks += i ? ", ?" : "?";
    const std::string sql =
        columns.empty() ? "INSERT INTO " + values::quoteIdentifier(table) + " DEFAULT VALUES"
                        : "INSERT INTO " + values::quoteIdentifier(table) + " (" +
                              columnList(columns) + ") VALUES (" + marks + ")";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
        fail(file_, "cannot prepare the insert into " + table, db);
}

RowWriter::~RowWriter() { sqlite3_finalize(stmt_); }

// Runs the one prepared statement again for each row. `cells` must follow the order of the
// constructor's columns; `refusal` is set only when the result is false.
bool RowWriter::insert(const std::vector<Cell>& cells, std::string& refusal) {
    sqlite3_reset(stmt_);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        // SQLite numbers parameters from 1, so cell 0 goes to parameter 1.
        const int at = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        switch (c.kind) {
            case Cell::Kind::Null:
                rc = sqlite3_bind_null(stmt_, at);
                break;
            case Cell::Kind::Integer:
                rc = sqlite3_bind_int64(stmt_, at, c.integer);
                break;
            case Cell::Kind::Real:
                rc = sqlite3_bind_double(stmt_, at, c.real);
                break;
            case Cell::Kind::Text:
                // SQLITE_STATIC makes SQLite use the cell's bytes without copying them. That holds
                // because `cells` outlives the step below and the bindings are cleared before
                // returning.
                rc = sqlite3_bind_text64(stmt_, at, c.bytes.data(), c.bytes.size(), SQLITE_STATIC,
                                         SQLITE_UTF8);
                break;
            case Cell::Kind::Blob:
                rc = sqlite3_bind_blob64(stmt_, at, c.bytes.data(), c.bytes.size(), SQLITE_STATIC);
                break;
        }
        if (rc != SQLITE_OK) fail(file_, "cannot bind a value", db_);
    }
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (rc == SQLITE_DONE) return true;
    // The low byte of an extended result code is its primary code: 2067 (a unique constraint) &
    // 0xFF is 19, SQLITE_CONSTRAINT. These three results concern the row's own values, so the
    // caller can record the refusal and go on with the next row.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT || rc == SQLITE_MISMATCH || rc == SQLITE_TOOBIG) {
        refusal = sqlite3_errmsg(db_);
        return false;
    }
    fail(file_, "cannot write a row", db_);
}

RowReader::RowReader(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
                     const std::string& file)
    : file_(file) {
    // With no columns it selects NULL, so next still returns once per row, with a single Null
    // cell. The rowid order makes the sequence of rows definite, which SQL does not promise
    // without ORDER BY.
    const std::string sql = "SELECT " +
                            (columns.empty() ? std::string("NULL") : columnList(columns)) +
                            " FROM " + values::quoteIdentifier(table) + " ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
        fail(file_, "cannot read back " + table, db);
}

RowReader::~RowReader() { sqlite3_finalize(stmt_); }

bool RowReader::next(std::vector<Cell>& cells) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) fail(file_, "cannot read back a row", sqlite3_db_handle(stmt_));
    const int n = sqlite3_column_count(stmt_);
    // Every cell starts as Null, so a Null column needs no case of its own and nothing is left
    // over from the previous row.
    cells.assign(static_cast<std::size_t>(n), Cell::null());
    for (int i = 0; i < n; ++i) {
        Cell& c = cells[static_cast<std::size_t>(i)];
        switch (sqlite3_column_type(stmt_, i)) {
            case SQLITE_INTEGER:
                c = Cell::whole(sqlite3_column_int64(stmt_, i));
                break;
            case SQLITE_FLOAT:
                c = Cell::number(sqlite3_column_double(stmt_, i));
                break;
            case SQLITE_TEXT: {
                // The text is fetched before its length, so that the byte count is that of the
                // UTF-8 form. Taking the length explicitly keeps NUL characters inside the text.
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
                c = Cell::text(
                    std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))));
                break;
            }
            case SQLITE_BLOB: {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
                const auto n2 = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
                // SQLite returns a null pointer for a blob of length zero; it becomes an empty
                // blob, not a Null.
                c = Cell::blob(p ? std::string(p, n2) : std::string());
                break;
            }
            default:
                break;
        }
    }
    return true;
}

NewFile::NewFile(fs::path target, bool replace) : target_(std::move(target)), replace_(replace) {
    std::error_code ec;
    // An early check, so that a long conversion does not run for nothing. The target can still
    // appear later, so publish tests again as part of the rename.
    if (fs::exists(target_, ec) && !replace_)
        throw MigrateError(target_.string() + ": exists already; --force replaces it");
    if (fs::is_directory(target_, ec)) throw MigrateError(target_.string() + ": is a folder");
    // A bare file name has an empty parent path, which stands for the current folder. The
    // temporary file must share the target's folder, because rename cannot cross file systems.
    const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
    if (!fs::is_directory(folder, ec))
        throw MigrateError(target_.string() + ": its folder does not exist");
    std::string pattern =
        (folder / ("." + target_.filename().string() + ".migrating-XXXXXX")).string();
    // Replaces the six X's in `pattern` with a unique ending, so the name is read from it
    // afterwards.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw MigrateError(target_.string() +
                           ": cannot create a temporary file beside it: " + std::strerror(errno));
    // mkstemp makes the file private; give it the mode a new file of this user would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    temp_ = pattern;
    if (sqlite3_open_v2(temp_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        // SQLite can hand back a connection even when opening fails, and it must still be closed.
        // The file is removed here because the destructor does not run when a constructor throws.
        sqlite3_close(db_);
        db_ = nullptr;
        fs::remove(temp_, ec);
        throw MigrateError(temp_.string() + ": cannot be opened: " + msg);
    }
    // The temporary file is thrown away on any failure: no journal on disk, one sync at the end.
    exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; BEGIN;");
}

// Closing with the transaction still open rolls it back. After publish has closed the connection,
// `db_` is null and is not closed twice.
NewFile::~NewFile() {
    if (db_ != nullptr) sqlite3_close(db_);
    if (!published_) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

void NewFile::exec(std::string_view script) {
    // sqlite3_exec needs a NUL-terminated string, which a string_view does not guarantee.
    const std::string sql(script);
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw MigrateError(temp_.string() + ": " + msg);
    }
}

// Lists the names first and finishes that query, then asks for the columns of each table in turn.
// The underscore is escaped because LIKE would otherwise take it for any character and also hide a
// table called "sqliteX1".
std::vector<LayoutTable> NewFile::tables() {
    std::vector<LayoutTable> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                           "'sqlite\\_%' ESCAPE '\\' ORDER BY rowid",
                           -1, &st, nullptr) != SQLITE_OK)
        fail(temp_.string(), "cannot list its tables", db_);
    while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), {}});
    sqlite3_finalize(st);
    for (LayoutTable& t : out) {
        const std::string sql = "PRAGMA table_info(" + values::quoteIdentifier(t.name) + ")";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            fail(temp_.string(), "cannot read the columns of " + t.name, db_);
        int keyColumns = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            LayoutColumn c;
            c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            const auto* type = sqlite3_column_text(st, 2);
            c.declaredType = type ? reinterpret_cast<const char*>(type) : "";
            c.affinity = affinityOf(c.declaredType);
            c.notNull = sqlite3_column_int(st, 3) != 0;
            // Field 5 is the column's place in the primary key, counted from 1, or 0 outside it.
            // Only a type spelled exactly INTEGER, in any case, makes the column the rowid; INT
            // does not.
            c.rowidKey = sqlite3_column_int(st, 5) == 1 && upper(c.declaredType) == "INTEGER";
            if (sqlite3_column_int(st, 5) != 0) ++keyColumns;
            t.columns.push_back(std::move(c));
        }
        sqlite3_finalize(st);
        // In a key of two columns (a INTEGER, b TEXT), `a` has place 1 and was marked above, but a
        // composite key is never the rowid, so the mark is taken back.
        if (keyColumns != 1)
            for (LayoutColumn& c : t.columns) c.rowidKey = false;
    }
    return out;
}

// The second of each pair is put into the statement as it stands, so it must be SQL that can
// follow a column name.
void NewFile::createTable(const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& columnTypes) {
    std::string sql = "CREATE TABLE " + values::quoteIdentifier(name) + " (";
    for (std::size_t i = 0; i < columnTypes.size(); ++i)
        sql += (i ? ", " : "") + values::quoteIdentifier(columnTypes[i].first) + " " +
               columnTypes[i].second;
    exec(sql + ")");
}

std::unique_ptr<RowWriter> NewFile::writer(const std::string& table,
                                           const std::vector<std::string>& columns) {
    return std::make_unique<RowWriter>(db_, table, columns, temp_.string());
}

std::unique_ptr<RowReader> NewFile::reader(const std::string& table,
                                           const std::vector<std::string>& columns) {
    return std::make_unique<RowReader>(db_, table, columns, temp_.string());
}

void NewFile::publish() {
    // Autocommit is 0 while a transaction is open. If a script has already ended it, a COMMIT
    // would fail.
    if (sqlite3_get_autocommit(db_) == 0) exec("COMMIT");
    if (sqlite3_close(db_) != SQLITE_OK) fail(temp_.string(), "cannot be closed", db_);
    db_ = nullptr;
    // The contents must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    syncPath(temp_, O_RDONLY);
    // RENAME_NOREPLACE tests and moves in one step, failing with EEXIST if the target has appeared
    // since the constructor looked.
    const int rc = replace_ ? ::rename(temp_.c_str(), target_.c_str())
                            : ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(),
                                          RENAME_NOREPLACE);
    if (rc != 0) {
        const int err = errno;
        throw MigrateError(target_.string() + ": cannot be put in place: " +
                           (err == EEXIST
                                ? std::string("it appeared meanwhile; --force replaces it")
                                : std::string(std::strerror(err))));
    }
    // Set before the folder is synced: the temporary name is gone by now, so the destructor has
    // nothing to remove even if that sync fails. Syncing the folder makes the rename itself
    // durable.
    published_ = true;
    syncPath(target_.parent_path().empty() ? fs::path(".") : target_.parent_path(),
             O_RDONLY | O_DIRECTORY);
}

}  // namespace qor3::migrate
