#pragma once
// Old Access files read through libmdb (Debian's mdbtools): Jet 3 (Access 97), Jet 4
// (Access 2000-2003) and the Access 2007+ format (.accdb), opened read-only. What the
// library cannot read, this reader cannot either: .accdb files encrypted with a password,
// attachment fields of .accdb files (their number is read, not the attached files), and the
// Large Number type of Access 2016 and later (a table holding one fails to read).

#include <filesystem>
#include <memory>

#include "old_file.h"

namespace qor3::migrate {

std::unique_ptr<OldFile> openMdbFile(const std::filesystem::path& file);

}  // namespace qor3::migrate
