/*
 * Compares two SQLite stores, given as two files or two folder trees, and reports how many rows
 * differ and how. compareStores pairs the files by relative path, compareFiles pairs their tables
 * by name, and TableComparer pairs the rows, by key where one can serve and otherwise as sorted
 * multisets. Counts and sample lines gather in one StoreComparison, which printComparison then
 * writes out. Databases are opened read-only, and an error while reading rows throws, so that a
 * broken read cannot pass for the end of a table.
 */
#include "store_compare.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "values/text.h"

namespace qor3::bench {

namespace {

namespace fs = std::filesystem;

// Owns one read-only connection. Copying is deleted because two owners would close the same handle
// twice.
class Db {
  public:
    explicit Db(const fs::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // The message belongs to the connection, so it is copied before the close. SQLite
            // hands back a handle even when opening fails, unless memory ran out, and the
            // destructor does not run after a throwing constructor, so the close has to happen
            // here.
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close_v2(db_);
            throw std::runtime_error("cannot open " + file.string() + ": " + why);
        }
        // A lock held by another process is waited for up to 5 seconds before a read fails.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Db() { sqlite3_close_v2(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// Owns one prepared statement. It keeps the raw connection pointer, so the Db must outlive it.
class Query {
  public:
    Query(const Db& db, const std::string& sql) : db_(db.get()) {
        // A failed prepare leaves s_ null, so nothing leaks when fail throws out of the
        // constructor.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK) fail(sql);
    }
    ~Query() { sqlite3_finalize(s_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    // True while a row is ready and false at the end of the result. Any other code throws, so
    // callers can loop on it without checking for errors.
    bool step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail(sqlite3_sql(s_));
        return false;
    }
    sqlite3_stmt* get() const { return s_; }
    // The length comes from SQLite and not from a terminator, so embedded zero bytes survive. Null
    // and empty values both give an empty string.
    std::string text(int c) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : "";
    }

  private:
    [[noreturn]] void fail(const std::string& sql) const {
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " (" + sql + ")");
    }
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

// Makes an SQL identifier of any name by doubling the quotes inside it: a"b becomes "a""b". Table
// and column names cannot be bound as parameters, so they go into the SQL text this way.
std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// One field as a (type, content) pair, the way both sides are compared and shown.
struct Field {
    int type = SQLITE_NULL;
    std::int64_t i = 0;
    double d = 0;
    std::string bytes;  // text or blob

    static Field of(sqlite3_stmt* s, int c) {
        Field f;
        f.type = sqlite3_column_type(s, c);
        if (f.type == SQLITE_INTEGER) f.i = sqlite3_column_int64(s, c);
        if (f.type == SQLITE_FLOAT) f.d = sqlite3_column_double(s, c);
        if (f.type == SQLITE_TEXT || f.type == SQLITE_BLOB) {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(s, c));
            // SQLite returns a null pointer for an empty blob, so an empty literal stands in for
            // it with length 0.
            f.bytes.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
        }
        return f;
    }
};

// Same storage type and same content; reals compare bit for bit (a -0.0 is not a 0.0).
bool sameField(sqlite3_stmt* a, sqlite3_stmt* b, int c) {
    const int t = sqlite3_column_type(a, c);
    if (t != sqlite3_column_type(b, c)) return false;
    switch (t) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_column_int64(a, c) == sqlite3_column_int64(b, c);
        case SQLITE_FLOAT: {
            const double x = sqlite3_column_double(a, c), y = sqlite3_column_double(b, c);
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        default: {
            const int n = sqlite3_column_bytes(a, c);
            if (n != sqlite3_column_bytes(b, c)) return false;
            // The check for 0 comes first because the blob pointers may be null for empty values,
            // and memcmp must not be given null.
            return n == 0 || std::memcmp(sqlite3_column_blob(a, c), sqlite3_column_blob(b, c),
                                         static_cast<std::size_t>(n)) == 0;
        }
    }
}

// The order of SQLite's BINARY collation: Null, numbers, texts, blobs.
int rank(int type) {
    switch (type) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return 1;
        case SQLITE_TEXT:
            return 2;
        default:
            return 3;
    }
}

// Must agree with the ORDER BY in byKey, since the merge there relies on both results being sorted
// by this rule. An integer 1 and a real 1.0 are equal here, so their rows are paired, and
// sameField then reports the change of type.
int compareForOrder(const Field& x, const Field& y) {
    if (rank(x.type) != rank(y.type)) return rank(x.type) < rank(y.type) ? -1 : 1;
    if (x.type == SQLITE_NULL) return 0;
    if (rank(x.type) == 1) {
        // Two integers are compared as 64-bit values, because a double cannot tell neighbours
        // above 2^53 apart.
        if (x.type == SQLITE_INTEGER && y.type == SQLITE_INTEGER)
            return x.i < y.i ? -1 : x.i > y.i ? 1 : 0;
        const long double u = x.type == SQLITE_INTEGER ? x.i : x.d;
        const long double v = y.type == SQLITE_INTEGER ? y.i : y.d;
        return u < v ? -1 : u > v ? 1 : 0;
    }
    // Bytes compare as unsigned values and a prefix sorts before the longer string, as memcmp
    // order in SQLite does.
    const int c = x.bytes.compare(y.bytes);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Puts the storage type before the value, so that integer:1 and text:'1' look different in a
// report.
std::string show(const Field& f) {
    char buf[64];
    switch (f.type) {
        case SQLITE_NULL:
            return "null";
        case SQLITE_INTEGER:
            return "integer:" + std::to_string(f.i);
        case SQLITE_FLOAT:
            // 17 significant digits are enough to tell any two different finite doubles apart; 0.1
            // shows as 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "real:%.17g", f.d);
            return buf;
        default: {
            std::string out = f.type == SQLITE_TEXT ? "text:'" : "blob:'";
            // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative
            // and get escaped too, making UTF-8 text unreadable. A newline becomes \x0a, so each
            // value stays on one line.
            for (unsigned char c : f.bytes) {
                if (c < 0x20 || c == 0x7f || c == '\\' || c == '\'') {
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
            }
            return out + "'";
        }
    }
}

// The shape of a table, which must be equal on both sides before rows are compared.
struct Table {
    std::vector<std::string> columns;
    std::vector<std::string> key;  // declared primary key, in key order
    bool hasRowid = true;
};

Table describe(const Db& db, const std::string& name) {
    Table t;
    std::vector<std::pair<int, std::string>> pk;
    Query info(db, "select name, pk from pragma_table_info(" + quoted(name) + ") order by cid");
    while (info.step()) {
        t.columns.push_back(info.text(0));
        // pk is 0 for a column outside the key, else its place in the key counted from 1. For
        // columns a, b with primary key (b, a) the pairs are (2, a) and (1, b), and sorting them
        // gives the key order b, a.
        if (const int k = sqlite3_column_int(info.get(), 1); k > 0) pk.push_back({k, info.text(0)});
    }
    std::sort(pk.begin(), pk.end());
    for (auto& [k, col] : pk) t.key.push_back(col);
    sqlite3_stmt* probe = nullptr;
    // Preparing is enough to learn whether rowid resolves; it fails for a WITHOUT ROWID table. The
    // statement is never stepped, and finalizing a null one does nothing.
    t.hasRowid = sqlite3_prepare_v2(db.get(), ("select rowid from " + quoted(name)).c_str(), -1,
                                    &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return t;
}

// Leaves out SQLite's internal tables, such as sqlite_sequence, as well as views and indexes.
std::vector<std::string> tablesOf(const Db& db) {
    std::vector<std::string> names;
    Query q(db,
            "select name from sqlite_schema where type = 'table' and name not like 'sqlite_%' "
            "order by name");
    while (q.step()) names.push_back(q.text(0));
    return names;
}

// Compares the rows of one table. It holds references, so the options, the difference and the
// counter must outlive it; the counter runs on across tables, while the difference belongs to this
// table alone.
class TableComparer {
  public:
    TableComparer(const CompareOptions& o, TableDifference& d, long& compared)
        : o_(o), d_(d), compared_(compared) {}

    // Rows matched by `key` (column expressions): changed, missing or extra rows.
    void byKey(const Db& a, const Db& b, const std::string& table, const Table& t,
               const std::vector<std::string>& key) {
        std::string keys, order;
        for (const std::string& k : key) {
            keys += k + ", ";
            // BINARY overrides a collation declared on the column, such as NOCASE, whose order
            // would not match compareForOrder and would make the merge miss pairs.
            order += (order.empty() ? "" : ", ") + k + " COLLATE BINARY";
        }
        // The key expressions come first and all columns follow, so key part k is result column k
        // and table column col is result column n + col.
        const std::string sql = "select " + keys + "* from " + quoted(table) + " order by " + order;
        Query qa(a, sql), qb(b, sql);
        const int n = static_cast<int>(key.size());
        bool ha = qa.step(), hb = qb.step();
        // A merge of two sorted results. With keys 1, 2, 4 against 1, 3, 4, the 1s pair up, 2 is
        // only in the first, 3 is only in the second and the 4s pair up: four steps counted as
        // compared, two rows differing.
        while (ha || hb) {
            ++compared_;
            // A side that has run out counts as the greater one, so the other side's remaining
            // rows are reported one by one.
            int c = !ha ? 1 : !hb ? -1 : 0;
            for (int k = 0; c == 0 && k < n; ++k)
                c = compareForOrder(Field::of(qa.get(), k), Field::of(qb.get(), k));
            if (c < 0) {
                differ(keyText(qa.get(), key) + ": only in the first");
                ha = qa.step();
            } else if (c > 0) {
                differ(keyText(qb.get(), key) + ": only in the second");
                hb = qb.step();
            } else {
                // Once the table's sample lines are used up, a row only needs to be counted, so
                // the column loop stops at its first difference and no text is built. The empty
                // string passed to differ is then not stored, as differ tests the same limit.
                const bool described = d_.shown.size() < o_.shownPerTable;
                bool differs = false;
                std::string what;
                for (std::size_t col = 0; col < t.columns.size(); ++col) {
                    const int at = n + static_cast<int>(col);
                    if (sameField(qa.get(), qb.get(), at)) continue;
                    differs = true;
                    if (!described) break;
                    what += " " + t.columns[col] + "=" + show(Field::of(qa.get(), at)) + " | " +
                            show(Field::of(qb.get(), at)) + ";";
                }
                if (differs) differ(described ? keyText(qa.get(), key) + ":" + what : "");
                ha = qa.step();
                hb = qb.step();
            }
        }
    }

    // Rows as sorted multisets: a row of one side that the other lacks differs.
    void asMultiset(const Db& a, const Db& b, const std::string& table) {
        std::vector<std::string> ra = rowsOf(a, table), rb = rowsOf(b, table);
        std::vector<std::string> onlyA, onlyB;
        // set_difference respects repeats: a row held three times in the first and once in the
        // second is left twice in onlyA. Both inputs must be sorted, which rowsOf sees to.
        std::set_difference(ra.begin(), ra.end(), rb.begin(), rb.end(), std::back_inserter(onlyA));
        std::set_difference(rb.begin(), rb.end(), ra.begin(), ra.end(), std::back_inserter(onlyB));
        compared_ += static_cast<long>(std::max(ra.size(), rb.size()));
        // A changed row leaves one entry on each side, so the larger count is taken and not the
        // sum: 2 rows only in the first and 3 only in the second count as 3.
        d_.rows += static_cast<long>(std::max(onlyA.size(), onlyB.size()));
        for (const auto* side : {&onlyA, &onlyB})
            for (const std::string& row : *side) {
                if (d_.shown.size() >= o_.shownPerTable) break;
                d_.shown.push_back(
                    std::string(side == &onlyA ? "only in the first: " : "only in the second: ") +
                    decode(row));
            }
    }

  private:
    // Counts each differing row but keeps text only up to the limit, so the total stays exact
    // however many rows differ.
    void differ(std::string what) {
        ++d_.rows;
        if (d_.shown.size() < o_.shownPerTable) d_.shown.push_back(std::move(what));
    }

    // Reads the leading key columns that byKey selects, so it fits only a statement built that
    // way.
    static std::string keyText(sqlite3_stmt* s, const std::vector<std::string>& key) {
        std::string out;
        for (std::size_t k = 0; k < key.size(); ++k) {
            const Field f = Field::of(s, static_cast<int>(k));
            out += (k ? ", " : "") + key[k] + " " +
                   (f.type == SQLITE_INTEGER ? std::to_string(f.i) : show(f));
        }
        return out;
    }

    // A row encoded so that equal rows give equal strings: per field a type byte, then 8
    // bytes of number or a 4-byte length and the bytes.
    static std::vector<std::string> rowsOf(const Db& db, const std::string& table) {
        std::vector<std::string> rows;
        Query q(db, "select * from " + quoted(table));
        const int n = sqlite3_column_count(q.get());
        while (q.step()) {
            std::string row;
            for (int c = 0; c < n; ++c) {
                const Field f = Field::of(q.get(), c);
                row += static_cast<char>(f.type);
                if (f.type == SQLITE_INTEGER) row.append(reinterpret_cast<const char*>(&f.i), 8);
                if (f.type == SQLITE_FLOAT) row.append(reinterpret_cast<const char*>(&f.d), 8);
                if (f.type == SQLITE_TEXT || f.type == SQLITE_BLOB) {
                    // The length keeps field borders apart: without it the texts ab, c and a, bc
                    // would encode alike.
                    const auto len = static_cast<std::uint32_t>(f.bytes.size());
                    row.append(reinterpret_cast<const char*>(&len), 4);
                    row += f.bytes;
                }
            }
            rows.push_back(std::move(row));
        }
        // This is byte order of the encoding, not order by value; the multiset comparison only
        // needs the same order on both sides.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The inverse of the encoding in rowsOf and must change together with it. Null has only its
    // type byte, so nothing more is skipped for it.
    static std::string decode(const std::string& row) {
        std::string out;
        for (std::size_t p = 0; p < row.size();) {
            Field f;
            f.type = row[p++];
            if (f.type == SQLITE_INTEGER) std::memcpy(&f.i, row.data() + p, 8), p += 8;
            if (f.type == SQLITE_FLOAT) std::memcpy(&f.d, row.data() + p, 8), p += 8;
            if (f.type == SQLITE_TEXT || f.type == SQLITE_BLOB) {
                std::uint32_t len = 0;
                std::memcpy(&len, row.data() + p, 4);
                f.bytes = row.substr(p + 4, len);
                p += 4 + len;
            }
            out += (out.empty() ? "" : " ") + show(f);
        }
        return out;
    }

    const CompareOptions& o_;
    TableDifference& d_;
    long& compared_;
};

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    // The form with both ends given also finds a difference when one file is merely a prefix of
    // the other.
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

// Opening a file does not yet read its header, so a first query is needed to learn whether SQLite
// accepts the content.
bool isDatabase(const Db& db) {
    return sqlite3_exec(db.get(), "select count(*) from sqlite_schema", nullptr, nullptr,
                        nullptr) == SQLITE_OK;
}

void compareFiles(const fs::path& a, const fs::path& b, const std::string& rel,
                  const CompareOptions& o, StoreComparison& out) {
    ++out.files;
    Db da(a), db(b);
    if (!isDatabase(da) || !isDatabase(db)) {
        // Without two readable databases there are no rows to pair, so the whole file counts as
        // one difference unless the bytes are equal.
        if (!sameBytes(a, b))
            out.differences.push_back(
                {rel, "", 1, {"not a database on both sides; contents differ"}});
        return;
    }
    const std::vector<std::string> ta = tablesOf(da), tb = tablesOf(db);
    // The union of both lists, so a table that only one side has is visited too, and the report
    // follows name order.
    std::set<std::string> names(ta.begin(), ta.end());
    names.insert(tb.begin(), tb.end());
    for (const std::string& name : names) {
        TableDifference d{rel, name, 0, {}};
        const bool inA = std::find(ta.begin(), ta.end(), name) != ta.end();
        const bool inB = std::find(tb.begin(), tb.end(), name) != tb.end();
        if (!inA || !inB) {
            d.rows = 1;
            d.shown.push_back(std::string("table only in the ") + (inA ? "first" : "second"));
        } else {
            ++out.tables;
            const Table sa = describe(da, name), sb = describe(db, name);
            TableComparer cmp(o, d, out.rowsCompared);
            if (sa.columns != sb.columns || sa.key != sb.key || sa.hasRowid != sb.hasRowid) {
                // Rows of unlike shape cannot be matched column by column, so the table counts as
                // a single difference and its rows are not read.
                d.rows = 1;
                d.shown.push_back("the columns or the key differ");
            } else if (!sa.key.empty()) {
                // A declared key is used even when the unordered option is set; that option only
                // affects tables without one.
                std::vector<std::string> key;
                for (const std::string& k : sa.key) key.push_back(quoted(k));
                cmp.byKey(da, db, name, sa, key);
            } else if (sa.hasRowid && !o.unordered) {
                // With no declared key the rowid identifies the row, so equal content under
                // different rowids is reported here. The unordered option sends such tables to the
                // multiset comparison instead.
                cmp.byKey(da, db, name, sa, {"rowid"});
            } else {
                cmp.asMultiset(da, db, name);
            }
        }
        if (d.rows > 0) out.differences.push_back(std::move(d));
    }
}

// The database files below a root, by their path below it.
std::set<std::string> databasesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        // The extension is matched without regard to case, but the path keeps its own case, so
        // A.MDB and a.mdb are not paired.
        const std::string ext = values::lowerAscii(e.path().extension().string());
        if (ext == ".mdb") files.insert(fs::relative(e.path(), root).generic_string());
    }
    return files;
}

}  // namespace

StoreComparison compareStores(const fs::path& a, const fs::path& b, const CompareOptions& o) {
    StoreComparison out;
    if (fs::is_regular_file(a) && fs::is_regular_file(b)) {
        // The empty relative path makes printComparison leave out the file name.
        compareFiles(a, b, "", o, out);
    } else {
        if (!fs::is_directory(a) || !fs::is_directory(b))
            throw std::runtime_error("compare two folders or two files: " + a.string() + ", " +
                                     b.string());
        const std::set<std::string> fa = databasesUnder(a), fb = databasesUnder(b);
        std::set<std::string> all(fa.begin(), fa.end());
        all.insert(fb.begin(), fb.end());
        for (const std::string& rel : all) {
            // A file on one side only counts as one difference, whatever it holds, and does not
            // enter the count of files compared.
            if (!fa.count(rel) || !fb.count(rel)) {
                out.differences.push_back(
                    {rel,
                     "",
                     1,
                     {std::string("file only in the ") + (fa.count(rel) ? "first" : "second")}});
                continue;
            }
            compareFiles(a / rel, b / rel, rel, o, out);
        }
    }
    // Summed at the end so that missing files and tables and unlike shapes, which carry a row
    // count of 1, are part of the total.
    for (const TableDifference& d : out.differences) out.rowsDiffering += d.rows;
    return out;
}

void printComparison(std::FILE* out, const StoreComparison& c) {
    for (const TableDifference& d : c.differences) {
        std::fprintf(out, "%s%s%s: %ld row%s differ\n", d.file.c_str(),
                     d.file.empty() || d.table.empty() ? "" : " ", d.table.c_str(), d.rows,
                     d.rows == 1 ? "" : "s");
        for (const std::string& s : d.shown) std::fprintf(out, "  %s\n", s.c_str());
        // With 12 rows differing and 10 lines kept, this says 2 more. The multiset comparison can
        // keep more lines than it counts rows, and then no such line is printed.
        if (d.rows > static_cast<long>(d.shown.size()))
            std::fprintf(out, "  ... and %ld more\n", d.rows - static_cast<long>(d.shown.size()));
    }
    std::fprintf(out, "rows differing: %ld (%ld rows of %ld tables in %ld files compared)\n",
                 c.rowsDiffering, c.rowsCompared, c.tables, c.files);
}

}  // namespace qor3::bench
