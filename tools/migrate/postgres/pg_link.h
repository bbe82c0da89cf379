#pragma once
// The move's one connection to the PostgreSQL server, over libpq.
//
// The connection string is the operator's, for libpq alone: it may name a service of the
// service file, and the password comes from libpq's password file, never from the string.
// A string that holds a password is refused; no message quotes the string (only the
// server's host and database name are ever shown).

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace qor3::migrate::pg {

// Every failure of the move: the message says what was being done and why.
class MoveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A field of a result row: nullopt for NULL, else the server's text form.
using OutputField = std::optional<std::string>;

class Link {
  public:
    // Connects; MoveError when the string holds a password, cannot be read, or the server
    // does not answer (with libpq's reason, which names the host, not the string).
    explicit Link(const std::string& conninfo);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // "database qor3 on /run/postgresql:5432", for the report.
    std::string where() const;

    // Runs a statement without parameters; MoveError naming `what` on failure.
    void exec(const std::string& sql, const std::string& what);
    // Runs a statement with text parameters ($1, $2, ...); the rows in text form.
    std::vector<std::vector<OutputField>> query(const std::string& sql,
                                                const std::vector<std::string>& params,
                                                const std::string& what);
    // COMMIT; MoveError when the server did not confirm it. `unknown` is set when the
    // answer was lost, so that nobody can say whether the transaction was written.
    void commit(bool& unknown);

    // COPY ... FROM STDIN: starts it, takes data, ends it with the server's row count.
    void copyStart(const std::string& sql, const std::string& what);
    void copyData(const std::string& data, const std::string& what);
    std::uint64_t copyEnd(const std::string& what);
    // Ends a started COPY with an error: the server refuses it and the transaction aborts.
    void copyAbort(const std::string& why);

    // A query whose rows are read one at a time (libpq's single-row mode).
    void streamStart(const std::string& sql, const std::string& what);
    // The next row, or false at the end (MoveError when the query failed).
    bool streamNext(std::vector<OutputField>& row, const std::string& what);

  private:
    [[noreturn]] void fail(const std::string& what, pg_result* result);
    pg_conn* conn_ = nullptr;
};

}  // namespace qor3::migrate::pg
