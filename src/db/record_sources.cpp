/*
 * Supplies the shared record sources with table and result-column descriptions, looked up by name
 * without regard to ASCII case, and with the SQL texts they run. A TableInfo is filled through
 * add, then completed by finish inside TableInfoCache::keep, which shares it as const. RecordHost
 * opens a source by handing it shared ownership of the connection, and keeps the block-reading
 * texts those sources refer to.
 */
#include "db/record_sources.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "db/row_cursor.h"
#include "db/sql_text.h"
#include "values/text.h"

namespace qor3::db {

std::size_t NoCaseHash::operator()(std::string_view s) const {
    // FNV-1a over the bytes with the case bit set: names equal without regard to case hash
    // alike (other bytes that meet this way only share a bucket).
    std::size_t h = 14695981039346656037ull;
    // 'A' (0x41) and 'a' (0x61) both enter as 0x61. '@' and '`' also meet, at 0x60, and
    // NoCaseEqual then tells them apart.
    for (char c : s) h = (h ^ (static_cast<unsigned char>(c) | 0x20u)) * 1099511628211ull;
    return h;
}

bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
    return values::equalsNoCaseAscii(a, b);
}

std::shared_ptr<const TableInfo> TableInfoCache::known(std::string_view name) const {
    const auto it = known_.find(name);
    return it == known_.end() ? nullptr : it->second;
}

std::shared_ptr<const TableInfo> TableInfoCache::keep(const std::string& name,
                                                      std::shared_ptr<TableInfo> info,
                                                      std::string_view rowKey,
                                                      const Origin& where) {
    // Checked before finish, which would otherwise build a select list with nothing after the row
    // key's comma.
    if (info->columns.empty()) raise(where, ErrorKind::NotFound, "no such table: " + name);
    info->finish(rowKey);
    known_.emplace(name, info);
    return info;
}

std::shared_ptr<const ResultNames> ResultNamesCache::of(EngineStatement& s) {
    // A statement seen for the first time gets an entry with null names, which forces the read
    // below. A changed version replaces the entry, while holders of the old names keep them alive
    // through their shared_ptr.
    Known& known = known_[&s];
    const int version = s.columnsVersion();
    if (!known.names || known.version != version) {
        auto n = std::make_shared<ResultNames>();
        for (int i = 0; i < s.columnCount(); ++i) {
            n->names.push_back(s.columnName(i));
            n->byName.emplace(n->names.back(), i);  // the first of equal names wins
        }
        n->guess = FieldGuess(n->names.size());
        known = {std::move(n), version};
    }
    return known.names;
}

int TableInfo::find(std::string_view name) const {
    auto it = byName.find(name);
    return it == byName.end() ? -1 : it->second;
}

void TableInfo::add(TableColumn c) {
    // The size before push_back is the new column's index, and the name and quoted text must be
    // read before c is moved from.
    byName.emplace(c.name, static_cast<int>(columns.size()));
    if (!selectList.empty()) selectList += ", ";
    selectList += c.quoted;
    columns.push_back(std::move(c));
}

void TableInfo::finish(std::string_view key) {
    rowKey = key;
    // The row key comes first, so columns[i] is result column i + 1. With key k and columns "a",
    // "b" of "t" this gives SELECT k, "a", "b" FROM "t".
    selectHead = fmt::format("SELECT {}, {} FROM {}", rowKey, selectList, quotedName);
    byRowKeySql = fmt::format("{} WHERE {} = ?", selectHead, rowKey);
}

std::unique_ptr<Recordset::Impl> RecordHost::openQuery(std::shared_ptr<EngineConnection> self,
                                                       std::string file, std::string source,
                                                       Params params) {
    // The cast is unchecked, so self must own a RecordHost.
    return openQuerySource(std::static_pointer_cast<RecordHost>(std::move(self)), std::move(file),
                           std::move(source), std::move(params));
}

std::unique_ptr<Recordset::Impl> RecordHost::openTable(std::shared_ptr<EngineConnection> self,
                                                       std::string file, std::string source,
                                                       std::string table, std::string criterion,
                                                       std::string order, Params params) {
    return openTableSource(std::static_pointer_cast<RecordHost>(std::move(self)), std::move(file),
                           std::move(source), std::move(table), std::move(criterion),
                           std::move(order), std::move(params));
}

std::string fromSource(const std::string& source) {
    // main.orders becomes "main.orders AS source", while "SELECT 1" holds a space and is put in
    // parentheses, as is a quoted name.
    const bool bareName =
        !source.empty() &&
        (std::isalpha(static_cast<unsigned char>(source[0])) || source[0] == '_') &&
        std::all_of(source.begin(), source.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
        });
    return bareName ? source + " AS source" : "(" + source + ") AS source";
}

const std::string& RecordHost::blockText(const std::string& source) {
    // References to unordered_map elements survive rehashing, so query sources may hold the
    // returned text as long as nothing erases entries. The row count binds before the offset.
    auto it = blockTexts_.find(source);
    if (it == blockTexts_.end())
        it =
            blockTexts_.emplace(source, "SELECT * FROM " + fromSource(source) + " LIMIT ? OFFSET ?")
                .first;
    return it->second;
}

void RecordHost::checkAssignable(std::string_view table,
                                 std::initializer_list<Assignment> assignments,
                                 const Origin& where) {
    // Looked up before the loop, so a missing table fails even when there is nothing to assign.
    std::shared_ptr<const TableInfo> info = this->table(std::string(table), where);
    for (const auto& [field, value] : assignments) {
        if (!value->isText() || spellsNumber(value->text())) continue;  // taken by any field
        const int i = info->find(field);
        if (i < 0)
            raise(Origin{where.operation, where.file, where.source, field}, ErrorKind::NotFound,
                  "no such field");
        const TableColumn& c = info->columns[static_cast<std::size_t>(i)];
        // The db:: prefix is needed because this member hides the free function of the same name.
        // The error names the field as the catalogue spells it.
        db::checkAssignable(c, *value, Origin{where.operation, where.file, where.source, c.name});
    }
}

}  // namespace qor3::db
