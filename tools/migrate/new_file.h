#pragma once
// The new SQLite file, built in a temporary file beside its final place and moved there
// only when it is complete: an interrupted or refused conversion leaves no new file, and
// an existing file is replaced only when asked (--force).

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cell.h"
#include "convert.h"

namespace qor3::migrate {

// Every failure of the converter's own work (the new file, the store's paths): the message
// names the file and what failed.
class MigrateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct LayoutColumn {
    std::string name;
    std::string declaredType;
    Affinity affinity = Affinity::Blob;
    bool notNull = false;
    bool rowidKey = false;  // an INTEGER PRIMARY KEY: a Null there would be given a number
};

struct LayoutTable {
    std::string name;
    std::vector<LayoutColumn> columns;
};

// Writes rows into one table of the new file.
class RowWriter {
  public:
    RowWriter(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
              const std::string& file);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;
    // Inserts one row (a cell per column given to the constructor). False with the engine's
    // message when the row is refused (a constraint); MigrateError on any other failure.
    bool insert(const std::vector<Cell>& cells, std::string& refusal);

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string file_;
};

// Reads the cells of a table of the new file in the order they were written.
class RowReader {
  public:
    RowReader(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
              const std::string& file);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;
    bool next(std::vector<Cell>& cells);

  private:
    sqlite3_stmt* stmt_ = nullptr;
    std::string file_;
};

class NewFile {
  public:
    // Fails when `target` exists and `replace` is false, or its folder does not exist.
    NewFile(std::filesystem::path target, bool replace);
    ~NewFile();  // removes the temporary file unless it was published
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temp_; }

    void exec(std::string_view script);
    // The tables of the file with their columns, in the order they were created.
    std::vector<LayoutTable> tables();
    void createTable(const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& columnTypes);
    std::unique_ptr<RowWriter> writer(const std::string& table,
                                      const std::vector<std::string>& columns);
    std::unique_ptr<RowReader> reader(const std::string& table,
                                      const std::vector<std::string>& columns);
    // Closes the file, writes it to disk and moves it to the target (replacing an existing
    // one only when asked at construction).
    void publish();

  private:
    std::filesystem::path target_, temp_;
    bool replace_;
    sqlite3* db_ = nullptr;
    bool published_ = false;
};

}  // namespace qor3::migrate
