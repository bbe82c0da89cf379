#pragma once
// One old file copied into one new file: every table of a layout that the old file holds
// (columns matched by name without regard to case, rows in the old file's order), or every
// table as it is. The new file is put in place only when every row of every table was
// copied (and, with verify, read back equal); otherwise no new file is left.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "layouts.h"
#include "old_file.h"
#include "progress.h"

namespace qor3::migrate {

struct RefusedValue {
    std::int64_t row = 0;  // 1 for the old table's first row
    std::string column;    // as the old table names it
    std::string value;     // as describe() renders it
    std::string reason;
};

struct TableReport {
    std::string table;    // in the new file
    std::string oldName;  // in the old file
    std::int64_t read = 0, written = 0;
    std::vector<std::string> unplaced;  // old columns the layout has no place for (not copied)
    std::vector<std::string> missing;   // layout columns the old table lacks (Null or default)
    std::vector<RefusedValue> refused;
    std::string problem;  // the table could not be read whole
};

struct FileReport {
    std::string what;  // "main", "register 2", "all tables", ...
    std::filesystem::path oldFile, newFile;
    std::string format;  // of the old file
    std::vector<TableReport> tables;
    std::vector<std::string> absentTables;  // layout tables the old file lacks (left empty)
    std::vector<std::string> extraTables;   // old tables the layout has no place for
    std::vector<std::string> verifyProblems;
    std::string failure;  // why no new file was written; empty when it was
    bool verified = false;
    bool written = false;

    std::size_t refusedValues() const;
};

struct ConvertOptions {
    bool replace = false;  // --force: an existing new file is replaced
    bool verify = false;   // read both files again before the new one is put in place
    Progress* progress = nullptr;
    // Set (by a signal) to stop between two rows: the file is then not written.
    const volatile int* interrupted = nullptr;
};

// kind: the layout to build; nullopt copies every table as it is, types mapped.
FileReport convertFile(const OldFileOpener& open, const std::filesystem::path& oldFile,
                       const std::filesystem::path& newFile, std::optional<Kind> kind,
                       const ConvertOptions& options);

// The SQLite type that --all-tables gives an old column.
std::string sqliteTypeOf(OldType type);

}  // namespace qor3::migrate
