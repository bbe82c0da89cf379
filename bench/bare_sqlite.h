#pragma once
// Bare SQLite for the floors of the benchmarks: a connection with the program's settings of
// every file (rollback journal, full sync, the same page cache) and statements prepared once,
// bound in order.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "values/value.h"

namespace qor3::bench {

using values::Value;

// The message is that of the connection's latest failed call, so call this before using the
// connection again.
[[noreturn]] inline void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

inline void exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

// The program's settings of every file: rollback journal, full sync, the same page cache.
inline void configure(sqlite3* db, const std::string& schema) {
    exec(db, "PRAGMA " + schema + ".journal_mode=DELETE");
    // This and the cache size belong to the connection, not the file, so they are set at each
    // opening. SQLite refuses to change synchronous inside a transaction.
    exec(db, "PRAGMA " + schema + ".synchronous=FULL");
    // A negative size counts KiB instead of pages: 32768 KiB is 32 MiB whatever the page size.
    exec(db, "PRAGMA " + schema + ".cache_size=-32768");
}

class Db {
  public:
    explicit Db(const std::filesystem::path& file) {
        // Without the create flag a missing file is an error, not a new empty database.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail(db_, "open " + file.string());
        sqlite3_busy_timeout(db_, 5000);
        exec(db_, "PRAGMA foreign_keys=OFF");
        configure(db_, "main");
    }
    // The v2 close waits for statements not yet finalized, so a Stmt may be destroyed after its
    // Db.
    ~Db() { sqlite3_close_v2(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    // The path is bound, so quotes in it need no escaping; `schema` goes into the SQL as it stands
    // and must be a plain identifier. Attach before preparing statements that name it.
    void attach(const std::filesystem::path& file, const std::string& schema) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, ("ATTACH DATABASE ? AS " + schema).c_str(), -1, &s, nullptr) !=
            SQLITE_OK)
            fail(db_, "attach " + file.string());
        sqlite3_bind_text(s, 1, file.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(s);
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) fail(db_, "attach " + file.string());
        configure(db_, schema);
    }
    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// A statement prepared once. use() resets it and clears its parameters; parameters are
// bound in order.
class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) fail(db, sql);
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& use() {
        // A reset keeps the old bindings, so they are cleared as well: a parameter left unbound is
        // Null, not the previous row's value.
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        n_ = 0;
        return *this;
    }
    Stmt& text(std::string_view t) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the text may be a temporary.
        sqlite3_bind_text(s_, ++n_, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& real(double d) {
        sqlite3_bind_double(s_, ++n_, d);
        return *this;
    }
    Stmt& integer(std::int64_t i) {
        sqlite3_bind_int64(s_, ++n_, i);
        return *this;
    }
    // A field copied as it is stored, storage type and all.
    Stmt& copy(sqlite3_value* field) {
        // A field from another statement is valid only until that one steps or resets, so copy it
        // before moving on.
        sqlite3_bind_value(s_, ++n_, field);
        return *this;
    }
    Stmt& value(const values::Value& x) {
        switch (x.kind()) {
            case Value::Kind::Null:
                sqlite3_bind_null(s_, ++n_);
                return *this;
            case Value::Kind::Integer:
                return integer(x.integer());
            case Value::Kind::Real:
                return real(x.real());
            case Value::Kind::Text:
                return text(x.text());
        }
        return *this;
    }
    // Stop at false: another step would start the statement afresh.
    bool row() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail(db_, sqlite3_sql(s_));
        return false;
    }
    void run() {
        row();
        sqlite3_reset(s_);
    }
    void done() { sqlite3_reset(s_); }

    bool isNull(int c) const { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
    // SQLite converts here instead of failing: Null reads as 0 and the text "12" as 12, where
    // PgStmt::i() throws.
    std::int64_t i(int c) const { return sqlite3_column_int64(s_, c); }
    sqlite3_value* field(int c) const { return sqlite3_column_value(s_, c); }
    // The field as the values layer holds it.
    values::Value val(int c) const {
        switch (sqlite3_column_type(s_, c)) {
            case SQLITE_INTEGER:
                return Value(static_cast<std::int64_t>(sqlite3_column_int64(s_, c)));
            case SQLITE_FLOAT:
                return Value(sqlite3_column_double(s_, c));
            case SQLITE_NULL:
                return Value();
            default: {
                // An empty blob has a null pointer, hence the fallback.
                const auto* p = static_cast<const char*>(sqlite3_column_blob(s_, c));
                return Value(
                    std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s_, c))));
            }
        }
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
    int n_ = 0;
};

}  // namespace qor3::bench
