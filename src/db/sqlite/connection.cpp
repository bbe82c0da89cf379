#include "db/sqlite/connection.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "db/sql_text.h"
#include "db/sqlite/result_codes.h"
#include "values/text.h"

namespace fs = std::filesystem;

namespace qor3::db::sqlite {
namespace {

constexpr int kCacheKiB = 32 * 1024;                 // page cache of each file of a connection
constexpr char kSqliteHeader[] = "SQLite format 3";  // followed by a NUL: 16 bytes

// The engine's affinity rule on a declared type, in the engine's order.
Affinity affinityOf(std::string_view declared) {
    std::string t = values::lowerAscii(declared);
    auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
    if (has("int")) return Affinity::Integer;
    if (has("char") || has("clob") || has("text")) return Affinity::Text;
    if (t.empty() || has("blob")) return Affinity::Blob;
    if (has("real") || has("floa") || has("doub")) return Affinity::Real;
    return Affinity::Numeric;
}

// INTEGER, REAL and NUMERIC affinities convert texts that spell numbers; TEXT and BLOB keep
// texts as they are.
bool isNumeric(Affinity a) {
    return a == Affinity::Integer || a == Affinity::Real || a == Affinity::Numeric;
}

// Closes a descriptor on every way out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens a file with the given flags; raises with the engine's message on failure.
sqlite3* openHandle(const std::string& name, int flags, const std::string& vfs,
                    const Origin& where) {
    sqlite3* db = nullptr;
    // A connection serves one thread (the processing cycle's), so the engine need not lock
    // its own structures.
    int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX,
                             vfs.empty() ? nullptr : vfs.c_str());
    if (rc != SQLITE_OK) {
        std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const int systemError = db != nullptr ? sqlite3_system_errno(db) : 0;
        sqlite3_close_v2(db);
        raiseEngine(where, rc, std::move(message), systemError);
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

// A file name as an SQLite URI: every byte but the unreserved ones and "/" percent-encoded,
// so that no character of the path is read as part of the query.
std::string fileUri(const fs::path& hostFile) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : hostFile.string()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0F];
        }
    }
    return uri;
}

// Whether the file's header says WAL mode (file format versions 2) while no write-ahead log
// lies beside it: then nothing is open on it in WAL mode and every committed page is in the
// file itself.
bool walModeWithoutLog(const fs::path& hostFile) {
    Fd in{::open(hostFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    std::array<unsigned char, 20> head{};
    if (in.fd < 0 || ::pread(in.fd, head.data(), head.size(), 0) != 20) return false;
    if (head[18] != 2 || head[19] != 2) return false;
    std::error_code ec;
    return !fs::exists(hostFile.string() + "-wal", ec) && !ec;
}

// The name a file is opened or attached by. Read-only files are opened by URI with
// mode=ro. A reader in WAL mode creates the -wal and -shm files beside the database (and
// leaves them), so a WAL file without a write-ahead log is read as immutable: its pages are
// all in the file, and nothing is created next to it.
std::string openName(const fs::path& hostFile, Access access) {
    if (access == Access::ReadWrite) return hostFile.string();
    return fileUri(hostFile) + "?mode=ro" + (walModeWithoutLog(hostFile) ? "&immutable=1" : "");
}

void execOn(sqlite3* db, std::string_view script, const Origin& where) {
    std::string text(script);  // sqlite3_exec reads a NUL-terminated script
    char* error = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error != nullptr ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        raiseEngine(where, rc, std::move(message));
    }
}

}  // namespace

namespace {

// What a path names when it is not a regular file, for the refusal.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a database";
    if (S_ISFIFO(mode)) return "is a FIFO (named pipe), not a database file";
    if (S_ISSOCK(mode)) return "is a socket, not a database file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a database file";
    return "is not a regular file";
}

// The system's word for a folder where a file was expected; the other kinds have none.
std::string kindReason(mode_t mode) { return S_ISDIR(mode) ? systemReason(EISDIR) : ""; }

}  // namespace

void checkDatabaseFile(const fs::path& hostFile, const Origin& origin) {
    const std::string host = hostFile.string();
    Origin where = origin;
    where.host = host;
    // Looked at before it is opened, and opened without blocking: opening a FIFO for reading
    // waits for a writer for ever.
    struct stat st {};
    if (::stat(hostFile.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            raise(where, ErrorKind::NotFound, "file not found", systemReason(err));
        raise(where, ErrorKind::Io, "cannot be read", systemReason(err));
    }
    if (!S_ISREG(st.st_mode)) raise(where, kindOf(st.st_mode), kindReason(st.st_mode));
    Fd in{::open(hostFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (in.fd < 0) raise(where, ErrorKind::Io, "cannot be read", systemReason(errno));
    // The file opened may not be the one looked at (it was swapped in between).
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        raise(where, kindOf(st.st_mode), kindReason(st.st_mode));
    std::array<char, 32> head{};
    ssize_t got = ::pread(in.fd, head.data(), head.size(), 0);
    if (got < 0) raise(where, ErrorKind::Io, "cannot be read", systemReason(errno));
    if (got == 0) raise(where, "is empty, not a database");
    const auto n = static_cast<std::size_t>(got);
    if (n >= 16 && std::memcmp(head.data(), kSqliteHeader, 16) == 0) return;
    if (n >= 19) {
        std::string_view kind(head.data() + 4, 15);
        if (kind == "Standard Jet DB" || kind == "Standard ACE DB")
            raise(where, "is an old Access database file; it must be converted to SQLite first");
    }
    raise(where, "is not an SQLite database");
}

void createDatabaseFile(const fs::path& hostFile, std::string_view ddl, const std::string& vfs) {
    std::string file = hostFile.string();
    Origin where{"cannot create database", file, ""};
    std::error_code ec;
    if (fs::exists(hostFile, ec)) raise(where, "the file exists");
    if (hostFile.has_parent_path()) {
        fs::create_directories(hostFile.parent_path(), ec);
        if (ec) raise(where, "cannot create its folder: " + ec.message());
    }
    sqlite3* db =
        openHandle(hostFile.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs, where);
    try {
        execOn(db, "PRAGMA journal_mode=DELETE", where);
        execOn(db, ddl, where);
    } catch (...) {
        sqlite3_close_v2(db);
        fs::remove(hostFile, ec);  // no half-built database is left behind
        throw;
    }
    sqlite3_close_v2(db);
}

Connection::Connection(const fs::path& hostFile, const Origin& origin,
                       const ConnectionOptions& options, const std::string& vfs)
    : access_(options.access), vfs_(vfs), writeLock_(options.writeLock) {
    const Access access = options.access;
    const std::string host = hostFile.string();
    Origin where = origin;
    where.host = host;
    checkDatabaseFile(hostFile, where);
    db_ = openHandle(
        openName(hostFile, access),
        access == Access::ReadOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE,
        vfs_, where);
    try {
        sqlite3_busy_timeout(db_, options.busyMs);
        execOn(db_, "PRAGMA foreign_keys=OFF", where);
        configureSchema("main", where);
    } catch (...) {
        sqlite3_close_v2(db_);
        throw;
    }
    schemas_.insert("main");
}

Connection::~Connection() {
    byAddress_.clear();
    resultNames_.clear();
    statements_.clear();  // finalized before the handle is closed
    sqlite3_close_v2(db_);
}

void Connection::setBusyTimeout(int ms) { sqlite3_busy_timeout(db_, ms); }

void Connection::configureSchema(const std::string& schema, const Origin& where) {
    std::string q = values::quoteIdentifier(schema);
    // The journal mode is kept in the file: only a connection that writes sets it.
    if (access_ == Access::ReadWrite) {
        Statement journal(db_, fmt::format("PRAGMA {}.journal_mode=DELETE", q), where);
        std::string mode = journal.step(where) ? values::lowerAscii(journal.column(0).text()) : "";
        journal.reset();
        if (mode != "delete")
            raise(where,
                  fmt::format("cannot switch to the rollback journal (the file stays in {} mode)",
                              mode.empty() ? "another" : mode));
    }
    execOn(db_, fmt::format("PRAGMA {}.synchronous=FULL", q), where);
    // Room for the pages of a store's catalogue (10^5 barcodes and their articles), so
    // that finds over it are not read from the file again and again.
    execOn(db_, fmt::format("PRAGMA {}.cache_size=-{}", q, kCacheKiB), where);
}

void Connection::attach(const fs::path& hostFile, const std::string& schema, const Origin& origin) {
    const std::string host = hostFile.string();
    Origin where = origin;
    where.host = host;
    checkDatabaseFile(hostFile, where);
    Statement attach(db_, fmt::format("ATTACH DATABASE ? AS {}", values::quoteIdentifier(schema)),
                     where);
    attach.bind(1, Value(openName(hostFile, access_)), where);
    attach.step(where);
    attach.reset();
    schemas_.insert(schema);
    tables_.clear();
    configureSchema(schema, where);
}

namespace {
constexpr std::size_t kAddressesKept = 256;
}  // namespace

Statement& Connection::statement(std::string_view sql, const Origin& where) {
    if (auto seen = byAddress_.find(sql.data());
        seen != byAddress_.end() && *seen->second.first == sql)
        return *seen->second.second;
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, std::make_unique<Statement>(db_, sql, where)).first;
    // Texts built afresh for a call come at ever new addresses: the map is kept small.
    if (byAddress_.size() >= kAddressesKept) byAddress_.clear();
    byAddress_[sql.data()] = {&it->first, it->second.get()};
    return *it->second;
}

std::shared_ptr<const TableInfo> Connection::table(const std::string& name, const Origin& where) {
    if (auto known = tables_.known(name)) return known;
    return tables_.keep(name, readTable(name, where), rowKey(), where);
}

std::shared_ptr<TableInfo> Connection::readTable(const std::string& name, const Origin& where) {
    auto info = std::make_shared<TableInfo>();
    info->name = name;
    info->quotedName = values::quoteIdentifier(name);
    Params arg{Value(name)};
    {
        StatementUse q(statement("SELECT name, type, pk FROM pragma_table_info(?)", where), {&arg},
                       where);
        while (q.step()) {
            TableColumn c;
            c.name = q.column(0).text();
            c.quoted = values::quoteIdentifier(c.name);
            c.declaredType = q.column(1).text();
            c.affinity = affinityOf(c.declaredType);
            c.numeric = isNumeric(c.affinity);
            c.primaryKey = static_cast<int>(q.columnInteger(2));
            info->add(std::move(c));
        }
    }
    return info;
}

std::vector<db::Column> Connection::columns(const std::string& table, const Origin& where) {
    std::shared_ptr<const TableInfo> info = tables_.known(table);
    if (!info) info = readTable(table, where);
    return {info->columns.begin(), info->columns.end()};
}

void Connection::exec(std::string_view script, const Origin& where) {
    // A script may change tables: what is known of them is read again.
    tables_.clear();
    try {
        execOn(db_, script, where);
    } catch (...) {
        tables_.clear();
        throw;
    }
    tables_.clear();
}

void Connection::runPrepared(const std::string& sql, const Origin& where) {
    Params none;
    StatementUse q(statement(sql, where), {&none}, where);
    q.finish();
}

bool Connection::transactionLost() {
    // The engine rolls a transaction back on its own after some failures (a full disk,
    // an I/O error); its savepoints are gone with it.
    if (depth_ > 0 && sqlite3_get_autocommit(db_) != 0) lost_ = true;
    return lost_;
}

void Connection::closeLevel() {
    if (--depth_ == 0) lost_ = false;
}

ReadStamp Connection::readStamp() const {
    ReadStamp s;
    s.reading = true;
    for (const std::string& schema : schemas_) {
        if (sqlite3_txn_state(db_, schema.c_str()) < SQLITE_TXN_READ) s.reading = false;
        unsigned int version = 0;
        if (sqlite3_file_control(db_, schema.c_str(), SQLITE_FCNTL_DATA_VERSION, &version) !=
            SQLITE_OK)
            s.reading = false;
        s.versions += version;
    }
    s.changes = totalChanges();
    return s;
}

void Connection::begin(const Origin& where) {
    if (transactionLost())
        raise(where, "the enclosing transaction was already rolled back after an error");
    if (depth_ == 0 && writeLock_ == WriteLock::AtBegin)
        runPrepared("BEGIN IMMEDIATE", where);
    else
        runPrepared(fmt::format("SAVEPOINT s{}", depth_ + 1), where);
    ++depth_;
}

void Connection::commit(const Origin& where) {
    if (depth_ == 0) raise(where, "no transaction is open");
    if (transactionLost()) {
        closeLevel();
        raise(where, "the transaction was already rolled back after an error");
    }
    if (depth_ > 1) {
        runPrepared(fmt::format("RELEASE s{}", depth_), where);
        closeLevel();
        return;
    }
    try {
        runPrepared(writeLock_ == WriteLock::AtBegin ? "COMMIT" : "RELEASE s1", where);
    } catch (...) {
        // A commit that failed (a full disk, an I/O error, readers that held the file past
        // the wait) may leave the engine reporting a transaction open whose writes are gone;
        // a second commit would then "succeed" on nothing. The transaction ends here, rolled
        // back: whatever it wrote counts as not written until a read finds it, and nothing
        // can be committed on top of it.
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        depth_ = 0;
        lost_ = false;
        throw;
    }
    closeLevel();
}

void Connection::rollback(const Origin& where) {
    if (depth_ == 0) raise(where, "no transaction is open");
    if (!transactionLost()) {
        if (depth_ == 1 && writeLock_ == WriteLock::AtBegin)
            runPrepared("ROLLBACK", where);
        else
            execOn(db_, fmt::format("ROLLBACK TO s{0}; RELEASE s{0}", depth_), where);
    }
    closeLevel();
}

}  // namespace qor3::db::sqlite
