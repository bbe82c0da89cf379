/*
 * Wraps one prepared SQLite statement: the constructor compiles the SQL, values are bound, step
 * moves from row to row, and column or readRow reads the row it stands on. After a reset the same
 * statement can be bound and run again without being parsed anew. Failures while preparing,
 * binding or stepping are raised as errors with SQLite's message.
 */
#include "db/sqlite/statement.h"

#include "db/sqlite/result_codes.h"

namespace qor3::db::sqlite {

Statement::Statement(sqlite3* db, std::string_view sql, const Origin& where) {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is released by hand
        // before raising.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        raiseEngine(where, db, rc);
    }
    // SQLite accepts a text that is blank or only a comment, and reports success with a null
    // handle.
    if (stmt_ == nullptr) raise(where, "the statement is empty");
    // SQLite compiles just the first statement and points `tail` behind it. "SELECT 1; " passes,
    // while "SELECT 1; SELECT 2" stops at the second S and raises.
    for (; tail != nullptr && tail < sql.data() + sql.size(); ++tail) {
        char c = *tail;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            raise(where, "only one statement is allowed here");
        }
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

std::string Statement::columnName(int i) const {
    const char* name = sqlite3_column_name(stmt_, i);
    return name != nullptr ? name : "";
}

void Statement::bind(int index, const Value& v, const Origin& where) {
    // SQLite copies the text during the call, so the caller may drop the value at once.
    bind(index, v, where, SQLITE_TRANSIENT);
}

void Statement::bindBorrowed(int index, const Value& v, const Origin& where) {
    // SQLite keeps the pointer, and a reset does not remove it, so bind again before the next run
    // if the value is gone.
    bind(index, v, where, SQLITE_STATIC);
}

// Indexes start at 1, and SQLite refuses to bind while a run is under way, so reset first. `text`
// matters only for texts.
void Statement::bind(int index, const Value& v, const Origin& where, sqlite3_destructor_type text) {
    int rc = SQLITE_OK;
    switch (v.kind()) {
        case Value::Kind::Null:
            rc = sqlite3_bind_null(stmt_, index);
            break;
        case Value::Kind::Integer:
            rc = sqlite3_bind_int64(stmt_, index, v.integer());
            break;
        case Value::Kind::Real:
            rc = sqlite3_bind_double(stmt_, index, v.real());
            break;
        case Value::Kind::Text: {
            const std::string& t = v.text();
            rc = sqlite3_bind_text64(stmt_, index, t.data(), t.size(), text, SQLITE_UTF8);
            break;
        }
    }
    if (rc != SQLITE_OK) raiseEngine(where, sqlite3_db_handle(stmt_), rc);
}

bool Statement::step(const Origin& where) {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is copied first because its buffer belongs to the connection and later calls may
    // overwrite it. The reset then ends the failed run.
    std::string message = sqlite3_errmsg(sqlite3_db_handle(stmt_));
    sqlite3_reset(stmt_);
    raiseEngine(where, rc, std::move(message));
}

Value Statement::column(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER:
            return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(stmt_, i));
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
            // The length is asked for after the text, so that it counts the bytes of the UTF-8
            // form just fetched.
            int n = sqlite3_column_bytes(stmt_, i);
            return Value(std::string(p, static_cast<std::size_t>(n)));
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
            int n = sqlite3_column_bytes(stmt_, i);
            // SQLite gives a null pointer for a blob of length zero.
            return Value(p != nullptr ? std::string(p, static_cast<std::size_t>(n))
                                      : std::string());
        }
        default:
            return Value();
    }
}

// Reads as many columns as `row` has fields: with `first` 1 and three fields, columns 1, 2 and 3
// fill fields 0, 1 and 2. The texts of the row read before are dropped.
void Statement::readRow(int first, RowValues& row) const {
    row.clearTexts();
    for (std::size_t k = 0; k < row.size(); ++k) {
        const int i = first + static_cast<int>(k);
        // The type is taken before the value, because fetching a value may convert it and leave
        // the type undefined.
        const int type = sqlite3_column_type(stmt_, i);
        switch (type) {
            case SQLITE_INTEGER:
                row.setInteger(k, sqlite3_column_int64(stmt_, i));
                break;
            case SQLITE_FLOAT:
                row.setReal(k, sqlite3_column_double(stmt_, i));
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {  // a blob reads as the text of its bytes
                const void* p = type == SQLITE_TEXT
                                    ? static_cast<const void*>(sqlite3_column_text(stmt_, i))
                                    : sqlite3_column_blob(stmt_, i);
                const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
                row.setText(k, static_cast<const char*>(p), p != nullptr ? n : 0);
                break;
            }
            default:
                row.setNull(k);
        }
    }
}

// The bound values stay. The returned code is ignored, as it only repeats a failure that step has
// already raised.
void Statement::reset() { sqlite3_reset(stmt_); }

}  // namespace qor3::db::sqlite
