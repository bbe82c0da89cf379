// A table opened directly: an index chosen by name and seeks on its key, answered by
// "SELECT ... WHERE c1 = ? AND c2 = ? LIMIT 1" with the index's own collations, so that the
// engine seeks through that index.

#include <fmt/format.h>

#include "db/recordset_impl.h"

namespace qor3::db {
namespace {

Table::Impl& use(const std::unique_ptr<Table::Impl>& impl) {
    if (!impl) raise(Origin{"cannot use table", "", ""}, "the table is not open");
    return *impl;
}

}  // namespace

Table::Impl::Impl(std::shared_ptr<Connection> conn, std::string file, std::string table)
    : cursor(conn, conn->table(table, Origin{"cannot open table", file, table}), file, table) {}

RowCursor& Table::Impl::current() {
    if (firstPending) {
        Origin where = cursor.origin("cannot read record");
        Params none;
        StatementUse q(cursor.connection().statement(cursor.info().firstRowSql, where), {&none},
                       where);
        if (q.step()) cursor.take(q);
        firstPending = false;
    }
    return cursor;
}

void Table::Impl::setIndex(std::string_view name) {
    cursor.cancel();
    index = cursor.connection().index(cursor.info(), name, cursor.origin("cannot set index"));
    indexName = index->name.empty() ? std::string(name) : index->name;
}

bool Table::Impl::seek(const Params& key) {
    cursor.cancel();
    Origin where = cursor.origin("cannot seek record");
    if (!index) raise(where, "no index is chosen");
    if (key.size() != index->columns.size())
        raise(where, fmt::format("the index {} has {} key columns, the key {} values", indexName,
                                 index->columns.size(), key.size()));
    StatementUse q(cursor.connection().statement(index->seekSql, where), {&key}, where);
    noMatch = !q.step();
    firstPending = false;
    // After a failed seek there is no current record, so nothing can be edited by mistake.
    if (noMatch)
        cursor.clear();
    else
        cursor.take(q);
    return !noMatch;
}

Table::Table() = default;
Table::Table(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

void Table::setIndex(std::string_view indexName) { use(impl_).setIndex(indexName); }
bool Table::seek(const Params& key) { return use(impl_).seek(key); }
bool Table::noMatch() const { return use(impl_).noMatch; }
bool Table::eof() const { return !use(impl_).current().onRow(); }
Value Table::field(std::string_view name) const { return use(impl_).current().field(name); }
void Table::edit() { use(impl_).current().edit(); }
void Table::set(std::string_view name, Value v) { use(impl_).cursor.set(name, std::move(v)); }
void Table::update() { use(impl_).cursor.update(); }
void Table::cancelUpdate() { use(impl_).cursor.cancel(); }

}  // namespace qor3::db
