/*
 * Moves the SQLite back office into an empty PostgreSQL one inside a single server transaction.
 * Move first reads the target schemas and pairs each source table with its target in a TablePlan,
 * then locks the tables and checks that they are empty. Only then are rows copied, read back and
 * compared, and the sequences advanced, before the commit. The plans point into targets_, which
 * must stay unchanged once planning has begun. A MoveError at any step leads moveToPostgres to
 * roll back, unless the outcome of the commit itself is unknown.
 */
#include "move.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>

#include "back_office_source.h"
#include "names.h"
#include "pg_value.h"
#include "target_catalogue.h"
#include "values/text.h"

namespace qor3::migrate::pg {

namespace {

// One mebibyte. The size is tested after each complete row, so a chunk may run somewhat over it
// but never splits a row.
constexpr std::size_t kCopyChunk = 1 << 20;

// A field of the target and where its value comes from: a column of the old table, or its
// rowid (source -1). A generated field is only read back.
struct Column {
    // Points into Move's targets_ and is not owned.
    const TargetField* field;
    // Counts the columns as SourceRows does, without the leading rowid.
    int source;
};

// The pairing of one source table with its target. Plan fills in everything but the row count,
// which copy sets from the server's answer.
struct TablePlan {
    std::string file;  // the old file, for messages
    std::string sourceTable;
    const TargetTable* target;
    // The first entry is the rowid field, which verify relies on for its sort order.
    std::vector<Column> columns;
    std::uint64_t rows = 0;

    // Lists the quoted field names in the order of columns. With a generated rowid and two
    // ordinary fields, the list for writing has two names and the list for reading back has three.
    // Copy and verify depend on this order to match values to fields.
    std::string fieldList(bool writtenOnly) const {
        std::string s;
        for (const auto& c : columns)
            if (!writtenOnly || !c.field->generated)
                s += (s.empty() ? "" : ", ") + values::quoteIdentifier(c.field->name);
        return s;
    }
};

// Cuts after the last backslash, so C:\KELVO\DATI.MDB gives DATI.MDB; a bare file name is returned
// whole. The path is a Windows one, whose separator the host's own path functions need not know.
std::string fileName(const BackOfficeFile& f) {
    const auto slash = f.windowsPath.find_last_of("\\");
    return slash == std::string::npos ? f.windowsPath : f.windowsPath.substr(slash + 1);
}

std::string where(const TablePlan& p, std::uint64_t row, std::int64_t rowid,
                  const TargetField& field) {
    return fmt::format("{}, row {} (rowid {}), field {}", p.target->label(), row, rowid,
                       field.name);
}

Cell sourceValue(const Column& c, std::int64_t rowid, const std::vector<Cell>& cells) {
    return c.source < 0 ? Cell::whole(rowid) : cells[std::size_t(c.source)];
}

// Serves for one run: the plans and targets gather in its members, and the link, the source and
// the file list are borrowed and must outlive it.
class Move {
  public:
    Move(Link& link, BackOfficeSource& source, const std::vector<BackOfficeFile>& files,
         const volatile std::sig_atomic_t* interrupted)
        : link_(link), source_(source), files_(files), interrupted_(interrupted) {}

    MoveReport run() {
        // SET LOCAL ends with the transaction. Waiting more than ten seconds for a lock held by
        // someone else makes the statement fail, where it would otherwise wait without limit.
        link_.exec("BEGIN; SET LOCAL lock_timeout = '10s'", "starting the transaction");
        readTargets();
        plan();
        lockAndCheckEmpty();
        for (auto& p : plans_) copy(p);
        // Checking starts only after the last copy, so a change that a later copy caused in an
        // earlier table would be noticed too.
        for (auto& p : plans_) verify(p);
        // PostgreSQL does not undo setval on rollback, so the sequences are touched only after
        // every table has passed its check.
        for (const auto& p : plans_) followSequences(p);
        // The planner's statistics of the copied rows, committed with them: without them a
        // fresh table of 100,000 barcodes is read whole where its index would serve. A table
        // that stays empty is left without statistics: analysed empty, the plans of the
        // first writes into it would read it whole as it grows (the day's sale lines).
        for (const auto& p : plans_)
            if (p.rows > 0)
                link_.exec("ANALYZE " + p.target->qualified(), "analysing " + p.target->label());
        bool unknown = false;
        try {
            link_.commit(unknown);
        } catch (const MoveError& e) {
            // Only a commit whose outcome is unknown changes the exception type. A commit known to
            // have failed stays a MoveError and takes the ordinary rollback path.
            if (unknown)
                throw CommitUnknown(std::string(e.what()) +
                                    ": the database holds either the whole copy or nothing; "
                                    "look before moving again");
            throw;
        }
        MoveReport report{link_.where(), {}};
        for (const auto& p : plans_) report.tables.push_back({p.target->label(), p.rows});
        return report;
    }

  private:
    void readTargets() {
        for (const auto& f : files_) {
            auto tables = readSchema(link_, f.schema);
            if (!tables)
                throw MoveError(
                    fmt::format("the database has no schema {} (for {}): load the "
                                "back office's schema first",
                                f.schema, fileName(f)));
            // All schemas are loaded before plan takes its first pointer into these vectors.
            targets_[f.schema] = std::move(*tables);
        }
    }

    // Compares names without regard to case, since the two databases may spell them differently.
    // The result points into targets_, and null means no such table.
    const TargetTable* targetTable(const std::string& schema, const std::string& name) const {
        for (const auto& t : targets_.at(schema))
            if (sameName(t.name, name)) return &t;
        return nullptr;
    }

    // Checks every table and field before any row is sent, so a mismatch in the last table is
    // found before the first is copied. Target tables without a source get no plan, and target
    // fields without a source column are not named in the COPY, so the server gives them their
    // defaults.
    void plan() {
        for (const auto& f : files_) {
            for (const auto& table : source_.tables(f.schema)) {
                TablePlan p{fileName(f), table, targetTable(f.schema, table), {}};
                if (p.target == nullptr)
                    throw MoveError(
                        fmt::format("the database has no table {}.{} for the table "
                                    "of {}",
                                    f.schema, values::printable(table), p.file));
                const TargetField* rowid = p.target->field("rowid");
                if (rowid == nullptr)
                    throw MoveError(
                        fmt::format("{} has no field rowid, which keeps the rows' "
                                    "identities: not the back office's schema",
                                    p.target->label()));
                // The rowid may be a generated field, unlike the source columns below. It is then
                // not written, but verify still compares the server's value with the old rowid.
                p.columns.push_back({rowid, -1});
                // The query is only prepared here, never stepped, because just the column names
                // are wanted.
                const auto rows = source_.rows(f.schema, table);
                for (std::size_t i = 0; i < rows->columns().size(); ++i) {
                    const std::string& name = rows->columns()[i];
                    const TargetField* field = p.target->field(name);
                    // A source column that is itself called rowid would claim the field already
                    // taken by the row's identity, and the COPY would name that field twice.
                    if (field == nullptr || field == rowid)
                        throw MoveError(fmt::format("{} has no field {} for the field of {}",
                                                    p.target->label(), values::printable(name),
                                                    p.file));
                    if (field->generated)
                        throw MoveError(
                            fmt::format("{}.{} is generated by the server and "
                                        "cannot take the values of {}",
                                        p.target->label(), field->name, p.file));
                    p.columns.push_back({field, int(i)});
                }
                // Copy and compare dereference kind without a test of their own, so a field
                // without one must not get past this point. The rowid field is checked as well.
                for (const auto& c : p.columns)
                    if (!c.field->kind)
                        throw MoveError(
                            fmt::format("{}.{} is of type {}, which the move does "
                                        "not write",
                                        p.target->label(), c.field->name, c.field->typeName));
                plans_.push_back(std::move(p));
            }
        }
    }

    // Every table of the three schemas, so that none is written to meanwhile.
    void lockAndCheckEmpty() {
        std::string all;
        for (const auto& [schema, tables] : targets_)
            for (const auto& t : tables) all += (all.empty() ? "" : ", ") + t.qualified();
        // EXCLUSIVE mode keeps out other writers but still lets plain reads through, and lasts
        // until the transaction ends. Locking comes before the emptiness check; otherwise rows
        // could be added between the two.
        if (!all.empty())
            link_.exec("LOCK TABLE " + all + " IN EXCLUSIVE MODE", "locking the tables");
        // The names are collected before failing, so that one message lists every table that holds
        // rows, including those for which there is no plan.
        std::vector<std::string> full;
        for (const auto& f : files_)
            for (const auto& t : targets_.at(f.schema))
                if (!link_
                         .query("SELECT 1 FROM " + t.qualified() + " LIMIT 1", {},
                                "reading " + t.label())
                         .empty())
                    full.push_back(t.label());
        if (!full.empty())
            throw MoveError(
                fmt::format("the database is not empty: {} already {} rows; the move "
                            "writes into an empty back office only",
                            fmt::join(full, ", "), full.size() == 1 ? "holds" : "hold"));
    }

    // A null pointer means that the caller offers no way to interrupt. Raising MoveError sends an
    // interruption down the same rollback path as a failure.
    void checkInterrupted() const {
        if (interrupted_ != nullptr && *interrupted_) throw MoveError("interrupted");
    }

    // Streams one table to the server as COPY text, a line per row. A value that cannot be stored
    // stops the whole move; no row is skipped.
    void copy(TablePlan& p) {
        const std::string what = "copying into " + p.target->label();
        link_.copyStart("COPY " + p.target->qualified() + " (" + p.fieldList(true) + ") FROM STDIN",
                        what);
        const auto rows = source_.rows(p.target->schema, p.sourceTable);
        std::string buffer;
        std::int64_t rowid = 0;
        std::vector<Cell> cells;
        std::uint64_t n = 0;
        try {
            while (rows->next(rowid, cells)) {
                checkInterrupted();
                ++n;
                bool first = true;
                for (const auto& c : p.columns) {
                    // Must leave out the same fields as fieldList(true), or the values would shift
                    // into the wrong columns.
                    if (c.field->generated) continue;
                    const Cell value = sourceValue(c, rowid, cells);
                    Cell target;
                    try {
                        // Converts the value to the form the field will hold. Compare applies the
                        // same function to the source, so both sides of the check follow one rule.
                        target = stored(value, *c.field->kind);
                    } catch (const Refusal& r) {
                        throw MoveError(fmt::format("{}: {}: {}", where(p, n, rowid, *c.field),
                                                    values::printable(describe(value)), r.what()));
                    }
                    // Tabs go between fields only: three written fields take two tabs.
                    if (!first) buffer += '\t';
                    first = false;
                    appendCopyField(buffer, inputText(target, c.field->kind->type));
                }
                buffer += '\n';
                if (buffer.size() >= kCopyChunk) {
                    link_.copyData(buffer, what);
                    buffer.clear();
                }
            }
            if (!buffer.empty()) link_.copyData(buffer, what);
        } catch (const MoveError& e) {
            // The connection accepts no other statement while a COPY is open, so it is ended here
            // before the caller sends its ROLLBACK.
            link_.copyAbort(e.what());
            throw;
        }
        // The server's own count is compared with the rows read. If 500 were read and a trigger
        // dropped one, 499 would come back and the move would fail.
        p.rows = link_.copyEnd(what);
        if (p.rows != n)
            throw MoveError(fmt::format("{}: {} rows read from {}, the server took {}", what, n,
                                        p.file, p.rows));
    }

    // Reads the server's rows and the source's rows side by side, both in rowid order. If the
    // server had lost rowid 3, its third row would carry rowid 4, and the comparison of the first
    // field would report it.
    void verify(const TablePlan& p) {
        const std::string what = "reading back " + p.target->label();
        link_.streamStart("SELECT " + p.fieldList(false) + " FROM " + p.target->qualified() +
                              " ORDER BY " + values::quoteIdentifier(p.columns[0].field->name),
                          what);
        const auto rows = source_.rows(p.target->schema, p.sourceTable);
        std::vector<OutputField> back;
        std::int64_t rowid = 0;
        std::vector<Cell> cells;
        std::uint64_t n = 0;
        // The stream must be read to its end before the connection takes another statement.
        std::string difference;
        while (link_.streamNext(back, what)) {
            ++n;
            // After the first difference the remaining rows are only drained. This also keeps the
            // source from being stepped past its end, which would start it again from its first
            // row.
            if (!difference.empty()) continue;
            if (!rows->next(rowid, cells)) {
                difference = fmt::format("{} holds more rows than {}", p.target->label(), p.file);
                continue;
            }
            for (std::size_t i = 0; i < p.columns.size() && difference.empty(); ++i)
                difference = compare(p, n, rowid, p.columns[i],
                                     sourceValue(p.columns[i], rowid, cells), back[i]);
        }
        // Reached with no difference once the server's rows have run out; a row still left in the
        // source means that the table is short.
        if (difference.empty() && rows->next(rowid, cells))
            difference = fmt::format("{} holds {} rows, {} more", p.file, n, p.target->label());
        if (!difference.empty()) throw MoveError("the check after the copy failed: " + difference);
    }

    // Returns an empty text when the values agree, and otherwise a message with the place and both
    // values.
    std::string compare(const TablePlan& p, std::uint64_t row, std::int64_t rowid, const Column& c,
                        const Cell& source, const OutputField& back) const {
        const FieldType type = c.field->kind->type;
        const Cell expected = stored(source, *c.field->kind);
        Cell got = Cell::null();
        std::string unreadable;
        // An absent value is the server's Null, and got is already Null for that case. An
        // unreadable value is turned into a difference instead of an exception, because verify
        // must still drain the stream.
        if (back) try {
                got = fromOutput(*back, type);
            } catch (const std::exception& e) {
                unreadable = e.what();
            }
        // The first condition matters because got is still Null after a failed reading and would
        // otherwise equal an expected Null.
        if (unreadable.empty() && expected.sameAs(got)) return {};
        return fmt::format("{}: the old file holds {}, the database {}",
                           where(p, row, rowid, *c.field), values::printable(describe(source)),
                           values::printable(back ? *back : std::string("Null")));
    }

    // A new row's rowid is higher than every copied one's.
    void followSequences(const TablePlan& p) {
        if (p.rows == 0) return;
        for (const auto& c : p.columns) {
            if (!c.field->sequence || c.field->generated) continue;
            const std::string field = values::quoteIdentifier(c.field->name);
            // After setval with 120 the next number given out is 121. If the field holds nothing
            // but Nulls, max is Null and the WHERE leaves the sequence alone.
            // pg_get_serial_sequence parses its first argument as an identifier but takes the
            // second literally, so only the table name is passed quoted.
            link_.query("SELECT setval(pg_get_serial_sequence($1, $2), m) FROM (SELECT max(" +
                            field + ") AS m FROM " + p.target->qualified() +
                            ") AS highest WHERE m IS NOT NULL",
                        {p.target->qualified(), c.field->name},
                        "setting the sequence of " + p.target->label() + "." + c.field->name);
        }
    }

    Link& link_;
    BackOfficeSource& source_;
    const std::vector<BackOfficeFile>& files_;
    const volatile std::sig_atomic_t* interrupted_;
    // Keyed by schema name. The plans hold pointers into these vectors, so adding or removing
    // tables after planning would leave them dangling.
    std::map<std::string, std::vector<TargetTable>> targets_;
    std::vector<TablePlan> plans_;
};

}  // namespace

MoveReport moveToPostgres(const std::string& conninfo, const std::filesystem::path& root,
                          const volatile std::sig_atomic_t* interrupted) {
    // The connection string is checked first, before anything is read.
    Link link(conninfo);
    const auto files = findBackOffice(root);
    BackOfficeSource source(files);
    try {
        return Move(link, source, files, interrupted).run();
    } catch (const CommitUnknown&) {
        // There is nothing left to roll back once the commit has been sent, so the exception
        // passes through unchanged for the caller to report.
        throw;
    } catch (const MoveError&) {
        try {
            // A failure of the rollback is swallowed so that the caller receives the error that
            // stopped the move.
            link.exec("ROLLBACK", "rolling back");
        } catch (const MoveError&) {
            // The connection is gone: the server has rolled the transaction back itself.
        }
        throw;
    }
}

}  // namespace qor3::migrate::pg
