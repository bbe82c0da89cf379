// qor3-migrate --to-postgres on a real server: a demo store, after a cycle of qor3 and with
// awkward values added, moves into an empty database and reads back value for value; a
// database that is not empty or lacks part of the schema is refused; a value that its field
// cannot take, and a value the server changes, stop the move; in each refusal nothing is
// written.
//
// The schema is sql/postgres/ when the source tree has it, else one made here from the
// files' own catalogue by the same rules (bigint, double precision, text COLLATE "C",
// bytea for eanrig, a jsonb domain for the untyped fields, a rowid identity).

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pg_server.h"
#include "program.h"

namespace qor3::migrate {
namespace {

namespace fs = std::filesystem;
using testing::PgClient;
using testing::PgDatabase;
using testing::PgServer;

// Runs qor3-migrate --to-postgres as a child process and judges it from outside, by its exit
// status, its output and what the server holds afterwards. The suite builds one demo store;
// prepare() then gives a test, or one case of it, its own copy of that store and a database with
// the schema loaded, so a case calls prepare() first, spoils one side if it wants to, and then
// calls move(). The expected values come from readSqlite, which reads the files through SQLite
// itself, and expectSameAsFiles sets them against the server's fields by way of holds. Each pair
// in kFiles gives the schema on the server, then the stem of the store file.
const char* const kFiles[][2] = {{"main", "dati"}, {"vendite", "vendite"}, {"fidel", "fidel"}};

// The store files are SQLite databases in spite of their .mdb ending, so the helpers here can open
// them directly.
fs::path backOfficeFile(const fs::path& root, const std::string& file) {
    return root / "C" / "kelvo" / (file + ".mdb");
}

// A value of an SQLite file as the test reads it itself.
struct SqliteValue {
    // The type of this one value, not the declared type of its column: SQLite lets one column hold
    // values of different types, and holds() picks its rule from this. Only the member that goes
    // with the type is filled.
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

// The lists run in step: columns[i], declared[i] and rows[r][i] belong to the same field.
struct SqliteTable {
    std::string name;
    std::vector<std::string> columns;   // the rowid first
    std::vector<std::string> declared;  // their declared types ("" for the rowid)
    std::vector<std::vector<SqliteValue>> rows;
};

// Each call has a connection of its own, closed before the result is asserted, so no handle stays
// open when the program under test opens the file. A failed ASSERT ends only this function; the
// caller goes on with the failure recorded.
void sqliteExec(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // Copied out because the message is freed before the assertion prints it; the pointer stays
    // null when the SQL succeeds.
    const std::string why = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << why << " in: " << sql;
}

// Opens the file read-only, so that reading the expected values cannot alter them. Rows come by
// rowid, the order in which expectSameAsFiles reads the server's.
std::vector<SqliteTable> readSqlite(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<SqliteTable> tables;
    // Hands the live statement to onRow for each row. Pointers taken from it hold only until the
    // next step, so the callbacks copy what they keep.
    auto each = [&](const std::string& sql, auto&& onRow) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        while (sqlite3_step(stmt) == SQLITE_ROW) onRow(stmt);
        sqlite3_finalize(stmt);
    };
    auto text = [](sqlite3_stmt* s, int i) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                           std::size_t(sqlite3_column_bytes(s, i)));
    };
    each("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid",
         [&](sqlite3_stmt* s) {
             // The rowid goes in by hand as column 0, because table_info does not list an implicit
             // one; it matches the "SELECT rowid, *" below.
             tables.push_back({text(s, 0), {"rowid"}, {""}, {}});
         });
    for (auto& t : tables) {
        each("PRAGMA table_info(\"" + t.name + "\")", [&](sqlite3_stmt* s) {
            // Fields 1 and 2 of table_info are the column's name and its declared type, and its
            // rows follow the column order that * uses.
            t.columns.push_back(text(s, 1));
            t.declared.push_back(text(s, 2));
        });
        each("SELECT rowid, * FROM \"" + t.name + "\" ORDER BY rowid", [&](sqlite3_stmt* s) {
            std::vector<SqliteValue> row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                SqliteValue v;
                // Asked before any value is fetched: once SQLite has converted a value for a
                // fetch, the type it reports is undefined.
                v.type = sqlite3_column_type(s, i);
                if (v.type == SQLITE_INTEGER) v.integer = sqlite3_column_int64(s, i);
                if (v.type == SQLITE_FLOAT) v.real = sqlite3_column_double(s, i);
                if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
                    // Text goes through the blob call as well, which gives its bytes as stored,
                    // with NUL characters among them.
                    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
                    const auto n = std::size_t(sqlite3_column_bytes(s, i));
                    // A zero-length blob comes back as a null pointer, so nothing is assigned;
                    // bytes stays empty and the type still tells the value from a Null.
                    if (n > 0) v.bytes.assign(p, n);
                }
                row.push_back(std::move(v));
            }
            t.rows.push_back(std::move(row));
        });
    }
    sqlite3_close(db);
    return tables;
}

std::string lower(std::string s) {
    // The cast keeps std::tolower within its range for bytes above 127, which are negative where
    // char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// PostgreSQL folds a bare name to lower case but takes a quoted one exactly as written, so the
// folding is done here. The quotes let a name through that is also a reserved word.
std::string quoted(const std::string& name) { return "\"" + lower(name) + "\""; }

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The back office's schemas: sql/postgres/ when it is there, else made from the files.
void loadSchema(PgClient& pg, const fs::path& root) {
    const fs::path dir = fs::path(QOR3_SOURCE_DIR) / "sql" / "postgres";
    if (fs::exists(dir / "dati.sql")) {
        for (const auto& f : kFiles) pg.exec(slurp(dir / (std::string(f[1]) + ".sql")));
        return;
    }
    // The schemas and the domain come first because the tables refer to them. The domain admits
    // only a JSON string or number, the two kinds holds() knows; a Null passes too, since a check
    // that yields null does not fail.
    std::string ddl =
        "CREATE SCHEMA main; CREATE SCHEMA vendite; CREATE SCHEMA fidel;"
        "CREATE DOMAIN main.untyped AS jsonb CHECK (jsonb_typeof(VALUE) IN ('string', "
        "'number'));";
    for (const auto& f : kFiles) {
        for (const auto& t : readSqlite(backOfficeFile(root, f[1]))) {
            ddl += "CREATE TABLE " + std::string(f[0]) + "." + quoted(t.name) + " (";
            // Starts at 1 to pass over the rowid, which is added last as the identity column.
            for (std::size_t i = 1; i < t.columns.size(); ++i) {
                // The first match wins, and eanrig is picked by name ahead of its declared type.
                // "INTEGER" contains "int" and gives bigint; a column declared with none of the
                // three words, or with no type, stays main.untyped.
                const std::string type = lower(t.declared[i]);
                std::string pgType = "main.untyped";
                if (lower(t.columns[i]) == "eanrig")
                    pgType = "bytea";
                else if (type.find("int") != std::string::npos)
                    pgType = "bigint";
                else if (type.find("real") != std::string::npos)
                    pgType = "double precision";
                else if (type.find("text") != std::string::npos)
                    pgType = "text COLLATE \"C\"";
                ddl += quoted(t.columns[i]) + " " + pgType + ", ";
            }
            // BY DEFAULT lets an INSERT bring its own rowid and still numbers a row that brings
            // none, such as the one the first test adds after the move.
            ddl += "rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY);";
        }
    }
    pg.exec(ddl);
}

// The base type of each field of a table on the server.
std::map<std::string, std::string> fieldTypes(PgClient& pg, const std::string& schema,
                                              const std::string& table) {
    std::map<std::string, std::string> types;
    // The LEFT JOIN resolves a domain to its base type, so main.untyped comes out as jsonb, while
    // a plain type keeps its own name, such as int8 or float8. System columns have an attnum below
    // 1, and dropped columns stay in pg_attribute, so both are filtered out.
    for (const auto& r : pg.query(
             "SELECT a.attname, coalesce(b.typname, t.typname) FROM pg_attribute a "
             "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
             "JOIN pg_type t ON t.oid = a.atttypid LEFT JOIN pg_type b ON b.oid = t.typbasetype "
             "WHERE n.nspname = '" +
             schema + "' AND c.relname = '" + lower(table) +
             "' AND a.attnum > 0 AND NOT a.attisdropped"))
        types[*r[0]] = *r[1];
    return types;
}

// Lower case digits, as the server's encode(..., 'hex') writes them, so that holds() can compare
// the two as text.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (const char c : bytes) {
        s += digits[static_cast<unsigned char>(c) >> 4];
        s += digits[static_cast<unsigned char>(c) & 15];
    }
    return s;
}

// Stricter than ==, which takes 0.0 and -0.0 for equal.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether the server's field (in the form the query below gives) holds the file's value.
bool holds(const std::optional<std::string>& pg, const std::string& type, const SqliteValue& v) {
    // If either side is Null, the answer is whether both are. An empty text on one side and a Null
    // on the other do not match.
    if (v.type == SQLITE_NULL || !pg) return v.type == SQLITE_NULL && !pg;
    const std::string& s = *pg;
    if (type == "jsonb") {
        // Split at the first colon only, so a text with colons of its own stays whole:
        // "string:a:b" gives the kind "string" and the value "a:b".
        const auto colon = s.find(':');
        const std::string kind = s.substr(0, colon), value = s.substr(colon + 1);
        if (v.type == SQLITE_TEXT) return kind == "string" && value == v.bytes;
        if (kind != "number") return false;
        // Compared digit for digit as text; through a double, a number such as 9007199254740993
        // would be rounded and could match its neighbour.
        if (v.type == SQLITE_INTEGER) return value == std::to_string(v.integer);
        // A real must show a decimal point even when it is whole, 7.0 and not 7: in an untyped
        // field that is what tells it from an integer.
        return v.type == SQLITE_FLOAT && value.find('.') != std::string::npos &&
               sameBits(std::strtod(value.c_str(), nullptr), v.real);
    }
    if (type == "bytea")
        return (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) && s == hex(v.bytes);
    // A real must match bit for bit. SQLite may also hold an integer where the server's field is
    // float8, and there equal value is enough: 7 against "7".
    if (type == "float8")
        return (v.type == SQLITE_FLOAT && sameBits(std::strtod(s.c_str(), nullptr), v.real)) ||
               (v.type == SQLITE_INTEGER && std::strtod(s.c_str(), nullptr) == double(v.integer));
    if (type == "int8" || type == "int4" || type == "int2")
        return v.type == SQLITE_INTEGER && s == std::to_string(v.integer);
    return v.type == SQLITE_TEXT && s == v.bytes;
}

// Every table of the three files on the server, row for row in rowid order, value for value.
void expectSameAsFiles(PgClient& pg, const fs::path& root) {
    // Makes the server print enough digits for a float8 to parse back to the same bits, which
    // sameBits relies on.
    pg.exec("SET extra_float_digits = 3; SET bytea_output = 'hex'");
    for (const auto& f : kFiles) {
        for (const auto& t : readSqlite(backOfficeFile(root, f[1]))) {
            SCOPED_TRACE(std::string(f[0]) + "." + t.name);
            const auto types = fieldTypes(pg, f[0], t.name);
            std::string select;
            std::vector<std::string> columnTypes;
            // Builds the select list in step with t.columns, so that column c of the answer,
            // columnTypes[c] and t.rows[r][c] are one field. For jsonb, #>> '{}' takes the value
            // out as bare text without JSON quotes or escapes, and a Null makes the whole joined
            // expression null.
            for (const auto& c : t.columns) {
                const std::string name = quoted(c), type = types.at(lower(c));
                columnTypes.push_back(type);
                select += select.empty() ? "" : ", ";
                if (type == "jsonb")
                    select += "jsonb_typeof(" + name + ") || ':' || (" + name + " #>> '{}')";
                else if (type == "bytea")
                    select += "encode(" + name + ", 'hex')";
                else
                    select += name + "::text";
            }
            // The alias makes ORDER BY use the table's own bigint. A bare rowid would mean the
            // output column of that name, which is text and puts 10 before 9.
            const auto rows = pg.query("SELECT " + select + " FROM " + f[0] + "." + quoted(t.name) +
                                       " AS t ORDER BY t.rowid");
            // Fatal, because the loops below index t.rows by the server's row count.
            ASSERT_EQ(rows.size(), t.rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r)
                for (std::size_t c = 0; c < t.columns.size(); ++c)
                    EXPECT_TRUE(holds(rows[r][c], columnTypes[c], t.rows[r][c]))
                        << "row " << r + 1 << " field " << t.columns[c] << ": the server holds "
                        << rows[r][c].value_or("NULL");
        }
    }
}

// Takes the tables from the server's catalogue and not from the files, so it also works once a
// case has dropped a table or a schema. It runs count(*) because the row figures in the catalogue
// are estimates.
std::int64_t rowsOnServer(PgClient& pg) {
    std::int64_t total = 0;
    for (const auto& t :
         pg.query("SELECT n.nspname || '.' || quote_ident(c.relname) FROM pg_class c "
                  "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
                  "n.nspname IN ('main', 'vendite', 'fidel') AND c.relkind = 'r'"))
        total += std::stoll(*pg.query("SELECT count(*) FROM " + *t[0])[0][0]);
    return total;
}

// The static members last for the suite; the others belong to the latest prepare() and are let go
// by clear(), so one test can prepare several times.
class ToPostgresTest : public ::testing::Test {
  protected:
    // One demo store for the suite: qor3-demo, a cycle of qor3 (sales, invoices and loyalty
    // movements in the back office, lines without a code among them), then awkward values.
    static void SetUpTestSuite() {
        std::string whyNot;
        // Without a server nothing is built and demo_ stays null; SetUp then skips each test with
        // the reason.
        if (!PgServer::find(whyNot)) return;
        // The process id keeps the directories of two simultaneous runs apart; one left over under
        // the same id is removed first.
        demo_ = new fs::path(fs::temp_directory_path() /
                             ("qor3-to-postgres-" + std::to_string(::getpid())));
        fs::remove_all(*demo_);
        fs::create_directories(*demo_);
        const fs::path root = *demo_ / "root";
        const auto built =
            testing::runProgram({testing::builtProgram("qor3-demo").string(), "--root",
                                 root.string(), "--nul-percent", "20", "--loyalty-percent", "30"},
                                *demo_);
        ASSERT_EQ(built.status, 0) << built.err;
        const auto cycle = testing::runProgram(
            {testing::builtProgram("qor3").string(), "--root", root.string(), "--once"}, *demo_);
        ASSERT_EQ(cycle.status, 0) << cycle.out << cycle.err;
        // The text has a tab, a line feed, a backslash and \N, which all have a meaning in COPY's
        // text format, and accented letters. 5e-324 is the smallest positive double, and
        // 9007199254740993 is 2^53 + 1, which no double holds exactly. The codean row has trailing
        // spaces that a trimming copy would lose. The later tests change row 990001 and look for
        // it in the messages.
        sqliteExec(backOfficeFile(root, "dati"),
                   "INSERT INTO listi01 (codart, desart, przpub, cofart, valgia, qgia, ivart, "
                   "fl1art, fl2art, colli, numpro) VALUES (990001, 'tab' || char(9) || 'line' || "
                   "char(10) || 'back\\slash \\N àèìòù', 0.1, 1e300, -0.0, 5e-324, '22', 12.5, 7, "
                   "1e20, 9007199254740993);"
                   "INSERT INTO codean (eanare, codare) VALUES ('12345678     ', 990001);");
    }
    static void TearDownTestSuite() {
        if (demo_ == nullptr) return;
        fs::remove_all(*demo_);
        delete demo_;
        demo_ = nullptr;
    }

    void SetUp() override {
        std::string whyNot;
        server_ = PgServer::find(whyNot);
        if (!server_) GTEST_SKIP() << whyNot;
        ASSERT_TRUE(demo_ != nullptr && fs::exists(*demo_ / "root"))
            << "the demo store was not built";
    }
    // Runs after a skipped test too, so clear() has to cope with members that were never set.
    void TearDown() override { clear(); }

    // A database with the schema loaded, and a store of the test's own to change freely.
    void prepare() {
        // Lets go of what the previous case left, for the tests that call prepare() in a loop.
        clear();
        db_ = std::make_unique<PgDatabase>(*server_);
        pg_ = std::make_unique<PgClient>(db_->conninfo());
        root_ = *demo_ / ("root-" + std::to_string(++runs_));
        // The shared store is only copied from, since the cases change their own files with SQL.
        // The schema is loaded before such a change, while the copy still equals the demo store.
        fs::copy(*demo_ / "root", root_, fs::copy_options::recursive);
        loadSchema(*pg_, root_);
    }
    void clear() {
        // The connection closes before its database is let go, because PostgreSQL by default
        // refuses to drop a database that has a session open.
        pg_.reset();
        db_.reset();
        if (!root_.empty()) fs::remove_all(root_);
        root_.clear();
    }

    // extra is appended to the connection string as it stands, so it has to begin with a space.
    // The result is returned unjudged, as some tests expect a refusal.
    testing::Ran move(const std::string& extra = "") {
        return testing::runProgram({testing::builtProgram("qor3-migrate").string(), "--to-postgres",
                                    db_->conninfo() + extra, "--root", root_.string()},
                                   *demo_);
    }

    static fs::path* demo_;
    static int runs_;
    std::optional<PgServer> server_;
    std::unique_ptr<PgDatabase> db_;
    std::unique_ptr<PgClient> pg_;
    fs::path root_;
};

fs::path* ToPostgresTest::demo_ = nullptr;
int ToPostgresTest::runs_ = 0;

TEST_F(ToPostgresTest, MovesTheDemoStoreAndEveryValueReadsBackAsInTheFiles) {
    prepare();
    // PostgreSQL accepts any application_name, so the marker does not disturb the move; finding it
    // in the output would mean that the connection string had been printed.
    const std::string marker = "application_name=qor3marker7731";
    const auto ran = move(" " + marker);
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;

    expectSameAsFiles(*pg_, root_);
    for (const auto& f : kFiles)
        for (const auto& t : readSqlite(backOfficeFile(root_, f[1])))
            EXPECT_NE(ran.out.find(std::string(f[0]) + "." + t.name + ": " +
                                   std::to_string(t.rows.size()) + " rows copied"),
                      std::string::npos)
                << ran.out;
    // Guards against an empty success: if the store had no rows, the comparisons above would pass
    // as well.
    EXPECT_GT(rowsOnServer(*pg_), 500);
    // The report names the database, never the connection string.
    EXPECT_NE(ran.out.find("database " + db_->name()), std::string::npos) << ran.out;
    EXPECT_EQ((ran.out + ran.err).find("qor3marker7731"), std::string::npos);
    EXPECT_EQ((ran.out + ran.err).find("user=postgres"), std::string::npos);

    // A row added afterwards gets a rowid above every copied one.
    const auto highest = pg_->query("SELECT max(rowid) FROM fidel.movtessere")[0][0];
    // max() gives Null on an empty table, and std::stoll needs a number.
    ASSERT_TRUE(highest);
    // No rowid is given, so it comes from the identity's sequence. Rows copied with their own
    // rowids do not move that sequence on; unless the program does so, the number here would start
    // from 1.
    const auto added =
        pg_->query("INSERT INTO fidel.movtessere (tessera) VALUES ('x') RETURNING rowid")[0][0];
    EXPECT_GT(std::stoll(*added), std::stoll(*highest));
}

TEST_F(ToPostgresTest, RefusesADatabaseThatIsNotEmptyOrLacksPartOfTheSchema) {
    // change runs on the server after prepare(), and named must occur in the message on standard
    // error.
    struct Case {
        const char* name;
        const char* change;
        const char* named;
        // What the change itself leaves on the server, to be found again after the refusal: 1 for
        // the inserted row, otherwise 0.
        std::int64_t rowsBefore;
    } cases[] = {
        {"a row in one table", "INSERT INTO fidel.movtessere (tessera) VALUES ('1')",
         "fidel.movtessere", 1},
        {"a table missing", "DROP TABLE vendite.venmo", "vendite.venmo", 0},
        {"a schema missing", "DROP SCHEMA fidel CASCADE", "schema fidel", 0},
        {"a field missing", "ALTER TABLE main.listi01 DROP COLUMN desart", "desart", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, so that a table dropped by one cannot be the reason the
        // next is refused.
        prepare();
        pg_->exec(c.change);
        const auto ran = move();
        // Exactly 1, the program's own refusal; a test for any failure would accept a crash too.
        EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
        EXPECT_NE(ran.err.find(c.named), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find("nothing was written"), std::string::npos) << ran.err;
        EXPECT_EQ(rowsOnServer(*pg_), c.rowsBefore);
    }
}

TEST_F(ToPostgresTest, AValueItsFieldCannotTakeStopsTheMoveNamingTableRowAndField) {
    // The changes are made in the SQLite file, whose columns accept values of another type, so the
    // trouble appears only when the value has to go into the server's field.
    struct Case {
        const char* name;
        const char* change;  // on dati.mdb
        const char* named;
    } cases[] = {
        {"a fraction for a whole number", "UPDATE listi01 SET numpro = 12.5 WHERE codart = 990001",
         "main.listi01, row"},
        {"a text that is no number", "UPDATE listi01 SET przpub = 'abc' WHERE codart = 990001",
         "field przpub"},
        {"a text with NUL characters",
         "UPDATE listi01 SET desart = 'a' || char(0) || 'b' WHERE codart = 990001", "field desart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        sqliteExec(backOfficeFile(root_, "dati"), c.change);
        const auto ran = move();
        EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
        EXPECT_NE(ran.err.find(c.named), std::string::npos) << ran.err;
        // The changed row has its codart as its rowid, so the message can be held to the exact
        // row.
        EXPECT_NE(ran.err.find("(rowid 990001)"), std::string::npos) << ran.err;
        // The other rows were good, so 0 shows that the whole move was given up and not just the
        // bad row left out.
        EXPECT_EQ(rowsOnServer(*pg_), 0);
    }
}

// A value that the server changes on the way is found by the check before the commit.
TEST_F(ToPostgresTest, AValueThatReadsBackDifferentRollsTheMoveBack) {
    prepare();
    // The trigger alters a value without raising an error: the row goes in with a '!' added to
    // desart, and only reading it back can show that. Row triggers fire for COPY as well as for
    // INSERT. It touches a single row, so the report has one place to name.
    pg_->exec(
        "CREATE FUNCTION main.change_desart() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF NEW.codart = 990001 THEN NEW.desart := NEW.desart || '!'; END IF; RETURN NEW; END $$;"
        "CREATE TRIGGER change_desart BEFORE INSERT ON main.listi01 FOR EACH ROW EXECUTE "
        "FUNCTION main.change_desart()");
    const auto ran = move();
    EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
    EXPECT_NE(ran.err.find("check after the copy"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("main.listi01, row"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("(rowid 990001), field desart"), std::string::npos) << ran.err;
    // Counted over the test's own connection, which sees only what was committed.
    EXPECT_EQ(rowsOnServer(*pg_), 0);
}

}  // namespace
}  // namespace qor3::migrate
