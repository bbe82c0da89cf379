#pragma once
// Rows written to one table in multi-row INSERT statements, so that a large table costs a
// few thousand statements instead of one per row. Runs inside the caller's transaction.

#include <string>
#include <vector>

#include "db/session.h"
#include "values/value.h"

namespace qor3::demo {

class BatchInsert {
  public:
    BatchInsert(db::Session& session, std::string path, std::string table,
                std::vector<std::string> columns);

    // One row, one value per column in the order given to the constructor.
    void add(std::vector<values::Value> row);
    // Writes what is pending. Must be called after the last add(); the destructor does not.
    void flush();
    long rows() const { return rows_; }

  private:
    std::string statementFor(std::size_t rowCount) const;

    db::Session& session_;
    std::string path_, table_;
    std::vector<std::string> columns_;
    std::size_t rowsPerStatement_;
    std::string fullStatement_;
    db::Params pending_;
    std::size_t pendingRows_ = 0;
    long rows_ = 0;
};

}  // namespace qor3::demo
