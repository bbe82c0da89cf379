#pragma once
// The SQLite engine's result codes as the layer's errors: their kind, their reason text, and
// raising them as a DbError.

#include <sqlite3.h>

#include <string>

#include "db/origin.h"

namespace qor3::db::sqlite {

// The engine's result code as a reason: "SQLITE_IOERR_READ, code 266"; "SQLite code N" for a
// code without a name here.
std::string engineReason(int resultCode);

// The kind of a failure that the engine reports with (extended) result code `resultCode`.
ErrorKind engineKind(int resultCode);

// The engine's last error on `db` for result code `rc`, with the errno of the system call
// that failed under it, of the kind its result code tells; a busy database (held by another
// program past the wait) is reported as locked.
[[noreturn]] void raiseEngine(const Origin& where, sqlite3* db, int rc);
[[noreturn]] void raiseEngine(const Origin& where, int rc, std::string engineMessage,
                              int systemError = 0);

}  // namespace qor3::db::sqlite
