#pragma once
// The back-office folder and main database path as start-up derives them from the company
// record's `database` field; shared by start-up and the configuration check.

#include <optional>
#include <string>

namespace qor3 {

// The components of `database` before the one that names the main database (trimmed,
// exactly "dati.mdb", "Dati.mdb" or "DATI.MDB"), each followed by a backslash. Only the
// first 11 components are looked at; nullopt when none of them names it.
std::optional<std::string> dataFolderOfDatabase(const std::string& database);

// ASCII letters upper-cased only: the path layer matches names without regard to ASCII
// case, so a folder whose name holds other letters is still found under its own spelling.
std::string upperAscii(std::string s);

}  // namespace qor3
