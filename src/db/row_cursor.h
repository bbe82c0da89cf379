#pragma once
// The current row of one table, identified by its row key, with the change pending on it:
// the part that updatable record sources and opened tables share.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/field_guess.h"
#include "db/record_sources.h"

namespace qor3::db {

// Fails (at `where`, naming the column) as an assignment of `v` to column `c` is refused: a
// text that does not spell a number, for a numeric column.
void checkAssignable(const TableColumn& c, const Value& v, const Origin& where);

// The row key of a row just added: known, or pending on the engine, which gives it when
// asked (none: its insert failed, and that failure was raised where it was found).
struct AddedRow {
    std::int64_t key = 0;
    std::shared_ptr<PendingRowKey> pending;
    std::optional<std::int64_t> get(const Origin& where) const {
        return pending ? pending->get(where) : std::optional<std::int64_t>(key);
    }
};

class RowCursor {
  public:
    RowCursor(std::shared_ptr<RecordHost> conn, std::shared_ptr<const TableInfo> info,
              std::string file, std::string source);

    RecordHost& connection() const { return *conn_; }
    const TableInfo& info() const { return *info_; }
    const std::string& file() const { return file_; }
    const std::string& source() const { return source_; }
    Origin origin(std::string_view operation, std::string_view field = {}) const {
        return Origin{operation, file_, source_, field};
    }
    // "SELECT row key, <columns> FROM <table>": the head of every query that yields rows
    // for take().
    const std::string& selectHead() const { return info_->selectHead; }
    const std::string& quotedTable() const { return info_->quotedName; }
    const std::string& rowKey() const { return info_->rowKey; }

    bool onRow() const { return onRow_; }
    std::int64_t currentRowKey() const { return rowKey_; }
    // Makes the row that `q` stands on (row key first, then the columns) the current one.
    void take(const StatementUse& q);
    // Makes the row with that row key current; false (and no current row) when it is gone.
    bool load(std::int64_t keyValue);
    // Makes a row read beforehand current: its row key and its values (taken over, swapped).
    void takeRead(std::int64_t keyValue, RowValues& values);
    std::size_t columnCount() const { return values_.size(); }
    void clear() { onRow_ = false; }

    Value field(std::string_view name) const;
    int fieldIndex(std::string_view name) const;  // fails as field() does for an unknown name
    Value fieldAt(int i) const;                   // the field at a place from fieldIndex()
    bool hasField(std::string_view name) const { return info_->find(name) >= 0; }
    std::vector<std::string> fieldNames() const;

    void addNew();
    void edit();
    void set(std::string_view name, Value&& v);
    // Writes the pending change. Returns the row key of an added record (the current row
    // stays as it was); an edited row holds its values as stored.
    std::optional<AddedRow> update();
    void cancel();
    bool pending() const { return mode_ != Mode::None; }

  private:
    enum class Mode { None, Adding, Editing };
    int column(std::string_view name, std::string_view operation) const;
    // Field i: assigned in the pending change, else as read; `name` names it in failures.
    Value valueAt(int i, std::string_view name) const;
    void startChange();
    // The prepared INSERT ('I') or UPDATE ('U') of the assigned columns, kept per table.
    EngineStatement& writeStatement(char kind, const Origin& where);
    EngineStatement& writeStatementOf(char kind, const Origin& where);
    std::string assignedKey(char kind) const;
    AddedRow insert();
    void writeEdit();

    std::shared_ptr<RecordHost> conn_;
    std::shared_ptr<const TableInfo> info_;
    std::string file_, source_;
    EngineStatement* byRowKey_ = nullptr;  // "... WHERE row key = ?", kept by the connection
    bool onRow_ = false;
    std::int64_t rowKey_ = 0;
    RowValues values_;
    Mode mode_ = Mode::None;
    std::vector<Value> buffer_;  // the assigned values, in the order first assigned
    std::vector<int> slot_;      // column -> its place in buffer_, -1 when not assigned
    mutable FieldGuess guess_;   // the columns in the order they are named
    // The write statement last used, the kind and the columns it assigns.
    EngineStatement* lastWrite_ = nullptr;
    char lastWriteKind_ = 0;
    std::vector<bool> lastWriteSlots_;
};

}  // namespace qor3::db
