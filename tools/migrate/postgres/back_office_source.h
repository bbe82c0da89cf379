#pragma once
// The store's SQLite back office, found under ROOT as qor3 finds it and read in one read
// transaction, so that the copy and its check see the same rows.
//
// qor3 runs in ROOT/C, so its company file is C:\vask\kelvo.mdb; the `database` field of
// its `società` record (codute 1) names the main file (C:\kelvo\dati.mdb, matched without
// regard to case), and the sales and loyalty files, vendite.mdb and fidel.mdb, lie in the
// main file's folder (C:\kelvo\ when the field names none).

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cell.h"

namespace qor3::migrate::pg {

struct BackOfficeFile {
    std::string schema;       // its schema on the server, and its name on the connection
    std::string windowsPath;  // as qor3 names it
    std::filesystem::path hostPath;
};

// main (dati.mdb), vendite (vendite.mdb), fidel (fidel.mdb). MoveError naming the file or
// the record when one cannot be found.
std::vector<BackOfficeFile> findBackOffice(const std::filesystem::path& root);

// The rows of one table in rowid order: its rowid and a cell per column.
class SourceRows {
  public:
    SourceRows(sqlite3* db, const std::string& schema, const std::string& table);
    ~SourceRows();
    SourceRows(const SourceRows&) = delete;
    SourceRows& operator=(const SourceRows&) = delete;

    const std::vector<std::string>& columns() const { return columns_; }
    bool next(std::int64_t& rowid, std::vector<Cell>& cells);

  private:
    sqlite3_stmt* stmt_ = nullptr;
    std::string what_;
    std::vector<std::string> columns_;
};

class BackOfficeSource {
  public:
    // Opens the files read-only as one connection (the main file with the others attached
    // under their schema names) and starts a read transaction on all three.
    explicit BackOfficeSource(const std::vector<BackOfficeFile>& files);
    ~BackOfficeSource();
    BackOfficeSource(const BackOfficeSource&) = delete;
    BackOfficeSource& operator=(const BackOfficeSource&) = delete;

    // The tables of a file, in the order they were created.
    std::vector<std::string> tables(const std::string& schema);
    std::unique_ptr<SourceRows> rows(const std::string& schema, const std::string& table);

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace qor3::migrate::pg
