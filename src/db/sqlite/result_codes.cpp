/*
 * Turns SQLite result codes into the layer's raised errors. Both forms of raiseEngine end in the
 * second, which joins the system's reason with the code's name, picks a kind and hands everything
 * to raise, so neither returns. The name is looked up by the whole code but the kind by its
 * primary part, so an extended code that has no name here still gets the right kind.
 */
#include "db/sqlite/result_codes.h"

#include <fmt/format.h>

#include <utility>

namespace qor3::db::sqlite {
namespace {

// The names of the result codes an operator meets; the rest are told by number.
const char* codeName(int rc) {
    // The whole code is compared, so an extended code matches only its own label: 266 is
    // SQLITE_IOERR_READ and does not fall back to SQLITE_IOERR (10).
    switch (rc) {
        case SQLITE_ERROR:
            return "SQLITE_ERROR";
        case SQLITE_PERM:
            return "SQLITE_PERM";
        case SQLITE_BUSY:
            return "SQLITE_BUSY";
        case SQLITE_LOCKED:
            return "SQLITE_LOCKED";
        case SQLITE_NOMEM:
            return "SQLITE_NOMEM";
        case SQLITE_READONLY:
            return "SQLITE_READONLY";
        case SQLITE_IOERR:
            return "SQLITE_IOERR";
        case SQLITE_CORRUPT:
            return "SQLITE_CORRUPT";
        case SQLITE_FULL:
            return "SQLITE_FULL";
        case SQLITE_CANTOPEN:
            return "SQLITE_CANTOPEN";
        case SQLITE_PROTOCOL:
            return "SQLITE_PROTOCOL";
        case SQLITE_SCHEMA:
            return "SQLITE_SCHEMA";
        case SQLITE_CONSTRAINT:
            return "SQLITE_CONSTRAINT";
        case SQLITE_MISMATCH:
            return "SQLITE_MISMATCH";
        case SQLITE_NOTADB:
            return "SQLITE_NOTADB";
        case SQLITE_IOERR_READ:
            return "SQLITE_IOERR_READ";
        case SQLITE_IOERR_SHORT_READ:
            return "SQLITE_IOERR_SHORT_READ";
        case SQLITE_IOERR_WRITE:
            return "SQLITE_IOERR_WRITE";
        case SQLITE_IOERR_FSYNC:
            return "SQLITE_IOERR_FSYNC";
        case SQLITE_IOERR_TRUNCATE:
            return "SQLITE_IOERR_TRUNCATE";
        case SQLITE_IOERR_FSTAT:
            return "SQLITE_IOERR_FSTAT";
        case SQLITE_IOERR_DELETE:
            return "SQLITE_IOERR_DELETE";
        case SQLITE_IOERR_ACCESS:
            return "SQLITE_IOERR_ACCESS";
        case SQLITE_IOERR_LOCK:
            return "SQLITE_IOERR_LOCK";
        case SQLITE_IOERR_NOMEM:
            return "SQLITE_IOERR_NOMEM";
        case SQLITE_READONLY_DBMOVED:
            return "SQLITE_READONLY_DBMOVED";
        case SQLITE_CANTOPEN_ISDIR:
            return "SQLITE_CANTOPEN_ISDIR";
        case SQLITE_CANTOPEN_FULLPATH:
            return "SQLITE_CANTOPEN_FULLPATH";
        case SQLITE_CORRUPT_INDEX:
            return "SQLITE_CORRUPT_INDEX";
        case SQLITE_BUSY_SNAPSHOT:
            return "SQLITE_BUSY_SNAPSHOT";
        case SQLITE_CONSTRAINT_UNIQUE:
            return "SQLITE_CONSTRAINT_UNIQUE";
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return "SQLITE_CONSTRAINT_PRIMARYKEY";
        case SQLITE_CONSTRAINT_NOTNULL:
            return "SQLITE_CONSTRAINT_NOTNULL";
        default:
            return nullptr;
    }
}

}  // namespace

std::string engineReason(int resultCode) {
    const char* name = codeName(resultCode);
    // A string cannot be built from a null pointer, so the unnamed code leaves here, with its
    // number as the only clue.
    if (name == nullptr) return "SQLite code " + std::to_string(resultCode);
    return std::string(name) + ", code " + std::to_string(resultCode);
}

// Masking lets one label cover a family: SQLITE_CONSTRAINT_UNIQUE is 2067, 2067 & 0xff is 19,
// which is SQLITE_CONSTRAINT.
ErrorKind engineKind(int resultCode) {
    // An extended code keeps its primary code in the low byte.
    switch (resultCode & 0xff) {
        case SQLITE_BUSY:  // another connection holds the file's lock past the busy timeout
            return ErrorKind::Locked;
        case SQLITE_LOCKED:  // a conflict inside this connection (a table read while dropped)
            return ErrorKind::Busy;
        case SQLITE_READONLY:
            return ErrorKind::ReadOnly;
        case SQLITE_FULL:
            return ErrorKind::Full;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            return ErrorKind::Io;
        case SQLITE_CONSTRAINT:
            return ErrorKind::Constraint;
        // Corruption, lack of memory and plain SQL errors, among others, share this kind; only the
        // reason text tells them apart.
        default:
            return ErrorKind::Engine;
    }
}

// Call this before any other use of `db`, since SQLite keeps only the latest error there. Without
// a connection the message is the general text for the code, and no errno is passed on.
void raiseEngine(const Origin& where, sqlite3* db, int rc) {
    raiseEngine(where, rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                db != nullptr ? sqlite3_system_errno(db) : 0);
}

void raiseEngine(const Origin& where, int rc, std::string engine, int systemError) {
    std::string reason = systemReason(systemError);
    // The separator appears only when there is a system reason to put before the engine's.
    reason += (reason.empty() ? "" : "; ") + engineReason(rc);
    const ErrorKind kind = engineKind(rc);
    // Only Locked is reworded, with SQLite's own text kept in brackets. SQLITE_LOCKED has kind
    // Busy and keeps its message, as no other program is involved.
    if (kind == ErrorKind::Locked)
        engine = fmt::format("the database is locked by another program ({})", engine);
    raise(where, kind, std::move(engine), std::move(reason));
}

}  // namespace qor3::db::sqlite
