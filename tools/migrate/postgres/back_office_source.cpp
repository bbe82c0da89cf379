/*
 * Locates a store's SQLite files by following its Windows paths, and reads them through a single
 * connection. findBackOffice takes the main file's path from the company record and derives the
 * other two from its folder. BackOfficeSource opens the first file, attaches the rest and holds
 * one read transaction until it is destroyed. The SourceRows it hands out borrow that connection,
 * so they must be destroyed before it. Failures to find, open or read a file are raised as
 * MoveError.
 */
#include "back_office_source.h"

#include "app/data_folder.h"
#include "pg_link.h"
#include "platform/paths.h"
#include "values/text.h"

namespace qor3::migrate::pg {

namespace fs = std::filesystem;

namespace {

// SQLite keeps only the message of the latest failed call, so this must be called before the
// connection is used for anything else. A null handle means SQLite could not even allocate one.
[[noreturn]] void fail(const std::string& what, sqlite3* db) {
    throw MoveError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

sqlite3* openReadOnly(const fs::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the handle is closed.
        const std::string why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw MoveError(file.string() + ": cannot be opened: " + why);
    }
    // qor3 or a loader may hold the file for a moment.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// The host file of a Windows path; MoveError when it cannot be mapped or is not there.
fs::path hostFile(const platform::PathMapper& paths, const std::string& windowsPath,
                  const std::string& what) {
    fs::path host;
    try {
        host = paths.resolve(windowsPath);
    } catch (const std::exception& e) {
        throw MoveError(what + " " + values::printable(windowsPath) + ": " + e.what());
    }
    // A folder of the same name is refused as well. The message gives both the Windows path and
    // the host path it was mapped to.
    if (!fs::is_regular_file(host))
        throw MoveError(what + " " + values::printable(windowsPath) + " is not there (" +
                        host.string() + ")");
    return host;
}

// The `database` field of the company record, as start-up reads it.
std::string mainDatabaseField(const fs::path& companyFile) {
    sqlite3* db = openReadOnly(companyFile);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
    sqlite3_stmt* stmt = nullptr;
    // Should several records have codute 1, the one with the lowest rowid counts.
    if (sqlite3_prepare_v2(db,
                           "select \"database\" from \"società\" where codute = ? order by "
                           "rowid limit 1",
                           -1, &stmt, nullptr) != SQLITE_OK)
        fail(companyFile.string() + ": cannot read the `società` record", db);
    // Declared after the connection's guard and therefore destroyed before it: SQLite refuses to
    // close a connection that still has an open statement.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalize(stmt, sqlite3_finalize);
    sqlite3_bind_int(stmt, 1, 1);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE)
        throw MoveError(companyFile.string() + ": no `società` record with codute 1");
    if (rc != SQLITE_ROW) fail(companyFile.string() + ": cannot read the `società` record", db);
    // SQLite would turn a number into text when asked for text, so the stored type is checked
    // first. A Null is refused here too.
    if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT)
        throw MoveError(companyFile.string() + ": `società`.`database` of codute 1 is no text");
    // The elements of a braced list are evaluated in order, so the text is fetched before its
    // length. The length is then that of the UTF-8 form, and NUL characters inside it are kept.
    return {reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
            std::size_t(sqlite3_column_bytes(stmt, 0))};
}

// The type is taken from each value, not from the column's declaration, since SQLite lets one
// column hold values of different types.
Cell cellAt(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return Cell::whole(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT:
            return Cell::number(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            return Cell::text(std::string(p, std::size_t(sqlite3_column_bytes(stmt, i))));
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            const auto n = std::size_t(sqlite3_column_bytes(stmt, i));
            // For an empty blob SQLite returns a null pointer, which must not reach the string
            // constructor.
            return Cell::blob(n == 0 ? std::string() : std::string(p, n));
        }
        default:
            return Cell::null();
    }
}

}  // namespace

std::vector<BackOfficeFile> findBackOffice(const fs::path& root) {
    const platform::PathMapper paths(root, root / "C");
    const std::string drive = paths.currentDrive();
    const std::string companyPath = drive + ":\\vask\\kelvo.mdb";
    const std::string database =
        mainDatabaseField(hostFile(paths, companyPath, "the company file"));
    const auto folder = dataFolderOfDatabase(database);
    if (!folder)
        throw MoveError("`società`.`database` \"" + values::printable(database) +
                        "\" names no dati.mdb");
    const std::string dataFolder = folder->empty() ? drive + ":\\kelvo\\" : *folder;
    // The order matters: BackOfficeSource opens the first entry as the connection's own database,
    // which SQLite always calls main, and attaches the others under their schema names.
    std::vector<BackOfficeFile> files{{"main", upperAscii(database), {}},
                                      {"vendite", dataFolder + "vendite.mdb", {}},
                                      {"fidel", dataFolder + "fidel.mdb", {}}};
    for (auto& f : files) f.hostPath = hostFile(paths, f.windowsPath, "the back-office file");
    return files;
}

SourceRows::SourceRows(sqlite3* db, const std::string& schema, const std::string& table)
    : what_(schema + "." + table) {
    // The rowid is selected explicitly because * does not include it unless the table declares it
    // as a column. The fixed order lets two separate passes over a table meet the same rows in the
    // same sequence.
    const std::string sql = "SELECT rowid, * FROM " + values::quoteIdentifier(schema) + "." +
                            values::quoteIdentifier(table) + " ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
        fail("cannot read " + what_ + " of the old back office", db);
    // Result column 0 is the rowid, so names start at 1. Entry i of columns() therefore belongs to
    // entry i of the cells that next delivers.
    for (int i = 1; i < sqlite3_column_count(stmt_); ++i)
        columns_.emplace_back(sqlite3_column_name(stmt_, i));
}

SourceRows::~SourceRows() { sqlite3_finalize(stmt_); }

// Callers must stop at the first false: stepping a finished statement again makes SQLite run the
// query from the beginning.
bool SourceRows::next(std::int64_t& rowid, std::vector<Cell>& cells) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW)
        fail("cannot read " + what_ + " of the old back office", sqlite3_db_handle(stmt_));
    rowid = sqlite3_column_int64(stmt_, 0);
    cells.clear();
    for (int i = 1; i < sqlite3_column_count(stmt_); ++i) cells.push_back(cellAt(stmt_, i));
    return true;
}

BackOfficeSource::BackOfficeSource(const std::vector<BackOfficeFile>& files) {
    db_ = openReadOnly(files.at(0).hostPath);
    try {
        for (std::size_t i = 1; i < files.size(); ++i) {
            sqlite3_stmt* stmt = nullptr;
            // The schema name is an identifier and has to be quoted into the text, while the path
            // is an expression and can be bound, whatever characters it contains.
            const std::string sql = "ATTACH ? AS " + values::quoteIdentifier(files[i].schema);
            if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
                fail(files[i].hostPath.string() + ": cannot be attached", db_);
            const std::string path = files[i].hostPath.string();
            sqlite3_bind_text(stmt, 1, path.c_str(), int(path.size()), SQLITE_TRANSIENT);
            const int rc = sqlite3_step(stmt);
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE) fail(files[i].hostPath.string() + ": cannot be attached", db_);
        }
        // A plain BEGIN is deferred and takes no lock by itself, so the loop below has to read
        // from each file.
        if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("cannot start reading the old back office", db_);
        // The first read of each file takes its shared lock, held to the end.
        for (const auto& f : files) {
            const std::string sql =
                "SELECT count(*) FROM " + values::quoteIdentifier(f.schema) + ".sqlite_master";
            if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                fail(f.hostPath.string() + ": cannot be read", db_);
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so the connection is closed here.
        sqlite3_close(db_);
        throw;
    }
}

BackOfficeSource::~BackOfficeSource() {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

std::vector<std::string> BackOfficeSource::tables(const std::string& schema) {
    // An underscore is a wildcard in LIKE, hence the escape: sqlite_sequence is left out, but a
    // table called sqlitedata would still be listed.
    const std::string sql = "SELECT name FROM " + values::quoteIdentifier(schema) +
                            ".sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                            "ESCAPE '\\' ORDER BY rowid";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        fail("cannot list the tables of " + schema, db_);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalize(stmt, sqlite3_finalize);
    std::vector<std::string> names;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // The loop also ends on an error, so the last result is checked; otherwise a shortened list
    // would pass as complete.
    if (rc != SQLITE_DONE) fail("cannot list the tables of " + schema, db_);
    return names;
}

std::unique_ptr<SourceRows> BackOfficeSource::rows(const std::string& schema,
                                                   const std::string& table) {
    return std::make_unique<SourceRows>(db_, schema, table);
}

}  // namespace qor3::migrate::pg
