// An updatable record source: the rows of one table that its filter selects, in its order.
//
// Opening reads one row. Walking materialises the row keys of the source once, on the first
// moveNext, and reads each row by row key when it becomes current, so that no statement stays
// open on the file while the same connection (or the register software) writes it. Inside a
// transaction the walk reads the rows of the next positions together, in one statement, and
// takes them from there while the file cannot have changed since (ReadStamp):
// what it reads is what it would have read row by row. Finds and moveLast are single
// queries that the database answers through its indexes.
//
// Membership: the rows the filter selects, plus the rows added or edited through this
// record source (an edited row that no longer matches the filter stays in it, and an added
// row belongs to it whatever it holds).

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "db/record_sources.h"
#include "db/row_cursor.h"
#include "db/sql_text.h"

namespace qor3::db {
namespace {

// Rows of the walk read together inside a transaction.
constexpr std::size_t kAheadRows = 100;

class TableSource final : public Recordset::Impl {
  public:
    TableSource(std::shared_ptr<RecordHost> conn, std::shared_ptr<const TableInfo> info,
                std::string file, std::string source, std::string where, std::string orderBy,
                Params params)
        : cur_(std::move(conn), std::move(info), std::move(file), std::move(source)),
          where_(std::move(where)),
          params_(std::move(params)) {
        const std::string& key = cur_.rowKey();
        order_ = orderBy.empty() ? key : orderBy + ", " + key;
        reversed_ = orderBy.empty() ? key + " DESC" : reverseOrder(orderBy) + ", " + key + " DESC";
    }

    void open() { first("cannot open record source"); }

    bool eof() const override { return !cur_.onRow(); }

    bool empty() override {
        if (cur_.onRow()) return false;
        Origin where = cur_.origin("cannot read record source");
        Runner q(*this,
                 "SELECT 1 FROM " + cur_.quotedTable() + filterClause(" WHERE ") + " LIMIT 1",
                 where);
        return !q.use.step();
    }

    void moveFirst() override {
        cur_.cancel();
        if (listed_) return advance(0);
        first("cannot move to first record");
    }

    void moveLast() override {
        cur_.cancel();
        if (listed_) {
            for (std::size_t i = list_.size(); i-- > 0;)
                if (cur_.load(list_[i])) return place(i);
            return cur_.clear();
        }
        Origin where = cur_.origin("cannot move to last record");
        Runner q(
            *this,
            cur_.selectHead() + filterClause(" WHERE ") + " ORDER BY " + reversed_ + " LIMIT 1",
            where);
        takeOrEnd(q.use);
    }

    void moveNext() override {
        cur_.cancel();
        if (!cur_.onRow()) raise(cur_.origin("cannot move to next record"), "no current record");
        materialise();
        if (!posKnown_) locate();
        if (!posKnown_) return cur_.clear();
        advance(pos_ + 1);
    }

    long recordCount() override {
        Origin where = cur_.origin("cannot count records");
        Runner q(*this, "SELECT count(*) FROM " + cur_.quotedTable() + filterClause(" WHERE "),
                 where);
        q.use.step();
        return static_cast<long>(q.use.columnInteger(0));
    }

    bool findFirst(std::string_view criterion, const Params& params) override {
        cur_.cancel();
        Origin where = cur_.origin("cannot find record");
        std::string sql = cur_.selectHead() + " WHERE (" + std::string(criterion) + ")" +
                          filterClause(" AND ") + " ORDER BY " + order_ + " LIMIT 1";
        Runner q(*this, sql, where, &params);
        noMatch = !q.use.step();
        if (noMatch) return false;
        cur_.take(q.use);
        posKnown_ = false;
        return true;
    }

    Value field(std::string_view name) const override { return cur_.field(name); }
    int fieldIndex(std::string_view name) const override { return cur_.fieldIndex(name); }
    Value fieldAt(int index) const override { return cur_.fieldAt(index); }
    bool hasField(std::string_view name) const override { return cur_.hasField(name); }
    std::vector<std::string> fieldNames() const override { return cur_.fieldNames(); }

    std::int64_t rowKey() const override {
        if (!cur_.onRow()) raise(cur_.origin("cannot read the record's key"), "no current record");
        return cur_.currentRowKey();
    }

    void addNew() override { cur_.addNew(); }
    void edit() override { cur_.edit(); }
    void set(std::string_view name, Value&& v) override { cur_.set(name, std::move(v)); }
    void cancelUpdate() override { cur_.cancel(); }

    void update() override {
        bool editing = cur_.onRow() && cur_.pending();
        std::int64_t edited = cur_.currentRowKey();
        std::optional<AddedRow> added = cur_.update();
        if (added && added->pending && !listed_) {
            // Its key is asked for by the next query of the source, if any.
            if (!where_.empty()) unkept_.push_back(std::move(added->pending));
        } else if (added) {
            if (std::optional<std::int64_t> k = added->get(cur_.origin("cannot add record")))
                addRow(*k);
        } else if (editing) {
            keep(edited);
        }
    }

    const std::string& file() const override { return cur_.file(); }
    const std::string& source() const override { return cur_.source(); }

  private:
    // One run of a query over the source: binds the criterion's parameters (when given),
    // then the source's own, then the kept row keys.
    struct Runner {
        Runner(TableSource& s, const std::string& sql, const Origin& where,
               const Params* criterion = nullptr)
            : kept(s.keptParam()),
              use(s.cur_.connection().statement(sql, where),
                  {criterion != nullptr ? criterion : &none, &s.params_, &kept}, where) {}
        Params none;
        Params kept;
        StatementUse use;
    };

    // The membership filter: "(<where>)", widened by the kept row keys; empty without a where.
    std::string filterClause(std::string_view joiner) {
        if (where_.empty()) return "";
        keepAdded();
        if (kept_.empty()) return std::string(joiner) + "(" + where_ + ")";
        return std::string(joiner) + "((" + where_ + ") OR " +
               std::string(cur_.connection().rowKeyAmong()) + ")";
    }
    Params keptParam() const {
        if (where_.empty() || kept_.empty()) return {};
        std::string ids = "[";
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            if (i > 0) ids += ',';
            ids += std::to_string(kept_[i]);
        }
        ids += ']';
        return {Value(std::move(ids))};
    }
    void addRow(std::int64_t keyValue) {
        keep(keyValue);
        if (listed_) {
            list_.push_back(keyValue);
            if (!index_.empty()) index_.emplace(keyValue, list_.size() - 1);
        }
    }
    // Keeps the rows added whose keys were pending, before a query that selects the members.
    void keepAdded() {
        Origin where = cur_.origin("cannot read the record's key");
        for (std::shared_ptr<PendingRowKey>& p : unkept_) {
            if (!p) continue;  // kept before a failure that stopped the last time
            const std::optional<std::int64_t> k = p->get(where);  // may raise: p stays
            p.reset();
            if (k) keep(*k);
        }
        unkept_.clear();
    }
    void keep(std::int64_t keyValue) {
        if (where_.empty()) return;  // every row of the table belongs already
        if (keptSet_.insert(keyValue).second) kept_.push_back(keyValue);
    }

    void first(std::string_view operation) {
        Origin where = cur_.origin(operation);
        Runner q(*this,
                 cur_.selectHead() + filterClause(" WHERE ") + " ORDER BY " + order_ + " LIMIT 1",
                 where);
        takeOrEnd(q.use);
    }
    void takeOrEnd(StatementUse& q) {
        if (q.step())
            cur_.take(q);
        else
            cur_.clear();
        posKnown_ = false;
    }

    void materialise() {
        if (listed_) return;
        ahead_.clear();  // list positions change
        Origin where = cur_.origin("cannot move to next record");
        Runner q(*this,
                 "SELECT " + cur_.rowKey() + " FROM " + cur_.quotedTable() +
                     filterClause(" WHERE ") + " ORDER BY " + order_,
                 where);
        list_.clear();
        index_.clear();
        while (q.use.step()) list_.push_back(q.use.columnInteger(0));
        listed_ = true;
        posKnown_ = false;
    }
    // Finds the current row in the row key list (after an open, a find or a moveLast).
    void locate() {
        for (int attempt = 0; attempt < 2 && !posKnown_; ++attempt) {
            if (attempt == 1) {
                listed_ = false;  // the row joined the source after the list was taken
                materialise();
            }
            if (!list_.empty() && list_.front() == cur_.currentRowKey()) return place(0);
            if (index_.empty())
                for (std::size_t i = 0; i < list_.size(); ++i) index_.emplace(list_[i], i);
            if (auto it = index_.find(cur_.currentRowKey()); it != index_.end()) place(it->second);
        }
    }
    void place(std::size_t i) {
        pos_ = i;
        posKnown_ = true;
    }
    // Makes the first row from list position i that still exists current.
    void advance(std::size_t i) {
        for (; i < list_.size(); ++i)
            if (loadAt(i)) return place(i);
        cur_.clear();
        place(list_.size());
    }

    // Makes the row at list position i current; false when it is gone. Outside a
    // transaction that has read every file (the first read of a transaction, or none open)
    // the row is read alone. A block given up with rows still unread costs one block when the
    // walk only paused (its transaction ended between two rows); a walk that writes as it
    // goes gives up block after block, so two given up running make it read row by row from
    // then on.
    bool loadAt(std::size_t i) {
        if (!readAheadHolds(i)) {
            if (!rowByRow_) {
                const bool givenUp = std::any_of(ahead_.begin(), ahead_.end(), [](const Ahead& a) {
                    return a.state == Ahead::Ready;
                });
                rowByRow_ = givenUp && lastGivenUp_;
                lastGivenUp_ = givenUp;
                // The block stands no more: judged once.
                for (Ahead& a : ahead_) a.state = Ahead::Taken;
            }
            if (rowByRow_ || !cur_.connection().readStamp().reading) return cur_.load(list_[i]);
            readAhead(i);
        }
        const std::size_t k = i - aheadFrom_;
        if (ahead_[k].state == Ahead::Gone) return false;
        cur_.takeRead(list_[i], ahead_[k].values);
        ahead_[k].state = Ahead::Taken;
        return true;
    }
    bool readAheadHolds(std::size_t i) const {
        return i >= aheadFrom_ && i - aheadFrom_ < ahead_.size() &&
               ahead_[i - aheadFrom_].state != Ahead::Taken &&
               cur_.connection().readStamp().sameAs(aheadStamp_);
    }
    // Reads the rows of list positions i to i + kAheadRows - 1 (those there are) in one
    // statement. The rows stand for later positions only while the stamp taken after the
    // read holds.
    void readAhead(std::size_t i) {
        const std::size_t n = std::min(kAheadRows, list_.size() - i);
        if (aheadSql_.empty()) {
            aheadSql_ = cur_.selectHead() + " WHERE " + cur_.rowKey() + " IN (?";
            for (std::size_t k = 1; k < kAheadRows; ++k) aheadSql_ += ",?";
            aheadSql_ += ")";
        }
        Params ids;
        ids.reserve(kAheadRows);
        std::vector<std::pair<std::int64_t, std::size_t>> byKey;  // -> place in the block
        byKey.reserve(n);
        for (std::size_t k = 0; k < kAheadRows; ++k) {
            ids.emplace_back(list_[i + std::min(k, n - 1)]);  // the last one fills the rest
            if (k < n) byKey.emplace_back(list_[i + k], k);
        }
        std::sort(byKey.begin(), byKey.end());
        ahead_.resize(n);
        for (Ahead& a : ahead_) a.state = Ahead::Gone;
        aheadFrom_ = i;
        Origin where = cur_.origin("cannot read record");
        {
            StatementUse q(cur_.connection().statement(aheadSql_, where), {&ids}, where);
            while (q.step()) {
                const std::int64_t keyValue = q.columnInteger(0);
                const auto it = std::lower_bound(byKey.begin(), byKey.end(),
                                                 std::pair<std::int64_t, std::size_t>{keyValue, 0});
                if (it == byKey.end() || it->first != keyValue) continue;
                Ahead& a = ahead_[it->second];
                if (a.values.size() != cur_.columnCount()) a.values = RowValues(cur_.columnCount());
                q.readRow(1, a.values);
                a.state = Ahead::Ready;
            }
        }
        aheadStamp_ = cur_.connection().readStamp();
    }

    RowCursor cur_;
    std::string where_;
    Params params_;
    std::string order_, reversed_;
    std::vector<std::int64_t> kept_;  // row keys added or edited through this source
    std::unordered_set<std::int64_t> keptSet_;
    // Rows added whose keys are pending on the engine (while the row key list is not taken).
    std::vector<std::shared_ptr<PendingRowKey>> unkept_;
    bool listed_ = false;
    std::vector<std::int64_t> list_;                       // row keys in the source's order
    std::unordered_map<std::int64_t, std::size_t> index_;  // row key -> list position, on demand
    std::size_t pos_ = 0;
    bool posKnown_ = false;
    // The rows read ahead: list positions aheadFrom_ on, as they stood at aheadStamp_.
    struct Ahead {
        enum State : char { Gone, Ready, Taken } state = Gone;
        RowValues values;
    };
    std::string aheadSql_;
    std::vector<Ahead> ahead_;
    std::size_t aheadFrom_ = 0;
    ReadStamp aheadStamp_;
    bool rowByRow_ = false;
    bool lastGivenUp_ = false;  // the block before the current one was given up with rows unread
};

}  // namespace

std::unique_ptr<Recordset::Impl> openTableSource(std::shared_ptr<RecordHost> conn, std::string file,
                                                 std::string source, std::string table,
                                                 std::string where, std::string orderBy,
                                                 Params params) {
    auto info = conn->table(table, Origin{"cannot open record source", file, source});
    auto s = std::make_unique<TableSource>(std::move(conn), std::move(info), std::move(file),
                                           std::move(source), std::move(where), std::move(orderBy),
                                           std::move(params));
    s->open();
    return s;
}

}  // namespace qor3::db
