// The public sample Access files (a Jet 3, a Jet 4 and an Access 2007+ file) copied with
// --all-tables and compared table by table, row by row and value by value with what
// mdb-export prints for the same file; the Jet 4 file's extreme dates; --inspect on each.
//
// mdb-export's own limits, which the comparison allows for and checks apart:
//  - it prints an empty text like a Null (both have no bound bytes); the Nulls are checked
//    as Nulls in the tests of the test double;
//  - it prints no date before 1899-12-30 or after about 2700 (its conversion gives up and
//    prints "1900-01-00 00:00:00"): those dates are checked against the values the sample's
//    own rows describe.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fixtures/store.h"
#include "mdb_file.h"
#include "old_dates.h"
#include "program.h"

namespace qor3::migrate {
namespace {

namespace fs = std::filesystem;
using testing::builtProgram;
using testing::runProgram;

// Sets two readings of the same Access file against each other: the SQLite file that qor3-migrate
// makes of it and the CSV that mdb-export prints. convertAndCompare takes the tables from
// openMdbFile, gets the rows through storedRows and parseCsv, and hands each pair of values to
// compare, which returns a complaint or an empty text and counts in a Tally what it met. Rows are
// paired by position, so both sides must keep the same order. The tests then check the Tally,
// because a comparison that met no dates or blobs would pass as well. The last two tests cover
// --inspect and the refusals on the command line.
const fs::path kSamples = fs::path(QOR3_SOURCE_DIR) / ".." / "shared" / "testdata" / "access";
// Handed to mdb-export as its text for a Null. compare() takes it for one only when it is
// unquoted, so a quoted text with the same letters remains a text.
constexpr const char* kNullMark = "@NULL@";
// Used for both of mdb-export's date options, so that every date comes in the one form fullDate
// builds.
constexpr const char* kDateFormat = "%Y-%m-%d %H:%M:%S";
// No month has a day 00, so this text cannot be mistaken for a real date.
constexpr const char* kUnprintableDate = "1900-01-00 00:00:00";

struct CsvField {
    std::string text;
    // Kept because the quotes themselves are dropped in parsing, and compare() needs to know
    // whether they were there.
    bool quoted = false;
};
using CsvRow = std::vector<CsvField>;

// mdb-export's CSV: comma between fields, double quotes around texts with quotes doubled,
// rows ended by a line feed outside quotes.
std::vector<CsvRow> parseCsv(const std::string& s) {
    // One pass with a single state, inside quotes or outside. Inside them a comma or a line feed
    // is plain text, so a memo of several lines stays one field.
    std::vector<CsvRow> rows;
    CsvRow row;
    CsvField field;
    bool inQuotes = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (inQuotes) {
            // Tested before the closing quote, since both begin alike: in "a""b" the middle pair
            // gives one quote and the field reads a"b. The extra step passes over the second of
            // the pair.
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                field.text += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                field.text += c;
            }
        } else if (c == '"') {
            inQuotes = field.quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            // Set back by hand: a move leaves the text unspecified and does not clear quoted,
            // which would carry over to the next field.
            field = {};
        } else if (c == '\n') {
            // No comma follows the last field of a row, so the line feed stores the field as well
            // as the row.
            row.push_back(std::move(field));
            field = {};
            rows.push_back(std::move(row));
            row = {};
        } else {
            field.text += c;
        }
    }
    // A row is stored when its line feed is read, so the last row needs one too.
    return rows;
}

// type is SQLite's type for this value and tells which of the other members counts.
struct Stored {
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

std::vector<std::vector<Stored>> storedRows(const fs::path& file, const std::string& table) {
    sqlite3* db = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns a
    // value. If the statement cannot be prepared, st stays null and the result is empty.
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::string quoted = "\"";
    // SQL doubles a quote inside a quoted name; the closing quote is added in the statement below.
    // Names such as "Order Details" need the quoting for their space.
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted + "\" ORDER BY rowid").c_str(), -1,
                                 &st, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    std::vector<std::vector<Stored>> rows;
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::vector<Stored> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            Stored v;
            v.type = sqlite3_column_type(st, i);
            // Both numbers are fetched whatever the type, with SQLite converting as needed; only
            // the one that matches the type is to be believed.
            v.integer = sqlite3_column_int64(st, i);
            v.real = sqlite3_column_double(st, i);
            if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
                // SQLite gives a null pointer for a zero-length blob, and assign gets an empty
                // text in its place.
                v.bytes.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
            }
            row.push_back(std::move(v));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Upper case digits, because compare() matches them as text against what mdb-export prints with -b
// hex.
std::string hexOf(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) (h += kDigits[c >> 4]) += kDigits[c & 15];
    return h;
}

// An ISO date text of ours in mdb-export's form, "YYYY-MM-DD HH:MM:SS".
std::string fullDate(const std::string& iso) {
    // The length tells the form. Eight characters are a time alone, which belongs to Access's day
    // zero: "12:30:00" becomes "1899-12-30 12:30:00". Ten are a date alone, meaning midnight.
    // Anything else passes unchanged.
    if (iso.size() == 8) return "1899-12-30 " + iso;
    if (iso.size() == 10) return iso + " 00:00:00";
    return iso;
}

bool nonAscii(const std::string& s) {
    // unsigned char matters here: as a signed char, no byte would ever reach 0x80.
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

struct Tally {
    // A Null counts under values and nulls only, not under the kind of its column, because
    // compare() returns before it looks at the type.
    int values = 0, nulls = 0, nonAsciiTexts = 0, dates = 0, blobs = 0;
    std::vector<std::string> unprintableDates;  // table/row/column mdb-export cannot print
};

// Compares one stored value with mdb-export's field for a column of `type`; "" when equal.
std::string compare(const Stored& v, const CsvField& m, OldType type, Tally& tally,
                    const std::string& where) {
    ++tally.values;
    if (!m.quoted && m.text == kNullMark) {
        ++tally.nulls;
        const bool emptyText = v.type == SQLITE_TEXT && v.bytes.empty();
        return v.type == SQLITE_NULL || emptyText ? "" : "mdb-export has Null";
    }
    // From here on mdb-export has a value, so a Null of ours means that something was lost.
    if (v.type == SQLITE_NULL) return "ours is Null, mdb-export has " + m.text;
    switch (type) {
        case OldType::Boolean:
        case OldType::Byte:
        case OldType::Integer16:
        case OldType::Integer32:
        case OldType::Attachment:
            return v.type == SQLITE_INTEGER && std::to_string(v.integer) == m.text
                       ? ""
                       : "integer differs";
        case OldType::Currency: {
            // mdb-export prints the exact decimal ("12.7500"): ours must be the real nearest it.
            std::string digits = m.text;
            const auto point = digits.find('.');
            if (point != std::string::npos) digits.erase(point, 1);
            // "12.7500" without its point is 127500, and 127500 / 10000.0 gives 12.75. While the
            // whole number fits a double exactly, the division is the only rounding, so the result
            // is the nearest double and can be compared with ==.
            const double exact = static_cast<double>(std::stoll(digits)) / 10000.0;
            // The point has to stand before exactly four decimals, or dividing by 10000 would give
            // another amount: "12.7500" has 7 characters and its point at index 2, which is 7 - 5.
            return v.type == SQLITE_FLOAT && point == m.text.size() - 5 && v.real == exact
                       ? ""
                       : "currency differs";
        }
        case OldType::Single:
        case OldType::Double:
        case OldType::Decimal: {
            const double theirs = std::stod(m.text);
            // Relative for large numbers and absolute below 1, where max() holds the factor at
            // 1.0: for a Single, 2000 may differ by 0.0002 and 0.5 by 0.0000001. The printed
            // decimal need not carry every digit of the stored number.
            const double tolerance =
                (type == OldType::Single ? 1e-7 : 1e-15) * std::max(1.0, std::fabs(theirs));
            return v.type == SQLITE_FLOAT && std::fabs(v.real - theirs) <= tolerance
                       ? ""
                       : "number differs";
        }
        case OldType::DateTime:
            ++tally.dates;
            // Such a date counts as equal here and is only noted with its place. The Jet 3 test
            // expects none of them, and the Jet 4 test checks its own against a table of expected
            // dates.
            if (m.text == kUnprintableDate) {
                tally.unprintableDates.push_back(where);
                return "";
            }
            return v.type == SQLITE_TEXT && fullDate(v.bytes) == m.text
                       ? ""
                       : "date differs: " + v.bytes;
        case OldType::Binary:
        case OldType::Ole:
            ++tally.blobs;
            return v.type == SQLITE_BLOB && hexOf(v.bytes) == m.text ? "" : "binary differs";
        // Every type without a case of its own is compared as text, byte for byte, so a value that
        // we stored as something else shows up as a difference.
        default:
            if (nonAscii(v.bytes)) ++tally.nonAsciiTexts;
            return v.type == SQLITE_TEXT && v.bytes == m.text ? "" : "text differs: " + v.bytes;
    }
}

class SampleFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Missing samples skip the test, while a missing mdb-export fails it: the samples lie
        // outside the checkout, but the tool is one that the project's own script installs.
        if (!fs::exists(kSamples))
            GTEST_SKIP() << "needs ../shared/testdata/access beside the checkout (the sample "
                            "Access files); not found at "
                         << kSamples.lexically_normal().string();
        ASSERT_EQ(runProgram({"mdb-export", "--version"}, scratch.root()).status, 0)
            << "mdb-export is missing (scripts/install-deps.sh installs mdbtools)";
    }

    // Converts a sample with --all-tables and compares every table with mdb-export.
    void convertAndCompare(const std::string& sample, Tally& tally) {
        const fs::path old = kSamples / sample;
        // The sample's ending stays in the name, as in DateTestDatabase.mdb.sqlite, which the Jet
        // 4 test opens again after the comparison.
        const fs::path converted = scratch.root() / (sample + ".sqlite");
        const auto ran = runProgram({builtProgram("qor3-migrate").string(), "--all-tables",
                                     "--verify", old.string(), converted.string()},
                                    scratch.root());
        EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
        // The tables are listed from the old file and not from the converted one, so a table that
        // the conversion left out is still asked for, and fails.
        const auto file = openMdbFile(old);
        EXPECT_FALSE(file->tables().empty());
        for (const OldTable& t : file->tables()) {
            SCOPED_TRACE(sample + ", table " + t.name);
            // -0 sets the text for a Null, and -D and -T the formats of dates and of dates with
            // times. -b hex keeps raw binary bytes, which could hold quotes and line feeds, out of
            // the CSV.
            const auto exported = runProgram({"mdb-export", "-0", kNullMark, "-b", "hex", "-D",
                                              kDateFormat, "-T", kDateFormat, old.string(), t.name},
                                             scratch.root());
            EXPECT_EQ(exported.status, 0) << exported.err;
            std::vector<CsvRow> csv = parseCsv(exported.out);
            ASSERT_FALSE(csv.empty());
            // The size checks in this function are fatal because the loops after them index both
            // sides by one count.
            ASSERT_EQ(csv[0].size(), t.columns.size());
            for (std::size_t c = 0; c < t.columns.size(); ++c)
                EXPECT_EQ(csv[0][c].text, t.columns[c].name);
            const auto rows = storedRows(converted, t.name);
            // The CSV begins with a row of column names, so our row r belongs to csv[r + 1].
            ASSERT_EQ(rows.size() + 1, csv.size());
            // A count from a third place: if the conversion and mdb-export both missed the same
            // row, the two would still agree with each other.
            EXPECT_EQ(static_cast<std::int64_t>(rows.size()), t.rowCount);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                ASSERT_EQ(rows[r].size(), t.columns.size());
                ASSERT_EQ(csv[r + 1].size(), t.columns.size()) << "row " << r + 1;
                for (std::size_t c = 0; c < t.columns.size(); ++c) {
                    const std::string where =
                        t.name + " row " + std::to_string(r + 1) + " " + t.columns[c].name;
                    const std::string diff =
                        compare(rows[r][c], csv[r + 1][c], t.columns[c].type, tally, where);
                    EXPECT_EQ(diff, "") << where << ": mdb-export " << csv[r + 1][c].text;
                }
            }
        }
    }

    qor3::testing::TempStore scratch;
};

TEST_F(SampleFiles, Jet3FileMatchesMdbExportValueByValue) {
    Tally t;
    convertAndCompare("nwind.mdb", t);
    // The bounds show that the comparison had real work to do; they are minimums, not the exact
    // counts.
    EXPECT_GT(t.values, 10000);
    EXPECT_GT(t.nulls, 0);          // ShipRegion and others
    EXPECT_GT(t.nonAsciiTexts, 0);  // "Bolívar", ...
    EXPECT_GT(t.dates, 0);
    EXPECT_GT(t.blobs, 0);  // the pictures and photos
    // No date was passed over as unprintable, so each one counted above was really compared.
    EXPECT_TRUE(t.unprintableDates.empty());
}

TEST_F(SampleFiles, Access2007FileMatchesMdbExportValueByValue) {
    Tally t;
    convertAndCompare("ASampleDatabase.accdb", t);
    EXPECT_GT(t.values, 500);
    EXPECT_GT(t.nulls, 0);
    EXPECT_GT(t.dates, 0);
}

TEST_F(SampleFiles, Jet4FileMatchesMdbExportAndKeepsItsExtremeDates) {
    Tally t;
    // Eight dates should come out unprintable: three in row 2, two in row 3 and three in row 4.
    // The third date of row 3, 1900-01-01, is late enough for mdb-export to print.
    convertAndCompare("DateTestDatabase.mdb", t);
    // mdb-export prints the dates of rows 2, 3 and 4 (year 9999, before 1900, before 1000)
    // as its placeholder, so they are checked against what the rows say they hold.
    EXPECT_EQ(t.unprintableDates.size(), 8u) << ::testing::PrintToString(t.unprintableDates);
    const auto rows = storedRows(scratch.root() / "DateTestDatabase.mdb.sqlite", "DateTest");
    ASSERT_EQ(rows.size(), 6u);
    // Keyed by the number in the row's first column, not by its position in the file.
    const std::map<std::int64_t, std::vector<std::string>> expected = {
        {1, {"2021-12-02", "2021-12-02", "2021-12-02"}},
        {2, {"9999-01-01", "9999-01-01", "9999-01-01"}},
        {3, {"1898-01-01", "1899-01-01", "1900-01-01"}},
        {4, {"0632-01-01", "0633-01-01", "0634-01-01"}},
    };
    for (const auto& row : rows) {
        auto it = expected.find(row[0].integer);
        // A row not listed here was already compared with mdb-export's output in
        // convertAndCompare.
        if (it == expected.end()) continue;
        SCOPED_TRACE(row[0].integer);
        // Column 0 is the row's number, so date c stands in column c + 1.
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(row[c + 1].bytes, it->second[c]);
    }
}

TEST_F(SampleFiles, InspectListsTablesColumnsTypesAndRowCounts) {
    struct Case {
        const char* sample;
        // Each is searched for in the whole output, in no fixed order. The two leading spaces
        // belong to the lines that list a column.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"nwind.mdb",
         {"format: Jet 3", "table Order Details: 2155 rows", "  UnitPrice  Currency",
          "table Umsätze: 830 rows", "  Discontinued  Yes/No", "  Picture  OLE Object",
          "  CustomerID  Text (5)"}},
        {"DateTestDatabase.mdb",
         {"format: Jet 4", "table DateTest: 6 rows", "  DateTimeCol  Date/Time",
          "  LongTextCol  Memo", "  ShortTextCol  Text (255)"}},
        {"ASampleDatabase.accdb",
         {"format: Access 2007", "table Asset Items: 65 rows", "  Cost  Currency"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const auto ran = runProgram(
            {builtProgram("qor3-migrate").string(), "--inspect", (kSamples / c.sample).string()},
            scratch.root());
        EXPECT_EQ(ran.status, 0) << ran.err;
        for (const auto& line : c.lines)
            EXPECT_NE(ran.out.find(line), std::string::npos) << line << "\n" << ran.out;
    }
}

TEST_F(SampleFiles, CommandLineRefusesWhatWouldLoseOrMislead) {
    const std::string migrate = builtProgram("qor3-migrate").string();
    const std::string old = (kSamples / "nwind.mdb").string();
    // The steps below share this path and depend on their order: the first needs it absent, the
    // second finds a file of four bytes there, and the third replaces that file.
    const fs::path target = scratch.root() / "dati.mdb";
    auto bytesOf = [](const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Read before the first run, so that the comparison further down covers all the conversions in
    // between.
    const std::string oldBefore = bytesOf(old);

    // A file that holds none of the layout's tables is not turned into an empty store file.
    auto ran = runProgram({migrate, "--kind", "main", old, target.string()}, scratch.root());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.out.find("holds none of the tables of the main layout"), std::string::npos)
        << ran.out;
    EXPECT_FALSE(fs::exists(target));

    // An existing new file stays as it is without --force.
    { std::ofstream(target) << "keep"; }
    ran = runProgram({migrate, "--all-tables", old, target.string()}, scratch.root());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.out.find("--force"), std::string::npos) << ran.out;
    // Four bytes are the length of "keep", so the refused run neither emptied nor replaced the
    // file.
    EXPECT_EQ(fs::file_size(target), 4u);
    ran = runProgram({migrate, "--all-tables", "--force", old, target.string()}, scratch.root());
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_GT(fs::file_size(target), 4u);
    EXPECT_EQ(ran.err, "");  // no progress bar when standard error is not a terminal

    EXPECT_EQ(bytesOf(old), oldBefore);  // the old file is read, never written

    // Among these are a --kind that is not known and a conversion without a new file. The old and
    // new paths are otherwise good, so the refusal comes from the arguments.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{migrate, "--kind", "shop", old, target.string()},
          std::vector<std::string>{migrate, "--kind", "main", old},
          std::vector<std::string>{migrate, "--store", scratch.root().string()}}) {
        SCOPED_TRACE(wrong[1] + " " + wrong[2]);
        // Wrong use ends with 100 or more, apart from the 1 of a refused conversion above, so a
        // calling script can tell them apart.
        EXPECT_GE(runProgram(wrong, scratch.root()).status, 100);
    }
}

}  // namespace
}  // namespace qor3::migrate
