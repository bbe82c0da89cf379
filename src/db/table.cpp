// A table opened directly: an index chosen by name and seeks on its key, answered by
// "SELECT ... WHERE c1 = ? AND c2 = ? LIMIT 1" with the index's own collations, so that the
// engine seeks through that index.

#include <fmt/format.h>

#include <algorithm>

#include "db/recordset_impl.h"
#include "db/sql_text.h"

namespace qor3::db {
namespace {

Table::Impl& use(const std::unique_ptr<Table::Impl>& impl) {
    if (!impl) raise(Origin{"cannot use table", "", ""}, "the table is not open");
    return *impl;
}

struct KeyColumn {
    std::string name;
    std::string collation;  // empty: the column's own
};

}  // namespace

Table::Impl::Impl(std::shared_ptr<Connection> conn, std::string file, std::string table)
    : cursor(conn, conn->table(table, Origin{"cannot open table", file, table}), file, table) {
    Origin where = cursor.origin("cannot open table");
    Params none;
    StatementUse q(conn->statement(cursor.selectHead() + " ORDER BY rowid LIMIT 1", where), {&none},
                   where);
    if (q.step()) cursor.take(q);
}

void Table::Impl::setIndex(std::string_view name) {
    cursor.cancel();
    Connection& conn = cursor.connection();
    Origin where = cursor.origin("cannot set index");
    std::vector<KeyColumn> key;
    std::string found;
    {
        Params arg{Value(cursor.info().name)};
        StatementUse q(conn.statement("SELECT name FROM pragma_index_list(?)", where), {&arg},
                       where);
        while (q.step()) {
            std::string n = q.column(0).text();
            if (lowerAscii(n) == lowerAscii(name)) found = n;
        }
    }
    if (!found.empty()) {
        Params arg{Value(found)};
        StatementUse q(conn.statement("SELECT cid, name, coll FROM pragma_index_xinfo(?) "
                                      "WHERE key = 1 ORDER BY seqno",
                                      where),
                       {&arg}, where);
        while (q.step()) {
            if (q.columnInteger(0) < 0)
                raise(where,
                      fmt::format("the index {} is on an expression, not on columns", found));
            key.push_back({q.column(1).text(), q.column(2).text()});
        }
    } else if (lowerAscii(name) == "primary") {
        std::vector<const Column*> pk;
        for (const Column& c : cursor.info().columns)
            if (c.primaryKey > 0) pk.push_back(&c);
        std::sort(pk.begin(), pk.end(),
                  [](const Column* a, const Column* b) { return a->primaryKey < b->primaryKey; });
        for (const Column* c : pk) key.push_back({c->name, ""});
        if (key.empty()) raise(where, "the table has no primary key");
    } else {
        raise(where, fmt::format("no such index: {}", name));
    }
    std::string condition;
    for (const KeyColumn& k : key) {
        if (!condition.empty()) condition += " AND ";
        condition += quoteIdentifier(k.name);
        if (!k.collation.empty()) condition += " COLLATE " + quoteIdentifier(k.collation);
        condition += " = ?";
    }
    keyColumns.clear();
    for (const KeyColumn& k : key) keyColumns.push_back(k.name);
    indexName = found.empty() ? std::string(name) : found;
    seekSql = cursor.selectHead() + " WHERE " + condition + " ORDER BY rowid LIMIT 1";
}

bool Table::Impl::seek(const Params& key) {
    cursor.cancel();
    Origin where = cursor.origin("cannot seek record");
    if (seekSql.empty()) raise(where, "no index is chosen");
    if (key.size() != keyColumns.size())
        raise(where, fmt::format("the index {} has {} key columns, the key {} values", indexName,
                                 keyColumns.size(), key.size()));
    StatementUse q(cursor.connection().statement(seekSql, where), {&key}, where);
    noMatch = !q.step();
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
bool Table::eof() const { return !use(impl_).cursor.onRow(); }
Value Table::field(std::string_view name) const { return use(impl_).cursor.field(name); }
void Table::edit() { use(impl_).cursor.edit(); }
void Table::set(std::string_view name, Value v) { use(impl_).cursor.set(name, std::move(v)); }
void Table::update() { use(impl_).cursor.update(); }
void Table::cancelUpdate() { use(impl_).cursor.cancel(); }

}  // namespace qor3::db
