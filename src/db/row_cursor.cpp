#include "db/row_cursor.h"

#include <fmt/format.h>

#include <cmath>

#include "db/sql_text.h"

namespace qor3::db {
namespace {

// Whether the stored form of a value is known without reading it back: the engine keeps it as
// given, or (an integer in a REAL column) converts it exactly as storedForm() does. Not known:
// a text that spells a number in a numeric column, a real in an INTEGER or NUMERIC column, a
// number in a TEXT column, a NaN (stored as Null), a primary key column (it may be the row key).
bool storedFormKnown(const TableColumn& c, const Value& v) {
    if (c.primaryKey > 0) return false;
    constexpr std::int64_t kExactInDouble = std::int64_t{1} << 53;
    switch (v.kind()) {
        case Value::Kind::Null:
            return true;
        case Value::Kind::Integer:
            if (c.affinity == Affinity::Real)
                return v.integer() <= kExactInDouble && v.integer() >= -kExactInDouble;
            return c.affinity != Affinity::Text;
        case Value::Kind::Real:
            return !std::isnan(v.real()) &&
                   (c.affinity == Affinity::Real || c.affinity == Affinity::Blob);
        case Value::Kind::Text:
            return c.affinity == Affinity::Text || c.affinity == Affinity::Blob;
    }
    return false;
}

// The value as its column stores it, for a value whose stored form is known.
Value storedForm(const TableColumn& c, Value v) {
    if (c.affinity == Affinity::Real && v.kind() == Value::Kind::Integer)
        return Value(static_cast<double>(v.integer()));
    return v;
}

}  // namespace

void checkAssignable(const TableColumn& c, const Value& v, const Origin& where) {
    if (c.numeric && v.isText() && !spellsNumber(v.text()))
        raise(where, ErrorKind::RefusedValue,
              fmt::format("wrong type: the text \"{}\" is not a number ({} column)", v.text(),
                          c.declaredType));
}

RowCursor::RowCursor(std::shared_ptr<RecordHost> conn, std::shared_ptr<const TableInfo> info,
                     std::string file, std::string source)
    : conn_(std::move(conn)),
      info_(std::move(info)),
      file_(std::move(file)),
      source_(std::move(source)),
      values_(info_->columns.size()),
      guess_(info_->columns.size()) {}

void RowCursor::take(const StatementUse& q) {
    rowKey_ = q.columnInteger(0);
    q.readRow(1, values_);
    onRow_ = true;
}

bool RowCursor::load(std::int64_t keyValue) {
    Origin where = origin("cannot read record");
    if (byRowKey_ == nullptr) byRowKey_ = &conn_->statement(info_->byRowKeySql, where);
    Params key{Value(keyValue)};
    StatementUse q(*byRowKey_, {&key}, where);
    if (!q.step()) {
        onRow_ = false;
        return false;
    }
    take(q);
    return true;
}

void RowCursor::takeRead(std::int64_t keyValue, RowValues& values) {
    rowKey_ = keyValue;
    std::swap(values_, values);
    onRow_ = true;
}

int RowCursor::column(std::string_view name, std::string_view operation) const {
    const std::vector<TableColumn>& columns = info_->columns;
    int i = guess_.find(
        name, [&](int k) -> std::string_view { return columns[static_cast<std::size_t>(k)].name; },
        [&](std::string_view n) { return info_->find(n); });
    if (i < 0) raise(origin(operation, name), ErrorKind::NotFound, "no such field");
    return i;
}

Value RowCursor::field(std::string_view name) const {
    return valueAt(column(name, "cannot read field"), name);
}

int RowCursor::fieldIndex(std::string_view name) const {
    const int i = info_->find(name);
    if (i < 0) raise(origin("cannot read field", name), ErrorKind::NotFound, "no such field");
    return i;
}

Value RowCursor::fieldAt(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= info_->columns.size())
        raise(origin("cannot read field"), ErrorKind::NotFound, "no such field");
    return valueAt(i, info_->columns[static_cast<std::size_t>(i)].name);
}

Value RowCursor::valueAt(int i, std::string_view name) const {
    if (mode_ != Mode::None && slot_[i] >= 0) return buffer_[slot_[i]];
    if (mode_ == Mode::Adding) return Value();
    if (!onRow_) raise(origin("cannot read field", name), "no current record");
    return values_.get(i);
}

std::vector<std::string> RowCursor::fieldNames() const {
    std::vector<std::string> names;
    for (const TableColumn& c : info_->columns) names.push_back(c.name);
    return names;
}

void RowCursor::startChange() {
    buffer_.clear();
    buffer_.reserve(values_.size());
    slot_.assign(values_.size(), -1);
}

void RowCursor::addNew() {
    mode_ = Mode::Adding;
    startChange();
}

void RowCursor::edit() {
    if (!onRow_) raise(origin("cannot edit record"), "no current record");
    mode_ = Mode::Editing;
    startChange();
}

void RowCursor::set(std::string_view name, Value&& v) {
    int i = column(name, "cannot assign field");
    if (mode_ == Mode::None)
        raise(origin("cannot assign field", name), "no addNew or edit is in progress");
    const TableColumn& c = info_->columns[i];
    checkAssignable(c, v, origin("cannot assign field", c.name));
    if (slot_[i] < 0) {
        slot_[i] = static_cast<int>(buffer_.size());
        buffer_.push_back(std::move(v));
    } else {
        buffer_[slot_[i]] = std::move(v);
    }
}

void RowCursor::cancel() { mode_ = Mode::None; }

std::optional<AddedRow> RowCursor::update() {
    if (mode_ == Mode::None)
        raise(origin("cannot update record"), "no addNew or edit is in progress");
    Mode mode = mode_;
    mode_ = Mode::None;  // a change that fails to be written is discarded, not retried
    if (mode == Mode::Adding) return insert();
    writeEdit();
    return std::nullopt;
}

std::string RowCursor::assignedKey(char kind) const {
    std::string key(1, kind);
    for (std::size_t i = 0; i < slot_.size(); ++i) {
        if (slot_[i] < 0) continue;
        key.push_back(static_cast<char>(i & 0xFF));
        key.push_back(static_cast<char>(i >> 8));
    }
    return key;
}

EngineStatement& RowCursor::writeStatement(char kind, const Origin& where) {
    // A source mostly writes the same columns record after record: the last statement
    // stands while the assigned columns are the same.
    if (lastWrite_ != nullptr && lastWriteKind_ == kind && lastWriteSlots_.size() == slot_.size()) {
        bool same = true;
        for (std::size_t i = 0; same && i < slot_.size(); ++i)
            same = (slot_[i] >= 0) == lastWriteSlots_[i];
        if (same) return *lastWrite_;
    }
    EngineStatement& s = writeStatementOf(kind, where);
    lastWrite_ = &s;
    lastWriteKind_ = kind;
    lastWriteSlots_.resize(slot_.size());
    for (std::size_t i = 0; i < slot_.size(); ++i) lastWriteSlots_[i] = slot_[i] >= 0;
    return s;
}

EngineStatement& RowCursor::writeStatementOf(char kind, const Origin& where) {
    std::string key = assignedKey(kind);
    if (auto it = info_->writes.find(key); it != info_->writes.end()) return *it->second;
    std::string list, marks;
    for (std::size_t i = 0; i < slot_.size(); ++i) {
        if (slot_[i] < 0) continue;
        if (!list.empty()) {
            list += ", ";
            marks += ", ";
        }
        list += info_->columns[i].quoted;
        if (kind == 'U') list += " = ?";
        marks += '?';
    }
    std::string sql;
    if (kind == 'U')
        sql = fmt::format("UPDATE {} SET {} WHERE {} = ?", info_->quotedName, list, info_->rowKey);
    else if (list.empty())
        sql = fmt::format("INSERT INTO {} DEFAULT VALUES", info_->quotedName);
    else
        sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", info_->quotedName, list, marks);
    if (kind == 'I') sql += conn_->insertYieldsRowKey();
    EngineStatement& s = conn_->statement(sql, where);
    info_->writes.emplace(std::move(key), &s);
    return s;
}

AddedRow RowCursor::insert() {
    Params values;
    values.reserve(buffer_.size());
    for (std::size_t i = 0; i < slot_.size(); ++i)
        if (slot_[i] >= 0)
            values.push_back(std::move(buffer_[slot_[i]]));  // done with after the update
    // Only the assigned columns are written, so the database's defaults apply to the rest.
    Origin where = origin("cannot add record");
    StatementUse q(writeStatement('I', where), {&values}, where);
    if (!conn_->insertYieldsRowKey().empty())
        if (std::shared_ptr<PendingRowKey> later = q.runKeyLater()) return {0, std::move(later)};
    if (!q.step()) return {conn_->lastRowKey(), nullptr};
    const std::int64_t keyValue = q.columnInteger(0);  // the insert yields it
    q.finish();
    return {keyValue, nullptr};
}

void RowCursor::writeEdit() {
    Params values;
    std::vector<std::size_t> columns;  // of the values, in order
    for (std::size_t i = 0; i < slot_.size(); ++i) {
        if (slot_[i] < 0) continue;
        values.push_back(std::move(buffer_[slot_[i]]));  // the buffer is done with after the update
        columns.push_back(i);
    }
    if (values.empty()) return;
    Params key{Value(rowKey_)};
    Origin where = origin("cannot update record");
    bool known = true;  // the stored form of every value
    for (std::size_t j = 0; known && j < values.size(); ++j)
        known = storedFormKnown(info_->columns[columns[j]], values[j]);
    bool unanswered = false;
    std::int64_t changesBefore = 0;
    {
        StatementUse q(writeStatement('U', where), {&values, &key}, where);
        // Then the row holds what was assigned once the update has written that one row.
        unanswered = known && q.runUnanswered(1);
        if (!unanswered) {
            changesBefore = conn_->totalChanges();
            q.finish();
        }
    }
    // Or when the update wrote that one row and nothing else (no trigger wrote).
    if (!unanswered)
        known = known && conn_->changes() == 1 && conn_->totalChanges() - changesBefore == 1;
    if (known) {
        for (std::size_t j = 0; j < values.size(); ++j)
            values_.set(columns[j], storedForm(info_->columns[columns[j]], std::move(values[j])));
        return;
    }
    // Otherwise the row is read back as stored, with the engine's conversions applied. (Not
    // through RETURNING: the engine at hand hands its values back with the wrong types.)
    if (!load(rowKey_)) raise(where, "the record no longer exists");
}

}  // namespace qor3::db
