// The back office's PostgreSQL schema (sql/postgres/) agrees with its SQLite schema (sql/),
// table by table and field by field: the same tables, the same fields in the same order, each
// type mapped by the rules of sql/postgres/README.md (restated below), the same NOT NULLs and
// defaults, the same primary keys and the same indexes on the same fields.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/pg_test_db.h"

namespace qor3::testing {
namespace {

struct Column {
    std::string name;
    std::string type;  // as PostgreSQL would show it (the rules applied to SQLite's)
    bool notNull = false;
    std::string defaultValue;  // "" for none
    std::string key;           // the rowid column: how its value is made
};

struct Index {
    bool unique = false;
    std::vector<std::string> keys;  // fields, or expressions in a normal form
};

struct Table {
    std::vector<Column> columns;
    std::vector<std::string> primaryKey;
    std::map<std::string, Index> indexes;
};

using Catalogue = std::map<std::string, Table>;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// An index expression without blanks, in lower case, with PostgreSQL's spelling of trim(x).
std::string normalExpression(std::string e) {
    e = lower(e);
    e.erase(std::remove_if(e.begin(), e.end(), [](unsigned char c) { return std::isspace(c); }),
            e.end());
    for (std::string::size_type at; (at = e.find("trim(bothfrom")) != std::string::npos;)
        e.replace(at, 13, "trim(");
    return e;
}

// --- SQLite's side, mapped by the rules ----------------------------------------------------

class SqliteDb {
  public:
    SqliteDb() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK)
            throw std::runtime_error("cannot open an in-memory database");
    }
    ~SqliteDb() { sqlite3_close(db_); }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error != nullptr ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(why);
        }
    }

    // Every row of a statement, each cell as text ("" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
        std::vector<std::vector<std::string>> out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const unsigned char* t = sqlite3_column_text(s, i);
                row.emplace_back(t != nullptr ? reinterpret_cast<const char*>(t) : "");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        return out;
    }

  private:
    sqlite3* db_ = nullptr;
};

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The rules: INTEGER bigint, REAL double precision, TEXT text with the collation "C", a line
// barcode (13 NULs for a line without a code) bytea, no declared type the schema's jsonb
// domain "untyped".
std::string mappedType(const std::string& schema, const std::string& field,
                       const std::string& declared) {
    const std::string d = lower(declared);
    if (field == "eanrig" && d == "text") return "bytea";
    if (d == "integer") return "bigint";
    if (d == "real") return "double precision";
    if (d == "text") return "text COLLATE C";
    if (d.empty()) return "domain " + schema + ".untyped over jsonb";
    return "no rule for " + declared;
}

Catalogue expectedOnPostgres(SqliteDb& db, const std::string& schema) {
    Catalogue cat;
    for (const auto& t : db.rows("SELECT name FROM sqlite_master WHERE type = 'table'")) {
        const std::string& name = t[0];
        Table& table = cat[name];
        std::map<int, std::string> pk;
        std::string rowidKey;
        for (const auto& c : db.rows("PRAGMA table_xinfo(" + name + ")")) {
            // cid, name, type, notnull, dflt_value, pk, hidden
            Column col{lower(c[1]), mappedType(schema, c[1], c[2]), c[3] == "1", c[4], ""};
            if (c[5] != "0") {
                pk[std::stoi(c[5])] = col.name;
                col.notNull = true;  // a primary key is NOT NULL on PostgreSQL
                if (lower(c[2]) == "integer") rowidKey = col.name;
            }
            table.columns.push_back(col);
        }
        for (const auto& [order, field] : pk) table.primaryKey.push_back(field);
        // The rowid, last: the INTEGER PRIMARY KEY's stored copy (with a unique index), else
        // an identity that is the primary key.
        if (!rowidKey.empty()) {
            table.columns.push_back({"rowid", "bigint", false, "", "generated from " + rowidKey});
            table.indexes[name + "_rowid"] = Index{true, {"rowid"}};
        } else {
            table.columns.push_back({"rowid", "bigint", true, "", "identity by default"});
            table.primaryKey = {"rowid"};
        }
        for (const auto& i : db.rows("SELECT name, \"unique\" FROM pragma_index_list('" + name +
                                     "') WHERE origin = 'c'")) {
            Index index{i[1] == "1", {}};
            for (const auto& k : db.rows("PRAGMA index_xinfo(" + i[0] + ")")) {
                // seqno, cid, name, desc, coll, key
                if (k[5] != "1") continue;
                if (k[1] == "-2") {
                    // An expression: the index's one key, as its CREATE INDEX writes it.
                    const std::string sql =
                        db.rows("SELECT sql FROM sqlite_master WHERE name = '" + i[0] + "'")
                            .at(0)
                            .at(0);
                    const auto open = sql.find('('), close = sql.rfind(')');
                    index.keys.push_back(normalExpression(sql.substr(open + 1, close - open - 1)));
                } else if (lower(k[4]) == "rtrim") {
                    // Trailing blanks ignored: the index is on the field without them.
                    index.keys.push_back("rtrim(" + lower(k[2]) + ")");
                } else {
                    index.keys.push_back(lower(k[2]));
                }
            }
            table.indexes[i[0]] = index;
            // An index on fields compared with trailing blanks ignored has a companion on
            // the fields themselves, for the prefix ranges.
            Index range{false, {}};
            for (const std::string& key : index.keys)
                if (key.rfind("rtrim(", 0) == 0 && key.back() == ')')
                    range.keys.push_back(key.substr(6, key.size() - 7));
            if (!range.keys.empty() && range.keys.size() == index.keys.size())
                table.indexes[i[0] + "_range"] = range;
        }
    }
    return cat;
}

// --- PostgreSQL's side ---------------------------------------------------------------------

Catalogue readPostgres(PgClient& pg, const std::string& schema) {
    Catalogue cat;
    const PgRows columns = pg.query(
        "SELECT c.relname, a.attname, "
        "  CASE WHEN t.typtype = 'd' THEN 'domain ' || tn.nspname || '.' || t.typname || "
        "    ' over ' || format_type(t.typbasetype, NULL) "
        "  ELSE format_type(a.atttypid, a.atttypmod) END || "
        "  coalesce(' COLLATE ' || co.collname, ''), "
        "  a.attnotnull, pg_get_expr(d.adbin, d.adrelid), a.attidentity, a.attgenerated "
        "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace "
        "JOIN pg_type t ON t.oid = a.atttypid JOIN pg_namespace tn ON tn.oid = t.typnamespace "
        "LEFT JOIN pg_collation co ON co.oid = a.attcollation AND a.attcollation <> 0 "
        "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
        "WHERE n.nspname = $1 AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped "
        "ORDER BY c.relname, a.attnum",
        {schema});
    for (const auto& r : columns) {
        Column col{*r[1], *r[2], *r[3] == "t", r[4].value_or(""), ""};
        if (*r[5] == "d") col.key = "identity by default";
        if (*r[5] == "a") col.key = "identity always";
        if (*r[6] == "s") {
            col.key = "generated from " + col.defaultValue;
            col.defaultValue.clear();
        }
        // A text default is shown with its type: ''::text.
        if (const auto cast = col.defaultValue.rfind("::text");
            cast != std::string::npos && cast + 6 == col.defaultValue.size())
            col.defaultValue.erase(cast);
        cat[*r[0]].columns.push_back(col);
    }
    const PgRows indexes = pg.query(
        "SELECT c.relname, ic.relname, i.indisunique, i.indisprimary, k.n, "
        "  pg_get_indexdef(i.indexrelid, k.n, true) "
        "FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid "
        "JOIN pg_class c ON c.oid = i.indrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
        "CROSS JOIN LATERAL generate_series(1, i.indnkeyatts) AS k(n) "
        "WHERE n.nspname = $1 ORDER BY c.relname, ic.relname, k.n",
        {schema});
    for (const auto& r : indexes) {
        Table& table = cat[*r[0]];
        if (*r[3] == "t") {
            table.primaryKey.push_back(*r[5]);
            continue;
        }
        Index& index = table.indexes[*r[1]];
        index.unique = *r[2] == "t";
        index.keys.push_back(normalExpression(*r[5]));
    }
    return cat;
}

// --- The comparison ------------------------------------------------------------------------

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& e : v) s += (s.empty() ? "" : ", ") + e;
    return "(" + s + ")";
}

std::string describe(const Column& c) {
    return c.name + " " + c.type + (c.notNull ? " NOT NULL" : "") +
           (c.defaultValue.empty() ? "" : " DEFAULT " + c.defaultValue) +
           (c.key.empty() ? "" : " " + c.key);
}

// What differs between the expected and the actual catalogue, one line each.
std::vector<std::string> differences(const Catalogue& expected, const Catalogue& actual) {
    std::vector<std::string> out;
    for (const auto& [name, t] : expected)
        if (actual.count(name) == 0) out.push_back("table " + name + " missing on PostgreSQL");
    for (const auto& [name, t] : actual)
        if (expected.count(name) == 0) out.push_back("table " + name + " only on PostgreSQL");
    for (const auto& [name, want] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) continue;
        const Table& got = found->second;
        const std::size_t n = std::max(want.columns.size(), got.columns.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::string w = i < want.columns.size() ? describe(want.columns[i]) : "nothing";
            const std::string g = i < got.columns.size() ? describe(got.columns[i]) : "nothing";
            if (w != g)
                out.push_back(name + " field " + std::to_string(i + 1) + ": expected " + w +
                              ", PostgreSQL has " + g);
        }
        if (want.primaryKey != got.primaryKey)
            out.push_back(name + " primary key: expected " + join(want.primaryKey) +
                          ", PostgreSQL has " + join(got.primaryKey));
        for (const auto& [iname, wi] : want.indexes) {
            const auto gi = got.indexes.find(iname);
            if (gi == got.indexes.end()) {
                out.push_back(name + " index " + iname + " missing on PostgreSQL");
            } else if (gi->second.keys != wi.keys || gi->second.unique != wi.unique) {
                out.push_back(name + " index " + iname + ": expected " +
                              (wi.unique ? "unique " : "") + join(wi.keys) + ", PostgreSQL has " +
                              (gi->second.unique ? "unique " : "") + join(gi->second.keys));
            }
        }
        for (const auto& [iname, gi] : got.indexes)
            if (want.indexes.count(iname) == 0)
                out.push_back(name + " index " + iname + " only on PostgreSQL");
    }
    return out;
}

// --- The tests -----------------------------------------------------------------------------

struct BackOfficeFile {
    const char* file;    // sql/<file>.sql and sql/postgres/<file>.sql
    const char* schema;  // the schema it is on PostgreSQL, as on the program's connection
};
constexpr BackOfficeFile kFiles[] = {{"dati", "main"}, {"vendite", "vendite"}, {"fidel", "fidel"}};

const std::filesystem::path kSql = std::filesystem::path(QOR3_SOURCE_DIR) / "sql";

class PostgresCatalogueTest : public PgTest {
  protected:
    // The differences for one file, with `sqliteChange` applied to SQLite's side first and
    // `postgresChange` to PostgreSQL's (inside a transaction that is rolled back).
    std::vector<std::string> compare(const BackOfficeFile& f, const std::string& sqliteChange = "",
                                     const std::string& postgresChange = "") {
        SqliteDb lite;
        lite.exec(readFile(kSql / (std::string(f.file) + ".sql")));
        if (!sqliteChange.empty()) lite.exec(sqliteChange);
        PgClient pg(conninfo());
        pg.exec("BEGIN");
        if (!postgresChange.empty()) pg.exec(postgresChange);
        const auto out =
            differences(expectedOnPostgres(lite, f.schema), readPostgres(pg, f.schema));
        pg.exec("ROLLBACK");
        return out;
    }
};

TEST_F(PostgresCatalogueTest, EveryBackOfficeTableAgreesFieldByField) {
    for (const BackOfficeFile& f : kFiles) {
        SCOPED_TRACE(f.file);
        const auto diffs = compare(f);
        EXPECT_TRUE(diffs.empty()) << join(diffs);
    }
}

// The comparison sees each kind of disagreement, on either side.
TEST_F(PostgresCatalogueTest, ADisagreementOfEitherSideIsFound) {
    const struct {
        const char* what;
        BackOfficeFile file;
        const char* sqlite;
        const char* postgres;
        const char* found;  // a part of the difference reported
    } cases[] = {
        {"field added on PostgreSQL", kFiles[0], "",
         "ALTER TABLE main.casse ADD COLUMN extra text COLLATE \"C\"", "casse field 7"},
        {"field added on SQLite", kFiles[0], "ALTER TABLE casse ADD COLUMN extra TEXT", "",
         "casse field 6: expected extra"},
        {"field dropped on PostgreSQL", kFiles[2], "",
         "ALTER TABLE fidel.movtessere DROP COLUMN descli", "movtessere field 8"},
        {"REAL as a 4-byte real", kFiles[1], "",
         "ALTER TABLE vendite.venmo ALTER COLUMN prezzo TYPE real", "venmo field 8"},
        {"INTEGER as a 32-bit integer", kFiles[2], "",
         "ALTER TABLE fidel.movtessere ALTER COLUMN numsco TYPE integer", "movtessere field 3"},
        {"text in the database's collation", kFiles[0], "",
         "ALTER TABLE main.codean ALTER COLUMN desart TYPE text COLLATE \"default\"",
         "codean field 11"},
        {"barcode as text", kFiles[1], "",
         "ALTER TABLE vendite.venmo ALTER COLUMN eanrig TYPE text USING ''", "venmo field 17"},
        {"untyped field as text", kFiles[0], "",
         "ALTER TABLE main.automa ALTER COLUMN aaa TYPE text COLLATE \"C\"", "automa field 2"},
        {"NOT NULL lost", kFiles[0], "",
         "ALTER TABLE main.utenti ALTER COLUMN codutente DROP NOT NULL", "utenti field 1"},
        {"default lost", kFiles[0], "",
         "ALTER TABLE main.clienti ALTER COLUMN punticum DROP DEFAULT", "clienti field 4"},
        {"index dropped", kFiles[0], "", "DROP INDEX main.keyean", "index keyean missing"},
        {"index on another field", kFiles[1], "",
         "DROP INDEX vendite.venmo_sale; CREATE INDEX venmo_sale ON vendite.venmo (bannoc, bns)",
         "index venmo_sale: expected"},
        {"barcode index keeping trailing blanks", kFiles[0], "",
         "DROP INDEX main.keyean; CREATE INDEX keyean ON main.codean (eanare)",
         "index keyean: expected"},
        {"index only on PostgreSQL", kFiles[2], "", "CREATE INDEX extra ON fidel.movtessere (ora)",
         "index extra only on PostgreSQL"},
        {"index only on SQLite", kFiles[2], "CREATE INDEX extra ON movtessere(ora)", "",
         "index extra missing"},
        {"table only on SQLite", kFiles[2], "CREATE TABLE extra (a INTEGER)", "",
         "table extra missing"},
        {"table only on PostgreSQL", kFiles[2], "", "CREATE TABLE fidel.extra (a bigint)",
         "table extra only on PostgreSQL"},
        {"primary key of another field", kFiles[0], "",
         "ALTER TABLE main.listi01 DROP CONSTRAINT listi01_pkey, ADD PRIMARY KEY (desart)",
         "listi01 primary key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto diffs = compare(c.file, c.sqlite, c.postgres);
        const std::string all = join(diffs);
        EXPECT_NE(all.find(c.found), std::string::npos) << all;
    }
}

// The domain of the untyped fields keeps a text a text and a number a number, and holds
// nothing else.
TEST_F(PostgresCatalogueTest, UntypedFieldsKeepATextATextAndANumberANumber) {
    PgClient pg(conninfo());
    const struct {
        const char* json;
        const char* kind;  // jsonb_typeof of what is read back, "" when refused
        const char* back;
    } cases[] = {
        {"\"12\"", "string", "\"12\""},
        {"12", "number", "12"},
        {"12.0", "number", "12.0"},
        {"\"\"", "string", "\"\""},
        {"-0.5", "number", "-0.5"},
        {"null", "", ""},
        {"{}", "", ""},
        {"[1]", "", ""},
        {"true", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        pg.exec("DELETE FROM main.automa");
        if (*c.kind == '\0') {
            EXPECT_THROW(pg.query("INSERT INTO main.automa (codice, aaa) VALUES (1, $1)", {c.json}),
                         std::runtime_error);
            continue;
        }
        pg.query("INSERT INTO main.automa (codice, aaa) VALUES (1, $1)", {c.json});
        const PgRows back = pg.query("SELECT jsonb_typeof(aaa), aaa::text FROM main.automa");
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0][0], PgCell(c.kind));
        EXPECT_EQ(back[0][1], PgCell(c.back));
    }
    // A number and the text of its digits are different values, as on SQLite.
    pg.exec("DELETE FROM main.automa");
    pg.exec("INSERT INTO main.automa (codice, aaa) VALUES (1, '12'), (2, '\"12\"')");
    EXPECT_EQ(pg.query("SELECT codice FROM main.automa WHERE aaa = '12'"), PgRows{{PgCell("1")}});
}

}  // namespace
}  // namespace qor3::testing
