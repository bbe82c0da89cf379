/*
 * Turns the converter's results into plain text on a stream. printReport writes the details of one
 * file, and printSummary adds up the same reports for the closing lines. printInspection works
 * directly on an old file instead and needs no conversion; it names column types through typeName.
 */
#include "report.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

namespace qor3::migrate {

namespace {

// Limits the lines for each table, not for the whole file: with 120 refused values, 50 are listed
// and the last line says 70 more.
constexpr std::size_t kRefusalsListed = 50;

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

}  // namespace

// The size appears only for Text and Binary, as in "Text (50)". The switch has no default, so a
// compiler that warns about unhandled enum values can point out a type added later.
std::string typeName(const OldColumn& c) {
    switch (c.type) {
        case OldType::Boolean:
            return "Yes/No";
        case OldType::Byte:
            return "Byte";
        case OldType::Integer16:
            return "Integer";
        case OldType::Integer32:
            return "Long Integer";
        case OldType::Currency:
            return "Currency";
        case OldType::Single:
            return "Single";
        case OldType::Double:
            return "Double";
        case OldType::DateTime:
            return c.timeFormat ? "Date/Time (time)" : "Date/Time";
        case OldType::Text:
            return fmt::format("Text ({})", c.size);
        case OldType::Memo:
            return "Memo";
        case OldType::Binary:
            return fmt::format("Binary ({})", c.size);
        case OldType::Ole:
            return "OLE Object";
        case OldType::Guid:
            return "Replication ID";
        case OldType::Decimal:
            return "Decimal";
        case OldType::Attachment:
            return "Attachment";
        case OldType::Unknown:
            break;
    }
    return "unknown type";
}

// Optional parts are printed only when they hold something, so a table copied without trouble
// takes a single line.
void printReport(std::ostream& out, const FileReport& r) {
    fmt::print(out, "{}: {} -> {}\n", r.what, r.oldFile.string(), r.newFile.string());
    if (!r.format.empty()) fmt::print(out, "  old file: {}\n", r.format);
    for (const TableReport& t : r.tables) {
        // The comparison is exact, so an old name that differs only in case is shown too.
        const std::string name =
            t.oldName == t.table ? t.table : fmt::format("{} (old {})", t.table, t.oldName);
        // The last number counts values, not rows, so one row with two refused values adds two.
        fmt::print(out, "  table {}: {} rows read, {} written, {} values refused\n", name, t.read,
                   t.written, t.refused.size());
        if (!t.unplaced.empty())
            fmt::print(out, "    old columns without a place in the layout (not copied): {}\n",
                       joined(t.unplaced));
        if (!t.missing.empty())
            fmt::print(
                out, "    layout columns the old table lacks (left Null or at their default): {}\n",
                joined(t.missing));
        for (std::size_t i = 0; i < t.refused.size() && i < kRefusalsListed; ++i) {
            const RefusedValue& v = t.refused[i];
            fmt::print(out, "    refused: table {}, row {}, column {}, value {}: {}\n", t.oldName,
                       v.row, v.column, v.value, v.reason);
        }
        if (t.refused.size() > kRefusalsListed)
            fmt::print(out, "    ... and {} more refused values in this table\n",
                       t.refused.size() - kRefusalsListed);
        if (!t.problem.empty()) fmt::print(out, "    problem: {}\n", t.problem);
    }
    if (!r.absentTables.empty())
        fmt::print(out, "  layout tables the old file lacks (left empty): {}\n",
                   joined(r.absentTables));
    if (!r.extraTables.empty())
        fmt::print(out, "  old tables the layout has no place for (not copied): {}\n",
                   joined(r.extraTables));
    for (const auto& p : r.verifyProblems) fmt::print(out, "  verify: {}\n", p);
    // Verification is mentioned only for a written file; otherwise the failure takes its place.
    if (r.written)
        fmt::print(out, "  written{}\n",
                   r.verified ? ", and verified: every copied value reads back the same" : "");
    else
        fmt::print(out, "  NOT WRITTEN: {}\n", r.failure);
}

// Refused values are added up over all reports, including those of files not written. `problems`
// are those passed in separately; problems inside a table's report are not counted here.
void printSummary(std::ostream& out, const std::vector<FileReport>& reports,
                  const std::vector<std::string>& problems) {
    std::size_t written = 0, refused = 0;
    for (const auto& r : reports) {
        written += r.written ? 1 : 0;
        refused += r.refusedValues();
    }
    for (const auto& p : problems) fmt::print(out, "problem: {}\n", p);
    fmt::print(out, "{} of {} files written, {} values refused, {} other problems\n", written,
               reports.size(), refused, problems.size());
}

// The row count is the one stated in the table definition; no rows are read.
void printInspection(std::ostream& out, const OldFile& file) {
    fmt::print(out, "format: {}\n", file.format());
    for (const OldTable& t : file.tables()) {
        fmt::print(out, "table {}: {} rows\n", t.name, t.rowCount);
        for (const OldColumn& c : t.columns) fmt::print(out, "  {}  {}\n", c.name, typeName(c));
    }
}

}  // namespace qor3::migrate
