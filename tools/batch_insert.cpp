/*
 * Collects rows in one flat list of values and sends them as multi-row INSERTs. add() calls
 * flush() when a batch is full, which reuses a statement built once; a shorter last batch gets one
 * of its own size.
 */
#include "batch_insert.h"

#include <algorithm>
#include <stdexcept>

namespace qor3::demo {
namespace {

// Well below SQLite's limit on bound parameters per statement.
constexpr std::size_t kMaxParams = 4000;

// Doubles inner quotes, so a"b is written "a""b".
std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

}  // namespace

// With 24 columns a statement takes 4000 / 24 = 166 rows. The inner maximum avoids a division by
// zero, since this runs before the body can reject an empty column list.
BatchInsert::BatchInsert(db::Session& session, std::string path, std::string table,
                         std::vector<std::string> columns)
    : session_(session),
      path_(std::move(path)),
      table_(std::move(table)),
      columns_(std::move(columns)),
      rowsPerStatement_(
          std::max<std::size_t>(1, kMaxParams / std::max<std::size_t>(1, columns_.size()))) {
    if (columns_.empty()) throw std::invalid_argument("insert into " + table_ + " without columns");
    fullStatement_ = statementFor(rowsPerStatement_);
    pending_.reserve(rowsPerStatement_ * columns_.size());
}

std::string BatchInsert::statementFor(std::size_t rowCount) const {
    std::string sql = "INSERT INTO " + quoted(table_) + " (";
    for (std::size_t i = 0; i < columns_.size(); ++i) sql += (i ? ", " : "") + quoted(columns_[i]);
    sql += ") VALUES ";
    std::string one = "(";
    for (std::size_t i = 0; i < columns_.size(); ++i) one += i ? ",?" : "?";
    one += ")";
    for (std::size_t r = 0; r < rowCount; ++r) sql += (r ? "," : "") + one;
    return sql;
}

void BatchInsert::add(std::vector<values::Value> row) {
    if (row.size() != columns_.size())
        throw std::invalid_argument("row of " + std::to_string(row.size()) + " values for " +
                                    std::to_string(columns_.size()) + " columns of " + table_);
    for (auto& v : row) pending_.push_back(std::move(v));
    ++rows_;
    if (++pendingRows_ == rowsPerStatement_) flush();
}

void BatchInsert::flush() {
    if (pendingRows_ == 0) return;
    session_.execute(
        path_, pendingRows_ == rowsPerStatement_ ? fullStatement_ : statementFor(pendingRows_),
        pending_);
    // Reached only when execute() has returned; if it throws, the rows stay pending.
    pending_.clear();
    pendingRows_ = 0;
}

}  // namespace qor3::demo
