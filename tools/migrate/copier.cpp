/*
 * Copies the tables of an old database into a new SQLite file and publishes it only when every
 * value arrived. convertFile first makes plans that pair old columns with new ones, either from a
 * known layout or from the old tables as they are. copyTable then converts and inserts row by row,
 * and verifyTable can read both files again and compare them. Plans and table reports are matched
 * by position, so both lists must grow together. Refusals are collected in the report while
 * copying goes on, and stop the publishing afterwards.
 */
#include "copier.h"

#include <fmt/format.h>

#include <set>

#include "convert.h"
#include "names.h"
#include "new_file.h"

namespace qor3::migrate {

namespace fs = std::filesystem;

namespace {

// Pairs one column of the new file with its source; oldIndex is the position in the old row, which
// may differ from the position in the plan.
struct ColumnPlan {
    std::size_t oldIndex = 0;
    std::string name;                  // in the new file
    std::optional<Affinity> affinity;  // nullopt: the value as the old engine held it
    bool notNull = false;
    bool rowidKey = false;
};

struct TablePlan {
    // Points into the old file's own table list, so that file has to stay open and its list
    // unchanged while the plan is in use.
    const OldTable* old = nullptr;
    std::string name;  // in the new file
    std::vector<ColumnPlan> columns;
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& c : columns) n.push_back(c.name);
        return n;
    }
};

std::vector<TablePlan> layoutPlans(OldFile& old, NewFile& out, Kind kind, FileReport& report) {
    // The DDL has to run first, because the loop below asks the new file which tables and columns
    // it now has.
    out.exec(layoutDdl(kind));
    std::vector<TablePlan> plans;
    for (const LayoutTable& layout : out.tables()) {
        const OldTable* t = findTable(old, layout.name);
        if (t == nullptr) {
            // An absent table gets neither a plan nor a table report, which keeps the two lists in
            // step.
            report.absentTables.push_back(layout.name);
            continue;
        }
        TablePlan plan{t, layout.name, {}};
        TableReport tr;
        tr.table = layout.name;
        tr.oldName = t->name;
        // Marks old columns already taken, so each feeds at most one new column and those left
        // over can be listed as unplaced.
        std::vector<bool> placed(t->columns.size(), false);
        for (const LayoutColumn& lc : layout.columns) {
            bool found = false;
            for (std::size_t i = 0; i < t->columns.size(); ++i) {
                if (placed[i] || !sameName(t->columns[i].name, lc.name)) continue;
                plan.columns.push_back({i, lc.name, lc.affinity, lc.notNull, lc.rowidKey});
                placed[i] = found = true;
                break;
            }
            // A missing column stays out of the plan, so the writer is not given its name.
            if (!found) tr.missing.push_back(lc.name);
        }
        for (std::size_t i = 0; i < t->columns.size(); ++i)
            if (!placed[i]) tr.unplaced.push_back(t->columns[i].name);
        report.tables.push_back(std::move(tr));
        plans.push_back(std::move(plan));
    }
    for (const OldTable& t : old.tables()) {
        bool used = false;
        // Compares addresses, not names, so findTable must return a pointer into this same list.
        for (const auto& p : plans) used = used || p.old == &t;
        if (!used) report.extraTables.push_back(t.name);
    }
    return plans;
}

std::vector<TablePlan> asTheyArePlans(OldFile& old, NewFile& out, FileReport& report) {
    std::vector<TablePlan> plans;
    for (const OldTable& t : old.tables()) {
        // rfind from position 0 can match only at the start, which makes this a prefix test on the
        // folded name. One such table stops the whole file.
        if (foldName(t.name).rfind("sqlite_", 0) == 0)
            throw MigrateError(
                fmt::format("table {}: names beginning with sqlite_ are the engine's own", t.name));
        TablePlan plan{&t, t.name, {}};
        std::vector<std::pair<std::string, std::string>> types;
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            types.emplace_back(t.columns[i].name, sqliteTypeOf(t.columns[i].type));
            // Without an affinity convertRow uses naturalCell, so the types from sqliteTypeOf have
            // to suit the cells it makes.
            plan.columns.push_back({i, t.columns[i].name, std::nullopt, false, false});
        }
        out.createTable(t.name, types);
        TableReport tr;
        tr.table = tr.oldName = t.name;
        report.tables.push_back(std::move(tr));
        plans.push_back(std::move(plan));
    }
    return plans;
}

// The cells of one old row for a plan; false with the refusals recorded when any value is
// refused.
bool convertRow(const TablePlan& plan, const std::vector<Field>& row, std::int64_t rowNumber,
                std::vector<Cell>& cells, std::vector<RefusedValue>* refused) {
    // The caller's buffer is reused from row to row. It lines up with the plan's columns only when
    // true is returned.
    cells.clear();
    bool ok = true;
    for (const ColumnPlan& c : plan.columns) {
        const Field& f = row[c.oldIndex];
        const OldColumn& from = plan.old->columns[c.oldIndex];
        Converted v = c.affinity ? convertField(f, from, *c.affinity) : naturalCell(f, from);
        if (auto* cell = std::get_if<Cell>(&v)) {
            // SQLite fills a Null in an INTEGER PRIMARY KEY with a number of its own without an
            // error, so it has to be caught before the insert.
            if (cell->kind == Cell::Kind::Null && (c.notNull || c.rowidKey)) {
                v = Refusal{c.rowidKey ? "Null in the table's key, which would be given a number"
                                       : "Null, which the column does not take"};
            } else {
                cells.push_back(std::move(*cell));
                continue;
            }
        }
        // The loop goes on after a refusal so that the report lists every bad value of the row,
        // not just the first.
        ok = false;
        if (refused)
            refused->push_back({rowNumber, from.name, describe(f), std::get<Refusal>(v).reason});
    }
    return ok;
}

// "NOT NULL constraint failed: t.c" and the like name the column after the last dot.
std::string columnOfConstraint(const std::string& message, const TablePlan& plan) {
    // For "UNIQUE constraint failed: t.a, t.b" this finds b, the last column named.
    const auto dot = message.rfind('.');
    if (dot == std::string::npos) return {};
    std::string col = message.substr(dot + 1);
    if (auto comma = col.find(','); comma != std::string::npos) col.resize(comma);
    // Gives back the old file's name for the column, since copyTable looks the value up by that
    // name.
    for (const ColumnPlan& c : plan.columns)
        if (sameName(c.name, col)) return plan.old->columns[c.oldIndex].name;
    return col;
}

void copyTable(OldFile& old, NewFile& out, const TablePlan& plan, TableReport& tr,
               Progress& progress, const volatile int* interrupted) {
    auto cursor = old.rows(*plan.old);
    auto writer = out.writer(plan.name, plan.names());
    std::vector<Field> row;
    std::vector<Cell> cells;
    progress.start(plan.name, plan.old->rowCount);
    while (cursor->next(row)) {
        // Polled before each row, so a long table can be stopped midway; the exception leaves
        // convertFile before publish.
        if (interrupted && *interrupted) throw MigrateError("interrupted");
        // Counted before converting, so it serves as the row number, from 1, in refusals, and
        // refused rows count as read.
        ++tr.read;
        if (convertRow(plan, row, tr.read, cells, &tr.refused)) {
            std::string refusal;
            // A constraint can still refuse a row whose values all converted, for example a
            // duplicate key. That is recorded as one refusal and the copy continues.
            if (writer->insert(cells, refusal)) {
                ++tr.written;
            } else {
                const std::string col = columnOfConstraint(refusal, plan);
                std::string value = "(the row)";
                for (const ColumnPlan& c : plan.columns)
                    if (plan.old->columns[c.oldIndex].name == col)
                        value = describe(row[c.oldIndex]);
                tr.refused.push_back({tr.read, col, value, refusal});
            }
        }
        progress.advance(tr.read);
    }
    progress.finish();
    // A table that ends early without an error would otherwise pass as complete; convertFile
    // counts this problem as a failure.
    if (tr.read != plan.old->rowCount)
        tr.problem = fmt::format("the old file says the table has {} rows, but {} were read",
                                 plan.old->rowCount, tr.read);
}

// Reads the old table again and compares every value that was written with what the new
// file holds.
void verifyTable(OldFile& old, NewFile& out, const TablePlan& plan, const TableReport& tr,
                 std::vector<std::string>& problems) {
    constexpr std::size_t kMaxListed = 20;
    auto cursor = old.rows(*plan.old);
    auto reader = out.reader(plan.name, plan.names());
    std::vector<Field> row;
    std::vector<Cell> expected, stored;
    std::int64_t rowNumber = 0, compared = 0;
    // Refused rows have no counterpart in the new file. Skipping them keeps the two readers in
    // step, as rows are compared by position. The set folds several refusals of one row into one
    // entry.
    std::set<std::int64_t> refusedRows;
    for (const auto& r : tr.refused) refusedRows.insert(r.row);
    auto note = [&](std::string p) {
        // The list is shared by the tables of a file, so the limit of 20 holds for all of them
        // together.
        if (problems.size() < kMaxListed) problems.push_back(std::move(p));
    };
    while (cursor->next(row)) {
        ++rowNumber;
        if (refusedRows.count(rowNumber) != 0) continue;
        // Expected values are made by the same conversion as in the copy, with no refusals
        // recorded this time.
        convertRow(plan, row, rowNumber, expected, nullptr);
        if (!reader->next(stored)) {
            note(fmt::format("{}: the new file ends before old row {}", plan.name, rowNumber));
            return;
        }
        ++compared;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (!expected[i].sameAs(stored[i]))
                note(fmt::format("{}: row {}, column {}: old {} but new {}", plan.name, rowNumber,
                                 plan.columns[i].name, describe(expected[i]), describe(stored[i])));
    }
    // The old rows are used up here, so one more stored row is a surplus.
    if (reader->next(stored))
        note(fmt::format("{}: the new file has more rows than were copied", plan.name));
    // Catches an old file that gave a different number of rows on the second reading.
    if (rowNumber != tr.read)
        note(fmt::format("{}: {} old rows read the second time, {} the first", plan.name, rowNumber,
                         tr.read));
    if (compared != tr.written)
        note(fmt::format("{}: {} rows compared, {} written", plan.name, compared, tr.written));
}

}  // namespace

// Counts refusals, not rows: a row with three bad values adds three, a row refused by a constraint
// adds one.
std::size_t FileReport::refusedValues() const {
    std::size_t n = 0;
    for (const auto& t : tables) n += t.refused.size();
    return n;
}

// Chosen to match naturalCell: yes/no as whole numbers, currency as a real, dates as text. SQLite
// turns an integer put in a REAL column into a real, and verifyTable would then see a different
// kind. An unknown type gives an empty declaration, which leaves values as they are.
std::string sqliteTypeOf(OldType type) {
    switch (type) {
        case OldType::Boolean:
        case OldType::Byte:
        case OldType::Integer16:
        case OldType::Integer32:
        case OldType::Attachment:
            return "INTEGER";
        case OldType::Currency:
        case OldType::Single:
        case OldType::Double:
        case OldType::Decimal:
            return "REAL";
        case OldType::DateTime:
        case OldType::Text:
        case OldType::Memo:
        case OldType::Guid:
            return "TEXT";
        case OldType::Binary:
        case OldType::Ole:
            return "BLOB";
        case OldType::Unknown:
            break;
    }
    return "";
}

// Read errors and migration errors end up in report.failure, along with whatever the report had
// gathered; other exceptions pass to the caller. written becomes true only after publish has
// returned.
FileReport convertFile(const OldFileOpener& open, const fs::path& oldFile, const fs::path& newFile,
                       std::optional<Kind> kind, const ConvertOptions& options) {
    FileReport report;
    report.what = kind ? kindName(*kind) : "all tables";
    report.oldFile = oldFile;
    report.newFile = newFile;
    // Stands in when the caller wants no progress, so copyTable can call it without a test.
    NoProgress quiet;
    Progress& progress = options.progress ? *options.progress : quiet;
    try {
        std::error_code ec;
        // With the error code this gives false instead of throwing when the new file does not
        // exist yet.
        if (fs::equivalent(oldFile, newFile, ec))
            throw MigrateError(newFile.string() + ": is the old file itself");
        auto old = open(oldFile);
        report.format = old->format();
        NewFile out(newFile, options.replace);
        const std::vector<TablePlan> plans =
            kind ? layoutPlans(*old, out, *kind, report) : asTheyArePlans(*old, out, report);
        // Applies to a known layout only; an old file without tables is accepted when everything
        // is copied as it is.
        if (kind && plans.empty())
            throw MigrateError(fmt::format("{}: holds none of the tables of the {} layout",
                                           oldFile.string(), kindName(*kind)));
        // report.tables no longer grows, so the reference handed to copyTable stays valid.
        for (std::size_t i = 0; i < plans.size(); ++i)
            copyTable(*old, out, plans[i], report.tables[i], progress, options.interrupted);

        std::size_t incomplete = 0;
        for (const auto& t : report.tables) incomplete += t.problem.empty() ? 0 : 1;
        // Tested after all tables are copied, so one run reports the refusals of the whole file. A
        // single refused value is enough to leave the new file unpublished.
        if (report.refusedValues() != 0 || incomplete != 0) {
            report.failure = fmt::format(
                "{} values refused{}", report.refusedValues(),
                incomplete ? fmt::format(", {} tables not read whole", incomplete) : "");
            return report;
        }
        if (options.verify) {
            for (std::size_t i = 0; i < plans.size(); ++i)
                verifyTable(*old, out, plans[i], report.tables[i], report.verifyProblems);
            if (!report.verifyProblems.empty()) {
                report.failure = "the new file does not hold what the old one does";
                return report;
            }
            report.verified = true;
        }
        // verifyTable does not look at the flag, so a request made during the comparison is
        // honoured here, before publish.
        if (options.interrupted && *options.interrupted) throw MigrateError("interrupted");
        out.publish();
        report.written = true;
    } catch (const ReadError& e) {
        report.failure = e.what();
    } catch (const MigrateError& e) {
        report.failure = e.what();
    }
    return report;
}

}  // namespace qor3::migrate
