#pragma once
// Record sources over the database files: the operations the stages rely on.
//
// A Recordset is opened on a database path (a Windows path) with a source text (a select
// or a bare table name) and bound parameters for every compared value. It stands on its
// first record, or at end when empty. It is updatable only when opened as an EditableSource
// (Session::openEditable).
// Rows are read when they become current; opening never reads every row of a table.
//
// Rules the stages rely on:
//  - addNew()/edit() + set() + update() writes; leaving a record without update()
//    (moving, re-opening, destroying, cancelUpdate()) discards the change;
//  - after update() of an added record the recordset stands where it stood before addNew();
//  - rows added through a recordset are seen by its later findFirst() calls;
//  - field names match without regard to case.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_error.h"
#include "values/value.h"

namespace qor3::db {

using values::Value;
using Params = std::vector<Value>;

// The rows of one table that a record source edits or adds to (Session::openEditable).
struct EditableSource {
    std::string_view table;
    // An SQL expression with '?' placeholders bound to the open's parameters; empty: every row.
    std::string_view criterion = {};
    // ORDER BY terms; empty: the table's own order. Rows of equal terms come in table order.
    std::string_view order = {};
    // The source text that names it in messages (the stage's own text of it); when empty,
    // "select * from <table> where <criterion> order by <order>".
    std::string_view text = {};
};

class Recordset {
  public:
    Recordset();  // closed; every operation but isOpen() fails
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;
    ~Recordset();

    bool isOpen() const;
    bool eof() const;  // at end: no current record
    bool empty();      // no record at all
    void moveFirst();
    void moveLast();
    void moveNext();
    long recordCount();

    // Moves to the first record (in the recordset's order) that matches `criterion`, an SQL
    // expression with '?' placeholders bound to `params`. Returns whether one was found;
    // noMatch() tells the same afterwards. When nothing matches the position is unchanged.
    bool findFirst(std::string_view criterion, const Params& params = {});
    bool noMatch() const;

    // Field of the current record: its value or Null. Fails at end or for an unknown field.
    Value field(std::string_view name) const;
    bool hasField(std::string_view name) const;
    // The place of a field among the record's fields (any case; fails for an unknown field as
    // field() does), for reading it row after row with fieldAt() without looking it up by name.
    int fieldIndex(std::string_view name) const;
    // The field at a place given by fieldIndex(): what field() gives for its name.
    Value fieldAt(int index) const;
    std::vector<std::string> fieldNames() const;

    // The key of the current record in its table, to write that record later without
    // holding the record source open. Fails at end and on a read-only source.
    std::int64_t rowKey() const;

    void addNew();
    void edit();
    void set(std::string_view name, Value v);
    void update();
    void cancelUpdate();

    const std::string& file() const;  // the Windows path it was opened on
    const std::string& source() const;

    struct Impl;

  private:
    friend class Session;
    explicit Recordset(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor3::db
