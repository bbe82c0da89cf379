// Finds and updates through the recordset layer against a barcode table of 10,000 and of
// 200,000 rows, and the same work as bare prepared statements: the layer must scale with
// the index (not the table) and stay within a small factor of the bare engine.
//
// Usage: qor3-bench-db [folder]   (default: a temporary folder, removed afterwards)

#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/session.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using qor3::db::Params;
using qor3::db::Recordset;
using qor3::db::Session;
using qor3::values::Value;

namespace {

// The same number of operations runs at both table sizes, so a change in time comes from the size
// of the table.
constexpr int kOperations = 10'000;

// The index takes over the column's RTRIM collation, so an equality search on eanare can use it
// and ignores trailing spaces. The column order matters too: bare() picks even out of the row by
// its position.
constexpr const char* kSchema = R"(
CREATE TABLE codean (
    eanare TEXT COLLATE RTRIM, codare INTEGER, desart TEXT, pezzix REAL,
    einv REAL DEFAULT 0, eacq REAL DEFAULT 0, eres REAL DEFAULT 0, even REAL DEFAULT 0,
    egia REAL DEFAULT 0, flagean TEXT, aggi TEXT, stato TEXT
);
CREATE INDEX keyean ON codean(eanare);
)";

// Must give the same text as the printf in fill(): barcode(5) is 8000000000005 in both.
std::string barcode(long i) { return fmt::format("{:013d}", 8000000000000L + i); }

// The codes looked up: spread over the whole table, in no particular order.
std::vector<std::string> codesFor(long rows) {
    std::vector<std::string> codes;
    // 7919 is prime and divides neither table size, so the 10,000 codes are all different. With
    // 10,000 rows, k = 2 gives 15838 % 10000 = 5838, hence 8000000005838. The remainder stays
    // below rows, so each code exists in the table.
    for (long k = 0; k < kOperations; ++k) codes.push_back(barcode((k * 7919L) % rows));
    return codes;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Figures {
    double finds = 0;    // ms for kOperations finds
    double updates = 0;  // ms for kOperations find + edit + set + update
    double total() const { return finds + updates; }
};

// Times two passes over the same codes on one open recordset: finds alone, then find, edit, set
// and update. The session is local, so it is gone before bare() opens the same file.
Figures throughLayer(const qor3::platform::PathMapper& paths, const std::string& db,
                     const std::vector<std::string>& codes) {
    Session session(paths);
    Figures f;
    Recordset rs = session.openEditable(db, {.table = "codean", .text = "select * from codean "});
    auto t0 = std::chrono::steady_clock::now();
    long found = 0;
    for (const std::string& code : codes) found += rs.findFirst("eanare = ?", {code}) ? 1 : 0;
    f.finds = msSince(t0);
    // A miss would make the timing meaningless, so the count is checked, but only after the clock
    // has been read.
    if (found != kOperations) throw std::runtime_error("layer: a code was not found");

    // One transaction spans all the updates, so the commit is paid for once. It begins before the
    // clock starts and commits before the clock is read, as in bare().
    session.begin(db);
    t0 = std::chrono::steady_clock::now();
    for (const std::string& code : codes) {
        rs.findFirst("eanare = ?", {code});
        rs.edit();
        // Adds to the value of the row that findFirst has just made current, so the find has to
        // come before the edit.
        rs.set("even", rs.field("even") + Value(1));
        rs.set("flagean", " ");
        rs.update();
    }
    session.commit(db);
    f.updates = msSince(t0);
    return f;
}

void check(int rc, sqlite3* db) {
    // ROW and DONE are the normal results of sqlite3_step, so one check serves both steps and
    // plain calls.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(std::string("bare: ") + sqlite3_errmsg(db));
}

// Reads every column of the row as the layer does, so both sides do the same work.
void readRow(sqlite3_stmt* s, std::vector<Value>& row) {
    int n = sqlite3_column_count(s);
    row.resize(n);
    for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER:
                row[i] = Value(static_cast<std::int64_t>(sqlite3_column_int64(s, i)));
                break;
            case SQLITE_FLOAT:
                row[i] = Value(sqlite3_column_double(s, i));
                break;
            case SQLITE_TEXT:
                // Copies the text out, because SQLite's pointer is no longer valid once the
                // statement is reset.
                row[i] = Value(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                           sqlite3_column_bytes(s, i)));
                break;
            default:
                row[i] = Value();
        }
    }
}

// The floor for throughLayer: the same codes and the same two passes on the same file, with two
// statements prepared once and reused.
Figures bare(const fs::path& file, const std::vector<std::string>& codes) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    // Rollback journal and full sync make the commit wait for the disk. A negative cache size is
    // in KiB, so this is 32 MiB.
    check(sqlite3_exec(
              db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=-32768",
              nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* update = nullptr;
    // rowid comes first in the result, so row[0] is the key for the update and each table column
    // sits one place further on.
    check(sqlite3_prepare_v2(db, "SELECT rowid, * FROM codean WHERE eanare = ? LIMIT 1", -1, &find,
                             nullptr),
          db);
    check(sqlite3_prepare_v2(db, "UPDATE codean SET even = ?, flagean = ? WHERE rowid = ?", -1,
                             &update, nullptr),
          db);
    std::vector<Value> row;
    auto findRow = [&](const std::string& code) {
        // SQLITE_TRANSIENT makes SQLite take its own copy of the code, so the binding does not
        // depend on the caller's string.
        sqlite3_bind_text(find, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(find);
        check(rc, db);
        // A search without a match ends in SQLITE_DONE, which check() accepts, so a missing code
        // has to be caught here.
        if (rc != SQLITE_ROW) throw std::runtime_error("bare: a code was not found");
        readRow(find, row);
        // A statement must be reset before its parameters can be bound again for the next code.
        sqlite3_reset(find);
    };
    Figures f;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& code : codes) findRow(code);
    f.finds = msSince(t0);

    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    t0 = std::chrono::steady_clock::now();
    for (const std::string& code : codes) {
        findRow(code);
        // Index 8 is rowid at 0, then eanare 1, codare 2, desart 3, pezzix 4, einv 5, eacq 6, eres
        // 7, even 8. A change to the column order in kSchema has to be followed here.
        sqlite3_bind_double(update, 1, row[8].real() + 1);  // even
        sqlite3_bind_text(update, 2, " ", 1, SQLITE_STATIC);
        sqlite3_bind_int64(update, 3, row[0].integer());
        check(sqlite3_step(update), db);
        sqlite3_reset(update);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    f.updates = msSince(t0);
    // Both statements are finalized first, since sqlite3_close refuses to close a connection that
    // still has open statements.
    sqlite3_finalize(find);
    sqlite3_finalize(update);
    sqlite3_close(db);
    return f;
}

// Creates the table and fills it in a single statement. The counter starts at 0 and stops at rows
// - 1, so 10,000 rows get the barcodes 8000000000000 to 8000000009999. even is not listed and
// starts at its default of 0.
void fill(const qor3::platform::PathMapper& paths, const std::string& db, long rows) {
    Session::createDatabase(paths.toHost(db), kSchema);
    Session session(paths);
    session.execute(db,
                    fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                                "WHERE i < {}) INSERT INTO codean (eanare, codare, desart, "
                                "pezzix, flagean, aggi, stato) SELECT printf('%013d', "
                                "8000000000000 + i), i, 'articolo ' || i, 1, 'S', 'A', 'R' "
                                "FROM n;",
                                rows - 1));
}

double opensPerSecondUs(const qor3::platform::PathMapper& paths, const std::string& db) {
    Session session(paths);
    // One open before the clock starts keeps first-time work of the session out of the figure. The
    // criterion matches every row that fill() wrote, so an open that read all its matches would
    // show clearly on the large table.
    session.openEditable(db, {.table = "codean", .criterion = "aggi = 'A'"});
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i)
        session.openEditable(db, {.table = "codean", .criterion = "aggi = 'A'"});
    return msSince(t0);  // ms per 1000 = microseconds per open
}

}  // namespace

int main(int argc, char** argv) {
    bool temporary = argc < 2;
    fs::path root;
    if (temporary) {
        std::string pattern = (fs::temp_directory_path() / "qor3-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return 1;
        root = pattern;
    } else {
        root = argv[1];
    }
    fs::create_directories(root / "C");
    qor3::platform::PathMapper paths(root, root / "C");
    int status = 0;
    try {
        Figures layer[2], floor[2];
        const long sizes[2] = {10'000, 200'000};
        for (int k = 0; k < 2; ++k) {
            std::string db = fmt::format("C:\\bench\\codean{}.mdb", sizes[k]);
            fill(paths, db, sizes[k]);
            auto codes = codesFor(sizes[k]);
            // The layer goes first and the floor then works on the file it leaves behind: even
            // goes from 0 to 1 here and from 1 to 2 in bare(), so both update the same rows.
            layer[k] = throughLayer(paths, db, codes);
            floor[k] = bare(paths.toHost(db), codes);
            fmt::print(
                "{:>7} rows: layer {:8.1f} ms finds, {:8.1f} ms find+edit+update | "
                "bare {:8.1f} ms finds, {:8.1f} ms find+update  ({} of each)\n",
                sizes[k], layer[k].finds, layer[k].updates, floor[k].finds, floor[k].updates,
                kOperations);
            if (k == 1)
                fmt::print("open of a record source on {} rows: {:.1f} us\n", sizes[k],
                           opensPerSecondUs(paths, db));
        }
        // The large table has 20 times the rows. Finds through the index keep this ratio near 1,
        // while finds that scanned the table would push it towards 20.
        fmt::print("scaling ratio (200k/10k): {:.2f}\n", layer[1].total() / layer[0].total());
        fmt::print("layer/bare ratio: {:.2f}\n", layer[1].total() / floor[1].total());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor3-bench-db: %s\n", e.what());
        status = 1;
    }
    // Reached after a caught error as well, so the temporary folder goes either way; a folder
    // named on the command line is kept.
    if (temporary) fs::remove_all(root);
    return status;
}
