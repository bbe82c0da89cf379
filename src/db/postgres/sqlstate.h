#pragma once
// The server's error codes (SQLSTATE) as the kinds of failure callers decide on.

#include <string_view>

#include "db/db_error.h"

namespace qor3::db::pg {

// 55P03 (lock wait timed out) Locked; 40P01 (deadlock) and 40001 (serialization failure)
// Busy, to be tried again; class 08 and the server's shutdown of the session (57P01..57P03)
// Io; 53100 (disk full) Full; class 23 Constraint; 25006 (read-only transaction) ReadOnly;
// anything else Engine. A connection found lost is Io whatever the code.
ErrorKind kindOfSqlState(std::string_view sqlState);

}  // namespace qor3::db::pg
