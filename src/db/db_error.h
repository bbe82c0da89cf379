#pragma once
#include <stdexcept>
#include <string>

namespace qor3::db {

// Every failure of the database layer. The message names the operation, the database file,
// the source or table, the field where there is one, and the engine's own message.
class DbError : public std::runtime_error {
  public:
    DbError(std::string operation, std::string file, std::string source, std::string field,
            std::string detail);

    const std::string& operation() const { return operation_; }
    const std::string& file() const { return file_; }
    const std::string& source() const { return source_; }
    const std::string& field() const { return field_; }
    const std::string& detail() const { return detail_; }
    // True when the failure was a database held locked by another process past the wait.
    bool locked() const { return locked_; }
    void setLocked(bool v) { locked_ = v; }

  private:
    std::string operation_, file_, source_, field_, detail_;
    bool locked_ = false;
};

}  // namespace qor3::db
