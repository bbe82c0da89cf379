#pragma once
// The SQLite engine's two kinds of record source (one updatable table, or a read-only query).
// Each stands on the first record, or at end when there is none.

#include <memory>
#include <string>

#include "db/recordset_impl.h"
#include "db/sqlite/connection.h"

namespace qor3::db::sqlite {

std::unique_ptr<Recordset::Impl> openTableSource(std::shared_ptr<Connection> conn, std::string file,
                                                 std::string source, std::string table,
                                                 std::string where, std::string orderBy,
                                                 Params params);
std::unique_ptr<Recordset::Impl> openQuerySource(std::shared_ptr<Connection> conn, std::string file,
                                                 std::string source, Params params);

}  // namespace qor3::db::sqlite
