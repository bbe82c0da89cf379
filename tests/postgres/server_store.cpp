/*
 * Puts a generated store's back office on a PostgreSQL server and compares what two sessions read
 * from it. writeDemoStore runs the generator, copyBackOffice moves the SQLite tables into the
 * server's schemas through a serverSession, and differences compares the tables listed in
 * bookTables. Both sides of that comparison go through books, which turns rows into text lines
 * with the kind of each value, so a number stored as text shows up as a difference.
 */
#include "server_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "db/postgres/engine.h"
#include "fixtures/child_process.h"
#include "fixtures/pg_test_db.h"
#include "values/text.h"

namespace qor3::testing {

namespace fs = std::filesystem;
using db::Value;

// The directory is a macro that the build must define.
fs::path builtBinaries() { return QOR3_BINARY_DIR; }

int runProgram(const fs::path& exe, std::vector<std::string> args, const fs::path& output) {
    // The program's own path goes first, so callers pass only its arguments.
    args.insert(args.begin(), exe.string());
    ChildOptions options;
    options.out = output;
    return runChild(std::move(args), options, 600);
}

std::string textOf(const fs::path& p) { return fileText(p); }

void writeDemoStore(const TempStore& store, int lines, int registers, int barcodes) {
    const fs::path out = store.root() / "demo.out";
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for a
    // fatal failure. The program's output is added to the message.
    ASSERT_EQ(runProgram(builtBinaries() / "qor3-demo",
                         {"--root", store.root().string(), "--registers", std::to_string(registers),
                          "--lines", std::to_string(lines), "--articles", "300", "--barcodes",
                          std::to_string(barcodes), "--invoices", "2", "--loyalty-percent", "20",
                          "--nul-percent", "10", "--seed", "7"},
                         out),
              0)
        << textOf(out);
}

std::unique_ptr<db::Session> serverSession(const TempStore& store, const std::string& conninfo) {
    auto s = std::make_unique<db::Session>(store.paths());
    // Callers go on naming a database by its file path, while the rows come from the server.
    s->setBackOffice(TestContext::kMain, TestContext::kSales, TestContext::kLoyalty);
    s->setBackOfficeServer(db::postgresEngine(conninfo));
    return s;
}

// `server` only asks the catalog about columns; the rows are written through the session.
void copyBackOffice(TempStore& store, const std::string& conninfo) {
    PgClient server(conninfo);
    const std::unique_ptr<db::Session> session = serverSession(store, conninfo);
    db::Session& to = *session;
    const std::pair<const char*, const char*> files[] = {{TestContext::kMain, "main"},
                                                         {TestContext::kSales, "vendite"},
                                                         {TestContext::kLoyalty, "fidel"}};
    // One transaction, opened on the main path, spans the three files and is committed once after
    // the last table.
    db::Transaction all(to, TestContext::kMain);
    for (const auto& [path, schema] : files) {
        // SQLite keeps its own tables under names starting with sqlite_; they are not part of the
        // store.
        for (const Row& t : store.query(path,
                                        "SELECT name FROM sqlite_master WHERE type = "
                                        "'table' AND name NOT LIKE 'sqlite_%'")) {
            const std::string table = t.at("name").text();
            // Finds out whether the server's table has an identity column named rowid. The table
            // name is lowered because PostgreSQL folds unquoted names to lower case.
            const PgRows identity = server.query(
                "SELECT 1 FROM information_schema.columns WHERE table_schema = $1 AND "
                "table_name = lower($2) AND column_name = 'rowid' AND is_identity = 'YES'",
                {std::string(schema), table});
            std::vector<std::string> names;
            for (const Row& c :
                 store.query(path, "SELECT name FROM pragma_table_info(?)", {Value(table)}))
                names.push_back(c.at("name").text());
            // Both lists grow together, so each column has its mark: columns a and b give "a, b"
            // and "?, ?".
            std::string list, marks;
            for (const std::string& n : names) {
                list += (list.empty() ? "" : ", ") + n;
                marks += marks.empty() ? "?" : ", ?";
            }
            if (!identity.empty()) {
                list += ", rowid";
                marks += ", ?";
            }
            const std::string insert = "INSERT INTO " + std::string(schema) + "." + table + " (" +
                                       list + ") VALUES (" + marks + ")";
            // The alias gives the rowid, which `*` leaves out, a name of its own in the row.
            for (const Row& r : store.query(path, "SELECT rowid AS qor3_rowid, * FROM " + table)) {
                db::Params values;
                for (const std::string& n : names) values.push_back(r.at(values::lowerAscii(n)));
                // The rowid goes last, where the column list has it.
                if (!identity.empty()) values.push_back(r.at("qor3_rowid"));
                to.execute(path, insert, values);
            }
            // Rows inserted with explicit rowids do not move the sequence, so new ones could
            // repeat a number. With `false`, the next value is the one set here: a highest rowid
            // of 41 gives 42, and an empty table gives 1.
            if (!identity.empty())
                to.execute(path, "SELECT setval(pg_get_serial_sequence('" + std::string(schema) +
                                     "." + table +
                                     "', 'rowid'), COALESCE(max(rowid), 0) + 1, "
                                     "false) FROM " +
                                     schema + "." + table);
        }
    }
    all.commit();
}

// `order` should settle the order of the rows completely, because differences() compares them by
// position.
std::vector<std::string> books(db::Session& s, const char* path, const std::string& table,
                               const std::string& order,
                               const std::vector<std::string>& blankIsNull) {
    // Indexed by the number of the value's kind, so the entries must stay in the order of that
    // enumeration.
    static const char* const kinds[] = {"null", "integer", "real", "text"};
    std::vector<std::string> rows;
    std::vector<std::string> fields;
    for (const db::Column& c : s.columns(path, table)) fields.push_back(c.name);
    for (db::Recordset rs = s.open(path, "SELECT * FROM " + table + " ORDER BY " + order);
         !rs.eof(); rs.moveNext()) {
        std::string row;
        for (const std::string& f : fields) {
            Value v = rs.field(f);
            // Text that is empty or only spaces counts as blank. It is replaced before the line is
            // built, so the kind reads "null" as well.
            if (v.isText() && v.text().find_first_not_of(' ') == std::string::npos &&
                std::find(blankIsNull.begin(), blankIsNull.end(), values::lowerAscii(f)) !=
                    blankIsNull.end())
                v = Value();
            // A field reads like "numero=7 (integer)". A Null and the text "-" both print as "-",
            // and the kind tells them apart.
            row += values::lowerAscii(f) + "=" +
                   (v.isNull() ? std::string("-") : values::printable(v.toText())) + " (" +
                   kinds[static_cast<int>(v.kind())] + ") ";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

const std::vector<BookTable>& bookTables() {
    // Each entry gives the path, the table and the columns that order its rows.
    static const std::vector<BookTable> tables = {
        {TestContext::kSales, "venmo", "cassa, numsco, numscons, orainsec, bdator, bns"},
        {TestContext::kSales, "vente", "anno, numero"},
        {TestContext::kMain, "codean", "eanare, codare"},
        {TestContext::kMain, "clienti", "codice"},
        {TestContext::kMain, "fatte", "anno, numero, codtipdoc"},
        {TestContext::kLoyalty, "movtessere", "tessera, data, numsco, numcassa, tipo, ora, punti"},
    };
    return tables;
}

std::string differences(db::Session& expected, db::Session& got,
                        const std::vector<std::string>& blankIsNull) {
    std::string said;
    for (const BookTable& t : bookTables()) {
        const auto want = books(expected, t.path, t.table, t.order, blankIsNull);
        const auto have = books(got, t.path, t.table, t.order, blankIsNull);
        // A differing count is reported, and the rows that both sides have are still compared
        // below.
        if (want.size() != have.size())
            said += std::string(t.table) + ": " + std::to_string(have.size()) + " rows, not " +
                    std::to_string(want.size()) + "\n";
        for (std::size_t i = 0; i < want.size() && i < have.size(); ++i)
            if (want[i] != have[i]) {
                said += std::string(t.table) + " row " + std::to_string(i) +
                        "\n got:      " + have[i] + "\n expected: " + want[i] + "\n";
                // One row per table is enough: a missing row shifts those after it, and they would
                // all be reported.
                break;
            }
    }
    return said;
}

}  // namespace qor3::testing
