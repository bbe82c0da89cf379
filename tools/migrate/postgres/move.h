#pragma once
// qor3-migrate --to-postgres: copies a store's SQLite back office (dati.mdb, vendite.mdb,
// fidel.mdb) into an empty PostgreSQL database that holds the back office's schemas
// (sql/postgres/: the schemas main, vendite and fidel).
//
// All in one transaction: the target's tables are locked and must all be empty; every
// table of each file goes into its table of the same name, field by field by name, its
// rowid into the field rowid; a value that its field cannot take stops the move. Then every
// table is read back and compared with the file (the rows in rowid order, each value exact,
// doubles bit for bit), each identity is set past the highest rowid, and only then is the
// transaction committed. Any failure before the commit leaves the database as it was.

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pg_link.h"

namespace qor3::migrate::pg {

struct MovedTable {
    std::string name;  // schema.table
    std::uint64_t rows = 0;
};

struct MoveReport {
    std::string where;  // Link::where()
    std::vector<MovedTable> tables;
};

// The COMMIT's answer was lost: the database holds either the whole copy or nothing.
class CommitUnknown : public MoveError {
  public:
    using MoveError::MoveError;
};

// Throws MoveError (nothing written), or CommitUnknown. `interrupted`, when set, stops the
// move at the next row.
MoveReport moveToPostgres(const std::string& conninfo, const std::filesystem::path& root,
                          const volatile std::sig_atomic_t* interrupted);

}  // namespace qor3::migrate::pg
