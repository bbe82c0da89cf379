// The PostgreSQL engine: a connection of the shared record sources over pg::Connection, its
// catalogue read from pg_catalog, and its spelling of the layer's words.

#include "db/postgres/engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <regex>
#include <set>
#include <unordered_map>

#include "db/postgres/connection.h"
#include "db/record_sources.h"
#include "values/text.h"

namespace qor3::db {
namespace {

// A barcode field that the back office's files compare with trailing blanks ignored (COLLATE
// RTRIM): on the server "eanare = ?" is written "rtrim(eanare) = rtrim(?)", which the index
// keyean (on rtrim(eanare)) serves. The stored value keeps its blanks. codiceEAN is the name
// the catalogue's join gives codean.eanare, whose collation goes with it on the files.
const std::regex kBlankBlindComparison(
    R"(((?:\b[A-Za-z_][A-Za-z0-9_]*\.)?\b(?:eanare|codiceEAN))\s*=\s*\?)", std::regex::icase);

// The code of a sale line (eanrig), compared on the files with trailing blanks ignored too, is
// bytea on the server (it may hold NUL characters): "eanrig = ?" is written with the bytea
// form of rtrim. A parameter compared so is sent as it is, NUL characters and all.
const std::regex kBlankBlindBytes(R"(((?:\b[A-Za-z_][A-Za-z0-9_]*\.)?\beanrig)\s*=\s*\?)",
                                  std::regex::icase);

struct ServerText {
    std::string sql;
    std::vector<int> blankBlind;  // the parameters (from 1) compared so
    bool readsOnly = false;       // a query that writes nothing and compares nothing as {same}
    bool insertsOneRow = false;   // INSERT INTO t (...) VALUES (...): one row when it succeeds
};

// Whether a text is an INSERT of one row of values: "INSERT INTO name (columns) VALUES (...)"
// and nothing after the one list (no second row, no ON CONFLICT, no RETURNING).
bool insertsOneRow(std::string_view sql) {
    static const std::regex head(
        R"(^\s*INSERT\s+INTO\s+[A-Za-z_][A-Za-z0-9_.]*\s*\([^)]*\)\s*VALUES\s*\()",
        std::regex::icase);
    const std::string text(sql);
    std::smatch m;
    if (!std::regex_search(text, m, head)) return false;
    int depth = 1;
    bool quoted = false;
    std::size_t i = static_cast<std::size_t>(m.length(0));
    for (; i < text.size() && depth > 0; ++i) {
        const char c = text[i];
        if (quoted)
            quoted = c != '\'';
        else if (c == '\'')
            quoted = true;
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
    }
    return depth == 0 && text.find_first_not_of(" \t\n;", i) == std::string::npos;
}

// Whether a text is a query that writes nothing: it starts with SELECT, or WITH and names no
// INSERT, UPDATE or DELETE.
bool readsOnly(std::string_view sql) {
    static const std::regex select(R"(^\s*select\b)", std::regex::icase);
    static const std::regex with(R"(^\s*with\b)", std::regex::icase);
    static const std::regex write(R"(\b(insert|update|delete)\b)", std::regex::icase);
    const std::string text(sql);
    if (std::regex_search(text, select)) return true;
    return std::regex_search(text, with) && !std::regex_search(text, write);
}

bool isTextType(pg::Oid type) {
    return type == pg::oid::Text || type == pg::oid::Varchar || type == pg::oid::Bpchar ||
           type == pg::oid::Name;
}

ServerText serverText(std::string_view sql) {
    ServerText out;
    const std::string text(sql);
    std::size_t copied = 0;
    int marks = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kBlankBlindComparison);
         it != std::sregex_iterator(); ++it) {
        const std::size_t at = static_cast<std::size_t>(it->position(0));
        marks += static_cast<int>(std::count(text.begin() + static_cast<long>(copied),
                                             text.begin() + static_cast<long>(at), '?'));
        out.sql += text.substr(copied, at - copied);
        out.sql += "rtrim(" + it->str(1) + ") = rtrim(?)";
        out.blankBlind.push_back(++marks);
        copied = at + static_cast<std::size_t>(it->length(0));
    }
    out.sql += text.substr(copied);
    out.sql = std::regex_replace(out.sql, kBlankBlindBytes,
                                 "rtrim($1, ' '::bytea) = rtrim(?, ' '::bytea)");
    // Not where a parameter may be compared as equal-or-both-Null: there a Null would match.
    static const std::regex same(R"(\bis\s+not\s+distinct\s+from\b)", std::regex::icase);
    out.readsOnly = readsOnly(sql) && !std::regex_search(text, same);
    out.insertsOneRow = insertsOneRow(sql);
    return out;
}

// The values of an INSERT's VALUES list, split at its top-level commas (not inside quotes or
// parentheses), each with its blanks around.
std::vector<std::string> splitValues(std::string_view list) {
    std::vector<std::string> out(1);
    int depth = 0;
    bool quoted = false;
    for (char c : list) {
        if (quoted) {
            quoted = c != '\'';  // a doubled quote reopens at once
        } else if (c == '\'') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return out;
}

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

// A literal of an INSERT written into an untyped field: on the files it is stored as written
// (a number as a number, a quoted text as a text); on the server the field is jsonb, which takes
// neither as it stands, so it is written as the JSON of that value. `untyped(table, column)`
// tells the fields. Any other statement is returned as it is.
template <class IsUntyped>
std::string jsonLiterals(const std::string& sql, const IsUntyped& untyped) {
    static const std::regex insert(
        R"(^(\s*INSERT\s+INTO\s+([A-Za-z_][A-Za-z0-9_.]*)\s*\(([^)]*)\)\s*VALUES\s*\()([\s\S]*)\)\s*$)",
        std::regex::icase);
    static const std::regex number(R"(^-?[0-9]+(\.[0-9]+)?$)");
    std::smatch m;
    if (!std::regex_match(sql, m, insert)) return sql;
    std::vector<std::string> columns = splitValues(m.str(3));
    std::vector<std::string> values = splitValues(m.str(4));
    if (columns.size() != values.size()) return sql;
    bool changed = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string v = trimmed(values[i]);
        const bool text = v.size() >= 2 && v.front() == '\'' && v.back() == '\'';
        if (!(text || std::regex_match(v, number)) || !untyped(m.str(2), trimmed(columns[i])))
            continue;
        values[i] = text ? "to_jsonb(CAST(" + v + " AS text))" : "CAST('" + v + "' AS jsonb)";
        changed = true;
    }
    if (!changed) return sql;
    std::string out = m.str(1);
    for (std::size_t i = 0; i < values.size(); ++i) out += (i > 0 ? "," : "") + values[i];
    return out + ")";
}

// One of the connection's prepared statements as the engine interface gives it.
class ServerStatement final : public EngineStatement {
  public:
    ServerStatement(pg::Statement& s, ServerText text)
        : s_(s),
          blankBlind_(std::move(text.blankBlind)),
          readsOnly_(text.readsOnly),
          insertsOneRow_(text.insertsOneRow) {}

    int parameterCount() const override { return s_.parameterCount(); }
    int columnCount() const override { return s_.columnCount(); }
    std::string columnName(int i) const override { return s_.columnName(i); }
    int columnsVersion() const override { return static_cast<int>(s_.preparedOn()); }

    void bindBorrowed(int index, const Value& v, const Origin& where) override {
        // A text with NUL characters (the code of a line sold without one) is held by no text
        // field of the server: compared with one, in a barcode comparison or a query, it
        // matches none, as on the files; it goes as Null, which matches nothing either. Written
        // to a text field it is refused (value_codec.h).
        if (v.isText() && v.text().find('\0') != std::string::npos &&
            (std::find(blankBlind_.begin(), blankBlind_.end(), index) != blankBlind_.end() ||
             (readsOnly_ && index >= 1 && index <= s_.parameterCount() &&
              isTextType(s_.parameterType(index))))) {
            s_.bind(index, Value(), where);
            return;
        }
        s_.bind(index, v, where);
    }
    bool step(const Origin& where) override { return s_.step(where); }
    bool runUnanswered(std::int64_t rows, const Origin& where) override {
        return s_.runUnanswered(rows, insertsOneRow_ ? 1 : -1, where);
    }
    std::shared_ptr<PendingRowKey> runKeyLater(const Origin& where) override {
        return s_.runKeyLater(where);
    }
    std::shared_ptr<PendingValue> runValueLater(const Origin& where) override {
        return s_.runValueLater(where);
    }
    Value column(int i) const override { return s_.column(i); }
    std::int64_t columnInteger(int i) const override { return s_.columnInteger(i); }
    void readRow(int first, RowValues& row) const override {
        row.clearTexts();
        for (std::size_t i = 0; i < row.size(); ++i)
            row.set(i, s_.column(first + static_cast<int>(i)));
    }
    void reset() override { s_.reset(); }

  private:
    pg::Statement& s_;
    std::vector<int> blankBlind_;
    bool readsOnly_;
    bool insertsOneRow_;
};

// The affinity of a column by its (base) type's name: how SQLite's would keep the same value.
Affinity affinityOf(std::string_view type) {
    if (type == "int8" || type == "int4" || type == "int2") return Affinity::Integer;
    if (type == "float8" || type == "float4") return Affinity::Real;
    if (type == "numeric") return Affinity::Numeric;
    if (type == "text" || type == "varchar" || type == "bpchar") return Affinity::Text;
    return Affinity::Blob;  // bytea, the untyped fields' jsonb: kept as given
}

bool isNumeric(Affinity a) {
    return a == Affinity::Integer || a == Affinity::Real || a == Affinity::Numeric;
}

// The columns of a table (its name as a text: bare, found through the search path, or
// schema-qualified), in order; its name as the server quotes it; the position in the primary
// key; the base type of a domain.
constexpr const char* kColumnsSql =
    "SELECT a.attname::text, pg_catalog.format_type(a.atttypid, a.atttypmod), "
    "COALESCE(b.typname, t.typname)::text, "
    "COALESCE(pg_catalog.array_position(i.indkey::int2[], a.attnum), 0), "
    "c.oid::regclass::text "
    "FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT "
    "a.attisdropped "
    "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
    "LEFT JOIN pg_catalog.pg_type b ON t.typtype = 'd' AND b.oid = t.typbasetype "
    "LEFT JOIN pg_catalog.pg_index i ON i.indrelid = c.oid AND i.indisprimary "
    "WHERE c.oid = pg_catalog.to_regclass(?) ORDER BY a.attnum";

class ServerConnection final : public RecordHost {
  public:
    ServerConnection(const std::string& conninfo, const Origin& where,
                     const ConnectionOptions& options)
        : conn_(conninfo, where) {
        conn_.setLockTimeout(options.busyMs, where);
        if (options.access == Access::ReadOnly) conn_.setReadOnly(where);
        pg::StatementUse q(conn_.statement("SELECT nspname::text FROM pg_catalog.pg_namespace "
                                           "WHERE nspname IN ('main', 'vendite', 'fidel')",
                                           where),
                           {}, where);
        while (q.step()) schemas_.insert(q.column(0).text());
        if (schemas_.count("main") == 0)
            raise(where, fmt::format("{} holds no back office (no schema main)", conn_.server()));
    }

    const std::string& server() const { return conn_.server(); }

    void setBusyTimeout(int ms) override {
        if (!conn_.inTransaction())
            conn_.setLockTimeout(ms, Origin{"cannot set the lock wait", {}, {}});
    }

    void attach(const std::filesystem::path&, const std::string& schema,
                const Origin& where) override {
        raise(where, ErrorKind::NotFound,
              fmt::format("{} has no schema {}", conn_.server(), schema));
    }
    bool hasSchema(const std::string& schema) const override { return schemas_.count(schema) != 0; }

    EngineStatement& statement(std::string_view sql, const Origin& where) override {
        if (auto it = byText_.find(sql); it != byText_.end()) return *it->second;
        ServerText text = serverText(jsonLiterals(
            std::string(sql), [&](const std::string& table, const std::string& column) {
                std::shared_ptr<const TableInfo> info;
                try {
                    info = this->table(table, where);
                } catch (const DbError&) {
                    return false;  // the statement fails as it is, naming the table
                }
                const int i = info->find(column);
                if (i < 0) return false;
                const std::string& type = info->columns[static_cast<std::size_t>(i)].declaredType;
                return type == "untyped" || type.ends_with(".untyped");
            }));
        pg::Statement& prepared = conn_.statement(text.sql, where);
        auto s = std::make_unique<ServerStatement>(prepared, std::move(text));
        return *byText_.emplace(std::string(sql), std::move(s)).first->second;
    }

    void exec(std::string_view script, const Origin& where) override {
        tables_.clear();  // a script may change tables
        conn_.exec(script, where);
    }

    std::vector<Column> columns(const std::string& table, const Origin& where) override {
        std::shared_ptr<const TableInfo> info = readTable(table, where);
        return {info->columns.begin(), info->columns.end()};
    }

    std::shared_ptr<const ResultNames> resultNames(EngineStatement& s) override {
        return resultNames_.of(s);
    }

    std::shared_ptr<const TableInfo> table(const std::string& name, const Origin& where) override {
        if (auto known = tables_.known(name)) return known;
        return tables_.keep(name, readTable(name, where), rowKey(), where);
    }

    std::string_view rowKeyAmong() const override {
        return "rowid IN (SELECT value::bigint FROM pg_catalog.json_array_elements_text(?::json))";
    }
    std::string_view insertYieldsRowKey() const override { return " RETURNING rowid"; }
    std::string_view rowKey() const override { return "rowid"; }

    void begin(const Origin& where) override { conn_.begin(where); }
    void commit(const Origin& where) override {
        if (conn_.commit(where) == pg::CommitOutcome::Unknown)
            raise(where, ErrorKind::CommitUnknown,
                  fmt::format("the connection to {} was lost during the commit: whether it was "
                              "written is not known",
                              conn_.server()));
    }
    void rollback(const Origin& where) override { conn_.rollback(where); }
    bool inTransaction() const override { return conn_.inTransaction(); }

    std::int64_t changes() const override { return conn_.changes(); }
    std::int64_t totalChanges() const override { return conn_.totalChanges(); }
    // Inserts through a record source yield their rowid; the last value this session drew
    // from an identity otherwise.
    std::int64_t lastRowKey() const override {
        Origin where{"cannot read the new row's key", {}, {}};
        pg::StatementUse q(conn_.statement("SELECT pg_catalog.lastval()", where), {}, where);
        return q.step() ? q.columnInteger(0) : 0;
    }

  private:
    std::shared_ptr<TableInfo> readTable(const std::string& name, const Origin& where) {
        auto info = std::make_shared<TableInfo>();
        info->name = name;
        Params arg{Value(name)};
        pg::StatementUse q(conn_.statement(kColumnsSql, where), {&arg}, where);
        while (q.step()) {
            TableColumn c;
            c.name = q.column(0).text();
            info->quotedName = q.column(4).text();
            if (c.name == "rowid") continue;  // the row key, as SQLite's own rowid
            c.quoted = values::quoteIdentifier(c.name);
            c.declaredType = q.column(1).text();
            c.affinity = affinityOf(q.column(2).text());
            c.numeric = isNumeric(c.affinity);
            c.primaryKey = static_cast<int>(q.columnInteger(3));
            info->add(std::move(c));
        }
        return info;
    }

    mutable pg::Connection conn_;
    std::set<std::string> schemas_;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    // By the text as given (before its comparisons are written for the server).
    std::unordered_map<std::string, std::unique_ptr<ServerStatement>, TextHash, std::equal_to<>>
        byText_;
    ResultNamesCache resultNames_;
    TableInfoCache tables_;
};

class ServerEngine final : public Engine {
  public:
    explicit ServerEngine(std::string conninfo) : conninfo_(std::move(conninfo)) {}

    std::shared_ptr<EngineConnection> open(const std::filesystem::path&, const Origin& where,
                                           const ConnectionOptions& options) override {
        return std::make_shared<ServerConnection>(conninfo_, where, options);
    }

    void create(const std::filesystem::path&, std::string_view) override {
        raise(Origin{"cannot create database", {}, {}},
              "a server's back office is made with the server's tools (sql/postgres/)");
    }

    std::string spell(std::string_view word, std::string_view argument) const override {
        if (word == "rowkey" && argument.empty()) return "rowid";
        if (word == "same" && argument.empty()) return "IS NOT DISTINCT FROM";
        if (word == "differs" && argument.empty()) return "IS DISTINCT FROM";
        // Through to_jsonb, so that a text field, a number field and an untyped (jsonb) one
        // are asked alike; an integer is a JSON number without a point or an exponent.
        const std::string x(argument);
        if (word == "is_text" && !argument.empty())
            return "jsonb_typeof(to_jsonb(" + x + ")) = 'string'";
        if (word == "is_integer" && !argument.empty())
            return "(jsonb_typeof(to_jsonb(" + x + ")) = 'number' AND to_jsonb(" + x +
                   ")::text ~ '^-?[0-9]+$')";
        // A day's values: from its first instant up to the next day's (texts compare in the
        // schema's C collation, as on the files).
        if (word == "in_day" && !argument.empty()) return x + " >= ? and " + x + " < ?";
        return {};
    }

  private:
    std::string conninfo_;
};

}  // namespace

std::shared_ptr<Engine> postgresEngine(std::string conninfo) {
    return std::make_shared<ServerEngine>(std::move(conninfo));
}

}  // namespace qor3::db
