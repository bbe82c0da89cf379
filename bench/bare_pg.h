#pragma once
// Bare libpq for the PostgreSQL floors of the benchmarks: one connection in pipeline mode and
// statements prepared once, bound in order.
//
// A write is only sent; a read sends its query with a Sync and then takes, in order, the
// answers of every write sent since the last one (any failure throws) and its own rows. So
// the writes of a line travel with the next read, and a batch costs a round trip per read
// and one for its COMMIT. Each parameter goes in as the text its field takes for the value
// (the migration's rules: a whole number stays whole, a double keeps its bits, an untyped
// field a JSON string or number, a bytea field the text's bytes), with the parameter's type
// as the server inferred it when the statement was prepared. Result fields are read back in
// the same way: bigint as an integer, double precision as a double, text as a text, bytea
// as a text of its bytes, the untyped jsonb as the text or number it holds.

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cell.h"
#include "pg_value.h"
#include "values/value.h"

struct pg_conn;
struct pg_result;

namespace qor3::bench {

class PgStmt;

class PgDb {
  public:
    // Connects (the connection string is libpq's; no message quotes it). Fails
    // (std::runtime_error) when the server does not answer.
    explicit PgDb(const std::string& conninfo);
    ~PgDb();
    PgDb(const PgDb&) = delete;
    PgDb& operator=(const PgDb&) = delete;

    // Prepares `sql` under a name of its own (returned); `types` gets its parameters' field
    // types. Only before startPipeline().
    std::string prepare(const std::string& sql, std::vector<migrate::pg::FieldType>& types);
    void startPipeline();

    // A statement without rows (BEGIN, a write): sent, its answer checked with the next read.
    void send(const std::string& name, const std::vector<std::optional<std::string>>& params);
    void sendSql(const std::string& sql);
    // A statement with rows: sends it with everything before it and waits for all answers.
    pg_result* read(const std::string& name, const std::vector<std::optional<std::string>>& params);
    // A statement with rows sent ahead: its rows go to `to` with the next round trip.
    void sendAhead(const std::string& name, const std::vector<std::optional<std::string>>& params,
                   PgStmt* to);
    // A round trip for what has been sent.
    void sync() { drain(nullptr, nullptr); }
    // COMMIT, waited for: fails unless the server answers "COMMIT" (a transaction that
    // failed answers "ROLLBACK").
    void commit();
    // ROLLBACK after a failure, answers ignored.
    void rollback();

    migrate::pg::FieldType typeOf(unsigned oid) const;

    // Since startPipeline(): statements sent, and Syncs waited for (round trips).
    long statements() const { return statements_; }
    long roundTrips() const { return roundTrips_; }

  private:
    void drain(pg_result** rows, std::string* commitTag);
    pg_conn* conn_ = nullptr;
    std::map<unsigned, migrate::pg::FieldType> types_;
    struct Pending {
        std::string what;
        PgStmt* ahead = nullptr;  // a read sent ahead, which takes its rows
    };
    std::vector<Pending> pending_;  // what each answer still to come is for
    bool pipeline_ = false;
    int prepared_ = 0;
    long statements_ = 0, roundTrips_ = 0;
};

// A statement prepared once. use() clears its parameters; they are bound in order.
class PgStmt {
  public:
    PgStmt(PgDb& db, const char* sql);
    ~PgStmt();
    PgStmt(const PgStmt&) = delete;
    PgStmt& operator=(const PgStmt&) = delete;

    PgStmt& use();
    PgStmt& text(std::string_view t) { return value(values::Value(std::string(t))); }
    PgStmt& real(double d) { return value(values::Value(d)); }
    PgStmt& integer(std::int64_t i) { return value(values::Value(i)); }
    PgStmt& copy(sqlite3_value* field);  // a register's field, storage type and all
    PgStmt& value(const values::Value& x);

    bool row();   // the first call runs the statement; then one row at a time
    void run();   // a write: sent
    void done();  // the rows are let go
    // Sends the bound read now, to travel with the next round trip. The next row() after
    // the statement is bound again takes its rows when the parameters are the same (else it
    // runs the statement); forget() lets them go unread.
    void ahead();
    void forget();

    bool isNull(int c) const;
    std::int64_t i(int c) const;
    values::Value val(int c) const;

  private:
    friend class PgDb;
    void receive(pg_result* rows);
    PgStmt& cell(const migrate::Cell& c);
    PgDb& db_;
    std::string name_, sql_;
    std::vector<migrate::pg::FieldType> types_;
    std::vector<std::optional<std::string>> params_;
    pg_result* rows_ = nullptr;
    int row_ = -1;
    std::vector<std::optional<std::string>> aheadParams_;
    pg_result* aheadRows_ = nullptr;
    bool ahead_ = false;    // sent ahead, not yet taken
    bool waiting_ = false;  // sent ahead, not yet answered
};

// A register's field as a cell, and a cell as the values layer holds it (a blob as the text
// of its bytes).
migrate::Cell cellOf(sqlite3_value* field);
values::Value valueOf(const migrate::Cell& c);

}  // namespace qor3::bench
