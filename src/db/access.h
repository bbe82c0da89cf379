#pragma once
// How a database session opens its files.

namespace qor3::db {

// ReadWrite: the program's own work, which puts each file in rollback-journal mode.
// ReadOnly: reports (qor3 --check), which change nothing on disk, not even the journal mode.
enum class Access { ReadWrite, ReadOnly };

}  // namespace qor3::db
