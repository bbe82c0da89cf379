#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace qor3::db {

// What kind of failure a DbError is: what callers decide on (never the message text).
enum class ErrorKind {
    Locked,         // another program holds the database past the wait
    Busy,           // the database is in use by another statement of the same connection
    ReadOnly,       // a write where the database or the record source takes none
    Full,           // the disk or the database is full
    Io,             // the file cannot be opened, read or written
    RefusedValue,   // a value that the field it is assigned to cannot take
    NotFound,       // the file, table or field is not there
    Constraint,     // the write would break a key or another constraint of the table
    Engine,         // any other failure of the engine or of its use
    CommitUnknown,  // a commit whose outcome the engine cannot tell (the connection was lost)
};

// Every failure of the database layer. what() names the operation, the database file as
// the data writes it, the source or table, the field where there is one, and the engine's
// own message: the run log's line. operatorText() leaves the source (SQL text) out and names
// the file on the host and the system's reason instead: what an operator is shown.
class DbError : public std::runtime_error {
  public:
    DbError(ErrorKind kind, std::string operation, std::string file, std::string source,
            std::string field, std::string detail, std::string hostFile = {},
            std::string reason = {});
    // A failure of kind Engine.
    DbError(std::string operation, std::string file, std::string source, std::string field,
            std::string detail, std::string hostFile = {}, std::string reason = {});

    ErrorKind kind() const { return kind_; }
    const std::string& operation() const { return operation_; }
    const std::string& file() const { return file_; }
    const std::string& source() const { return source_; }
    const std::string& field() const { return field_; }
    const std::string& detail() const { return detail_; }
    // The host file of `file`, where the layer knew it ("" otherwise).
    const std::string& hostFile() const { return hostFile_; }
    // The system's reason: the failing call's errno text and the engine's extended result
    // code, as far as known ("" otherwise).
    const std::string& reason() const { return reason_; }
    // True when the failure was a database held locked by another process past the wait.
    bool locked() const { return kind_ == ErrorKind::Locked; }

    // "operation: host file (file): field f: detail (reason)", without the source. `hostFile`
    // stands in for the layer's own when that is unknown; with neither, the file alone.
    std::string operatorText(std::string_view hostFile = {}) const;

  private:
    ErrorKind kind_;
    std::string operation_, file_, source_, field_, detail_, hostFile_, reason_;
};

// The system's reason for an errno value (strerror); "" for 0.
std::string systemReason(int error);

}  // namespace qor3::db
