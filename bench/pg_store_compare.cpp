/*
 * Walks the server's tables for each back office file, pairs each with the SQLite table of the
 * same name, and merges the two row streams by rowid. The server's schema drives the first pass; a
 * second pass over the SQLite names finds tables the server lacks. Each pair gets its own
 * TableCompare, which is run once and then asked for its difference. Tables share one link and one
 * source, so they are compared one after another.
 */
#include "pg_store_compare.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "back_office_source.h"
#include "names.h"
#include "pg_link.h"
#include "pg_value.h"
#include "target_catalogue.h"
#include "values/text.h"

namespace qor3::bench {

namespace {

using migrate::Cell;
namespace pg = migrate::pg;

// A field of the server's table and the SQLite column it holds (-1: the rowid).
struct Field {
    const pg::TargetField* target;
    int source;
};

std::string rowText(std::int64_t rowid, const std::string& what) {
    return "rowid " + std::to_string(rowid) + ": " + what;
}

// A merge of two ascending rowid sequences that holds one row of each side at a time. The SQLite
// rows must arrive in ascending rowid order, as the server's query sorts its own.
class TableCompare {
  public:
    TableCompare(pg::Link& link, pg::BackOfficeSource& source, const pg::TargetTable& target,
                 const std::string& sourceTable, std::size_t shown)
        : link_(link), target_(target), shownMax_(shown) {
        rows_ = source.rows(target.schema, sourceTable);
        const pg::TargetField* rowid = target.field("rowid");
        if (rowid == nullptr) throw std::runtime_error(target.label() + " has no field rowid");
        fields_.push_back({rowid, -1});
        for (std::size_t i = 0; i < rows_->columns().size(); ++i) {
            const pg::TargetField* f = target.field(rows_->columns()[i]);
            // compareRow dereferences the kind of each field after the rowid, so a column without
            // one stops the comparison here.
            if (f == nullptr || !f->kind)
                throw std::runtime_error(target.label() + " has no field of its kind for " +
                                         values::printable(rows_->columns()[i]));
            // The rowid holds slot 0, so SQLite column 0 sits in fields_[1].
            fields_.push_back({f, int(i)});
        }
        difference_.table = target.label();
    }

    // Compares the table; returns the rows compared.
    long run() {
        std::string list;
        // The select list follows fields_, so back[i] in a streamed row belongs to fields_[i].
        for (const auto& f : fields_)
            list += (list.empty() ? "" : ", ") + values::quoteIdentifier(f.target->name);
        const std::string what = "reading " + target_.label();
        link_.streamStart("SELECT " + list + " FROM " + target_.qualified() + " ORDER BY rowid",
                          what);
        std::int64_t sourceRowid = 0;
        // The SQLite side stays one row ahead: cells_ and sourceRowid hold a row not yet matched
        // while more is true.
        bool more = rows_->next(sourceRowid, cells_);
        std::vector<pg::OutputField> back;
        long compared = 0;
        while (link_.streamNext(back, what)) {
            ++compared;
            const std::int64_t rowid = pg::fromOutput(*back[0], pg::FieldType::BigInt).integer;
            // With SQLite rowids 1, 2, 4 and server rowids 1, 3, 4, server row 3 first reports 2
            // as SQLite only, then itself as server only; 4 stays held for the next server row.
            for (; more && sourceRowid < rowid; more = rows_->next(sourceRowid, cells_))
                differs(rowText(sourceRowid, "only in the SQLite back office"));
            if (!more || sourceRowid > rowid) {
                differs(rowText(rowid, "only on the server"));
                continue;
            }
            compareRow(rowid, back);
            more = rows_->next(sourceRowid, cells_);
        }
        // The server's rows have run out, so whatever SQLite still holds has no partner.
        for (; more; more = rows_->next(sourceRowid, cells_)) {
            ++compared;
            differs(rowText(sourceRowid, "only in the SQLite back office"));
        }
        return compared;
    }

    const PgTableDifference& difference() const { return difference_; }

  private:
    // Stops at the first differing field, so a row adds at most one to the count. Starts at 1
    // because the rowids already matched.
    void compareRow(std::int64_t rowid, const std::vector<pg::OutputField>& back) {
        for (std::size_t i = 1; i < fields_.size(); ++i) {
            const pg::FieldKind kind = *fields_[i].target->kind;
            const Cell& source = cells_[std::size_t(fields_[i].source)];
            // An empty value means the conversion failed; the row then differs, even if both sides
            // failed.
            std::optional<Cell> expected, got;
            try {
                expected = pg::stored(source, kind);
            } catch (const pg::Refusal&) {
            }
            try {
                got = back[i] ? pg::fromOutput(*back[i], kind.type) : Cell::null();
            } catch (const std::exception&) {
            }
            if (expected && got && expected->sameAs(*got)) continue;
            differs(rowText(rowid, fields_[i].target->name + ": SQLite " + describe(source) +
                                       ", server " + (back[i] ? *back[i] : std::string("Null"))));
            return;
        }
    }

    void differs(const std::string& what) {
        // Counts past the limit too: 8 differing rows with a limit of 5 give rows 8 and 5 texts.
        ++difference_.rows;
        if (difference_.shown.size() < shownMax_)
            difference_.shown.push_back(values::printable(what));
    }

    pg::Link& link_;
    const pg::TargetTable& target_;
    std::size_t shownMax_;
    std::unique_ptr<pg::SourceRows> rows_;
    std::vector<Field> fields_;
    // The SQLite row being matched, refilled by each rows_->next, so compareRow must run before
    // the next advance.
    std::vector<Cell> cells_;
    PgTableDifference difference_;
};

}  // namespace

PgComparison compareWithPostgres(const std::string& conninfo, const std::filesystem::path& root,
                                 std::size_t shownPerTable) {
    pg::Link link(conninfo);
    const auto files = pg::findBackOffice(root);
    pg::BackOfficeSource source(files);
    PgComparison c;
    for (const auto& file : files) {
        const auto targets = pg::readSchema(link, file.schema);
        if (!targets) throw std::runtime_error("the server has no schema " + file.schema);
        const auto tables = source.tables(file.schema);
        for (const auto& target : *targets) {
            const std::string* sourceTable = nullptr;
            for (const auto& t : tables)
                if (migrate::sameName(t, target.name)) sourceTable = &t;
            ++c.tables;
            if (sourceTable == nullptr) {
                // A missing table counts as one differing row, so same() is false even if the
                // table that exists is empty.
                c.differences.push_back({target.label(), 1, {"no such table in SQLite"}});
                ++c.rowsDiffering;
                continue;
            }
            TableCompare t(link, source, target, *sourceTable, shownPerTable);
            c.rowsCompared += t.run();
            if (t.difference().rows > 0) {
                c.rowsDiffering += t.difference().rows;
                c.differences.push_back(t.difference());
            }
        }
        for (const auto& t : tables) {
            bool found = false;
            for (const auto& target : *targets) found = found || migrate::sameName(t, target.name);
            if (!found) {
                c.differences.push_back(
                    {file.schema + "." + values::printable(t), 1, {"no such table on the server"}});
                ++c.rowsDiffering;
            }
        }
    }
    return c;
}

void printComparison(std::FILE* out, const PgComparison& c) {
    for (const auto& d : c.differences) {
        std::fprintf(out, "%s: %ld rows differ\n", d.table.c_str(), d.rows);
        for (const auto& s : d.shown) std::fprintf(out, "  %s\n", s.c_str());
    }
    std::fprintf(out, "rows differing: %ld (%ld tables, %ld rows compared)\n", c.rowsDiffering,
                 c.tables, c.rowsCompared);
}

}  // namespace qor3::bench
