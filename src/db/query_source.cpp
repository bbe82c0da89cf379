// A read-only record source: any select opened with Session::open (one table, a join, a
// column list). Opening reads the first row only. Finds run as "SELECT * FROM (<source>) AS
// source WHERE <criterion> LIMIT 1", which the engine flattens so that the criterion reaches the
// tables' indexes. Walking reads the source in blocks of rows by position, so no statement stays
// open between operations.

#include <fmt/format.h>

#include <unordered_map>

#include "db/record_sources.h"

namespace qor3::db {
namespace {

constexpr std::int64_t kBlockRows = 128;

class QuerySource final : public Recordset::Impl {
  public:
    QuerySource(std::shared_ptr<RecordHost> conn, std::string file, std::string source,
                Params params)
        : conn_(std::move(conn)),
          file_(std::move(file)),
          source_(std::move(source)),
          from_(fromSource(source_)),
          params_(std::move(params)),
          blockSql_(conn_->blockText(source_)) {}

    void open() {
        Origin where = origin("cannot open record source");
        EngineStatement& s = conn_->statement(blockSql_, where);
        // Counted against the source's own placeholders (the block's range takes two more).
        const int takes = s.parameterCount() - 2;
        if (params_.size() != static_cast<std::size_t>(takes))
            raise(where, fmt::format("{} parameters given where the statement takes {}",
                                     params_.size(), takes));
        names_ = conn_->resultNames(s);
        // Only the first row, read straight into the current one: a source whose filter no
        // index serves stops at the first match instead of scanning for a whole block, and a
        // source read for its first row alone copies nothing. The walk reads from row 1 on.
        Params range{Value(std::int64_t{1}), Value(std::int64_t{0})};
        StatementUse q(s, {&params_, &range}, where);
        onRow_ = q.step();
        if (onRow_) readRow(q, current_);
        pos_ = 0;
    }

    bool eof() const override { return !onRow_; }

    bool empty() override {
        if (onRow_) return false;
        Origin where = origin("cannot read record source");
        StatementUse q(conn_->statement("SELECT 1 FROM " + from_ + " LIMIT 1", where), {&params_},
                       where);
        return !q.step();
    }

    void moveFirst() override {
        block_.clear();
        moveTo(0, origin("cannot move to first record"));
    }

    void moveLast() override {
        block_.clear();
        long n = recordCount();
        if (n == 0) {
            onRow_ = false;
            return;
        }
        moveTo(n - 1, origin("cannot move to last record"));
    }

    void moveNext() override {
        Origin where = origin("cannot move to next record");
        if (!onRow_) raise(where, "no current record");
        if (pos_ < 0) locate(where);
        if (pos_ < 0) {
            onRow_ = false;
            return;
        }
        moveTo(pos_ + 1, where);
    }

    long recordCount() override {
        Origin where = origin("cannot count records");
        StatementUse q(conn_->statement("SELECT count(*) FROM " + from_, where), {&params_}, where);
        q.step();
        return static_cast<long>(q.columnInteger(0));
    }

    bool findFirst(std::string_view criterion, const Params& params) override {
        Origin where = origin("cannot find record");
        std::string sql =
            "SELECT * FROM " + from_ + " WHERE (" + std::string(criterion) + ") LIMIT 1";
        StatementUse q(conn_->statement(sql, where), {&params_, &params}, where);
        noMatch = !q.step();
        if (noMatch) return false;
        readRow(q, current_);
        onRow_ = true;
        pos_ = -1;  // found by content; its position is looked up if the walk goes on
        return true;
    }

    Value field(std::string_view name) const override {
        const int i = names_->guess.find(
            name,
            [&](int k) -> std::string_view { return names_->names[static_cast<std::size_t>(k)]; },
            [&](std::string_view n) {
                auto it = names_->byName.find(n);
                return it == names_->byName.end() ? -1 : it->second;
            });
        if (i < 0) raise(origin("cannot read field", name), ErrorKind::NotFound, "no such field");
        if (!onRow_) raise(origin("cannot read field", name), "no current record");
        return current_.get(static_cast<std::size_t>(i));
    }
    int fieldIndex(std::string_view name) const override {
        auto it = names_->byName.find(name);
        if (it == names_->byName.end())
            raise(origin("cannot read field", name), ErrorKind::NotFound, "no such field");
        return it->second;
    }
    Value fieldAt(int index) const override {
        if (index < 0 || static_cast<std::size_t>(index) >= names_->names.size())
            raise(origin("cannot read field"), ErrorKind::NotFound, "no such field");
        if (!onRow_)
            raise(origin("cannot read field", names_->names[static_cast<std::size_t>(index)]),
                  "no current record");
        return current_.get(static_cast<std::size_t>(index));
    }
    bool hasField(std::string_view name) const override {
        return names_->byName.find(name) != names_->byName.end();
    }
    std::vector<std::string> fieldNames() const override { return names_->names; }

    std::int64_t rowKey() const override { readOnly("cannot read the record's key"); }

    void addNew() override { readOnly("cannot add record"); }
    void edit() override { readOnly("cannot edit record"); }
    void set(std::string_view name, Value&&) override {
        raise(origin("cannot assign field", name), ErrorKind::ReadOnly,
              "the record source is read-only");
    }
    void update() override { readOnly("cannot update record"); }
    void cancelUpdate() override {}

    const std::string& file() const override { return file_; }
    const std::string& source() const override { return source_; }

  private:
    Origin origin(std::string_view operation, std::string_view field = {}) const {
        return Origin{operation, file_, source_, field};
    }
    [[noreturn]] void readOnly(std::string_view operation) const {
        raise(origin(operation), ErrorKind::ReadOnly, "the record source is read-only");
    }

    // The row's fields as the engine hands them out: a field becomes a Value when asked for.
    void readRow(const StatementUse& q, RowValues& row) const {
        if (row.size() != names_->names.size()) row = RowValues(names_->names.size());
        q.readRow(0, row);
    }
    static bool sameRow(const RowValues& a, const RowValues& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a.get(i) == b.get(i))) return false;
        return true;
    }

    // Reads the block of rows that holds position `at`.
    bool loadBlock(std::int64_t at, const Origin& where) {
        block_.clear();
        blockStart_ = at;
        Params range{Value(kBlockRows), Value(at)};
        StatementUse q(conn_->statement(blockSql_, where), {&params_, &range}, where);
        while (q.step()) {
            block_.emplace_back();
            readRow(q, block_.back());
        }
        return !block_.empty();
    }

    bool inBlock(std::int64_t at) const {
        return at >= blockStart_ && at < blockStart_ + static_cast<std::int64_t>(block_.size());
    }

    void moveTo(std::int64_t at, const Origin& where) {
        if (!inBlock(at) && !loadBlock(at, where)) {
            onRow_ = false;
            pos_ = at;
            return;
        }
        current_ = block_[static_cast<std::size_t>(at - blockStart_)];
        onRow_ = true;
        pos_ = at;
    }

    // Finds the position of the current row (after a find) by walking the source.
    void locate(const Origin& where) {
        for (std::int64_t at = 0; loadBlock(at, where); at += kBlockRows)
            for (std::size_t i = 0; i < block_.size(); ++i)
                if (sameRow(block_[i], current_)) {
                    pos_ = at + static_cast<std::int64_t>(i);
                    return;
                }
    }

    std::shared_ptr<RecordHost> conn_;
    std::string file_, source_;
    std::string from_;  // fromSource(source_)
    Params params_;
    const std::string& blockSql_;  // kept by the connection
    std::shared_ptr<const ResultNames> names_;
    RowValues current_;
    bool onRow_ = false;
    std::int64_t pos_ = 0;  // position of the current row in the source, -1 when unknown
    std::vector<RowValues> block_;
    std::int64_t blockStart_ = 0;
};

}  // namespace

std::unique_ptr<Recordset::Impl> openQuerySource(std::shared_ptr<RecordHost> conn, std::string file,
                                                 std::string source, Params params) {
    auto s = std::make_unique<QuerySource>(std::move(conn), std::move(file), std::move(source),
                                           std::move(params));
    s->open();
    return s;
}

}  // namespace qor3::db
