#include "db/session.h"

#include <array>
#include <functional>
#include <system_error>
#include <unordered_map>

#include "db/engine.h"
#include "db/recordset_impl.h"
#include "db/sql_text.h"
#include "values/text.h"

namespace fs = std::filesystem;

namespace qor3::db {
namespace {

// Schema names of the back-office files on their one connection: main, sales, loyalty.
constexpr std::array<const char*, 3> kSchemas{"main", "vendite", "fidel"};

// Texts looked up by a string_view without building a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The texts an SQL text of the session's caller runs as on one engine: the layer's words spelt
// by the engine. A text without them is its own; a spelt one is kept, by its address and by its
// text, so that a caller's constant text is spelt once.
class Speller {
  public:
    explicit Speller(std::shared_ptr<Engine> e = nullptr) : engine(std::move(e)) {}

    std::string_view spelt(std::string_view sql) {
        if (sql.find('{') == std::string_view::npos) return sql;
        if (auto seen = byAddress_.find(sql.data());
            seen != byAddress_.end() && seen->second->first == sql)
            return seen->second->second;
        auto it = texts_.find(sql);
        if (it == texts_.end())
            it = texts_.emplace(std::string(sql), spellWords(sql, *engine)).first;
        if (byAddress_.size() >= 256) byAddress_.clear();
        byAddress_[sql.data()] = &*it;
        return it->second;
    }

    std::shared_ptr<Engine> engine;

  private:
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> texts_;
    std::unordered_map<const char*, const std::pair<const std::string, std::string>*> byAddress_;
};

// The key of the back office's connection when it is on a server.
constexpr const char* kServerKey = "back office server";

}  // namespace

struct Session::State {
    State(const platform::PathMapper& p, std::shared_ptr<Engine> e)
        : paths(p), engine(std::move(e)) {}

    // Where a Windows path leads: the key of its connection (the canonical host file of
    // the database, the main one for the back office) and which back-office file it is.
    struct Target {
        fs::path host;
        std::string key;
        int office = -1;  // 0 main, 1 sales, 2 loyalty; -1 not a back-office file
    };

    fs::path hostOf(std::string_view path, const Origin& where) const {
        // The file itself, links followed, so that two spellings of one file are one
        // database and no link takes the program outside the root.
        try {
            return paths.resolve(path);
        } catch (const platform::PlatformError& e) {
            raise(where, e.what());
        }
    }

    Target resolve(std::string_view path, const Origin& where) const {
        if (office.engine) return resolveOnServer(path, where);
        Target t;
        t.host = hostOf(path, where);
        t.key = t.host.string();
        for (int k = 0; k < 3; ++k) {
            if (backOffice[k].empty() || hostOf(backOffice[k], where) != t.host) continue;
            t.office = k;
            t.key = hostOf(backOffice[0], where).string();
            break;
        }
        return t;
    }

    // With the back office on a server its paths are told apart by their texts (no file
    // stands behind them) without regard to case; they share one connection.
    Target resolveOnServer(std::string_view path, const Origin& where) const {
        for (int k = 0; k < 3; ++k)
            if (!backOffice[k].empty() && values::equalsNoCaseAscii(backOffice[k], path))
                return Target{{}, kServerKey, k};
        Target t;
        t.host = hostOf(path, where);
        t.key = t.host.string();
        return t;
    }

    std::shared_ptr<EngineConnection> openOffice(const Origin& where) {
        const ConnectionOptions options{
            busyMs, access,
            access == Access::ReadWrite ? WriteLock::AtBegin : WriteLock::AtFirstWrite};
        Origin mainWhere{where.operation, backOffice[0], where.source};
        if (office.engine) return office.engine->open({}, mainWhere, options);
        return engine->open(hostOf(backOffice[0], mainWhere), mainWhere, options);
    }

    std::shared_ptr<EngineConnection> connect(std::string_view path, const Origin& where) {
        if (auto it = reached.find(path); it != reached.end()) {
            Reached& r = it->second;
            if (r.office >= 0 && !r.attached)
                r.attached = attachBackOffice(*r.conn, r.office, where);
            return r.conn;
        }
        Target t = resolve(path, where);
        std::shared_ptr<EngineConnection> conn;
        if (auto it = open.find(t.key); it != open.end()) conn = it->second;
        if (!conn) {
            if (t.office < 0)
                conn = engine->open(t.host, where, {busyMs, access, WriteLock::AtFirstWrite});
            else
                conn = openOffice(where);
            open.emplace(t.key, conn);
        }
        const bool attached = t.office >= 0 && attachBackOffice(*conn, t.office, where);
        reached.emplace(std::string(path), Reached{t.key, t.office, conn, attached});
        return conn;
    }

    // Attaches the sales and loyalty files that exist and are not attached yet. The file
    // being opened must be there; the other one is tried again on a later open when it is
    // missing or cannot be attached now (inside a transaction no file can be attached).
    // Returns whether every back-office file is attached now.
    bool attachBackOffice(EngineConnection& conn, int office, const Origin& where) {
        bool all = true;
        for (int k = 1; k < 3; ++k) {
            if (backOffice[k].empty() || conn.hasSchema(kSchemas[k])) continue;
            if (k != office && conn.inTransaction()) {
                all = false;
                continue;
            }
            Origin fileWhere{where.operation, backOffice[k], where.source};
            try {
                conn.attach(hostOf(backOffice[k], fileWhere), kSchemas[k], fileWhere);
            } catch (const DbError&) {
                if (k == office) throw;
                all = false;
            }
        }
        return all;
    }

    // The connection already open for a path, or null; never opens one.
    std::shared_ptr<EngineConnection> find(std::string_view path, const Origin& where) const {
        if (auto it = reached.find(std::string(path)); it != reached.end()) return it->second.conn;
        auto it = open.find(resolve(path, where).key);
        return it == open.end() ? nullptr : it->second;
    }

    // The key of a path's connection, from what is known of it when it is open.
    std::string keyOf(std::string_view path, const Origin& where) const {
        if (auto it = reached.find(std::string(path)); it != reached.end()) return it->second.key;
        return resolve(path, where).key;
    }

    void closeKey(const std::string& key) {
        open.erase(key);
        std::erase_if(reached, [&](const auto& entry) { return entry.second.key == key; });
    }

    void closeAll() {
        reached.clear();
        open.clear();
    }

    // The spelling of the engine a path's database is on.
    Speller& spellerOf(std::string_view path) {
        if (!office.engine) return own;
        if (auto it = reached.find(path); it != reached.end())
            return it->second.office >= 0 ? office : own;
        for (const std::string& p : backOffice)
            if (!p.empty() && values::equalsNoCaseAscii(p, path)) return office;
        return own;
    }
    std::string_view spelt(std::string_view path, std::string_view sql) {
        return spellerOf(path).spelt(sql);
    }

    const platform::PathMapper& paths;
    std::shared_ptr<Engine> engine;
    Speller own{engine};
    Speller office;  // the back office's server, when it is on one
    std::string serverName;
    int busyMs = 5000;
    Access access = Access::ReadWrite;
    std::array<std::string, 3> backOffice;                          // Windows paths
    std::map<std::string, std::shared_ptr<EngineConnection>> open;  // by canonical host file

    // The path texts that reached an open connection, exactly as written, so that the
    // session calls of a cycle do not map and canonicalise the same path again and again.
    // Only paths whose connection is open are kept, and they go with it: a file that is
    // missing, or a share that went away, is looked for afresh on the next use.
    struct Reached {
        std::string key;
        int office = -1;
        std::shared_ptr<EngineConnection> conn;
        bool attached = false;  // every back-office file is attached: nothing to try again
    };
    std::unordered_map<std::string, Reached, TextHash, std::equal_to<>> reached;
};

Session::Session(const platform::PathMapper& paths, Access access)
    : Session(paths, sqliteEngine(), access) {}

Session::Session(const platform::PathMapper& paths, std::shared_ptr<Engine> engine, Access access)
    : state_(std::make_unique<State>(paths, std::move(engine))) {
    state_->access = access;
}

Session::~Session() = default;

void Session::setBackOffice(std::string mainPath, std::string salesPath, std::string loyaltyPath) {
    closeAll();
    state_->backOffice = {std::move(mainPath), std::move(salesPath), std::move(loyaltyPath)};
}

void Session::setBackOfficeServer(std::shared_ptr<Engine> server, std::string name) {
    closeAll();
    state_->office = Speller(std::move(server));
    state_->serverName = state_->office.engine ? std::move(name) : std::string();
}

const std::shared_ptr<Engine>& Session::backOfficeServer() const { return state_->office.engine; }

const std::string& Session::backOfficeServerName() const { return state_->serverName; }

void Session::setBusyTimeout(int ms) {
    state_->busyMs = ms;
    for (auto& [key, conn] : state_->open) conn->setBusyTimeout(ms);
}

Recordset Session::open(std::string_view path, std::string_view sql, const Params& params) {
    const std::string_view source = state_->spelt(path, sql);
    Origin where{"cannot open record source", path, source};
    auto conn = state_->connect(path, where);
    EngineConnection& c = *conn;
    return Recordset(c.openQuery(std::move(conn), std::string(path), std::string(source), params));
}

Recordset Session::openEditable(std::string_view path, const EditableSource& source,
                                const Params& params) {
    std::string text(source.text);
    if (text.empty()) {
        text = "select * from " + std::string(source.table);
        if (!source.criterion.empty()) text += " where " + std::string(source.criterion);
        if (!source.order.empty()) text += " order by " + std::string(source.order);
    }
    if (text.find('{') != std::string::npos) text = std::string(state_->spelt(path, text));
    Origin where{"cannot open record source", path, text};
    auto conn = state_->connect(path, where);
    EngineConnection& c = *conn;
    return Recordset(c.openTable(std::move(conn), std::string(path), std::move(text),
                                 std::string(source.table),
                                 std::string(state_->spelt(path, source.criterion)),
                                 std::string(state_->spelt(path, source.order)), params));
}

void Session::checkAssignable(std::string_view path, std::string_view table,
                              std::initializer_list<Assignment> assignments) {
    Origin where{"cannot assign field", path, table};
    state_->connect(path, where)->checkAssignable(table, assignments, where);
}

void Session::execute(std::string_view path, std::string_view text, const Params& params) {
    if (params.empty()) {
        const std::string_view sql = state_->spelt(path, text);
        Origin where{"cannot execute", path, sql};
        state_->connect(path, where)->exec(sql, where);
        return;
    }
    runWrite(path, text, params, -1, Origin{"cannot execute", path, ""});
}

void Session::executeOne(std::string_view path, std::string_view text, const Params& params,
                         std::string_view table) {
    runWrite(path, text, params, 1, Origin{"cannot update record", path, table});
}

void Session::runWrite(std::string_view path, std::string_view text, const Params& params,
                       std::int64_t rows, Origin where) {
    const std::string_view sql = state_->spelt(path, text);
    if (where.source.empty()) where.source = sql;
    auto conn = state_->connect(path, where);
    // Its caller takes nothing of its answer: an engine may take it later (runUnanswered).
    StatementUse q(conn->statement(sql, where), {&params}, where);
    if (!q.runUnanswered(rows)) q.finish();
}

std::string_view Session::sqlText(std::string_view sql) { return state_->own.spelt(sql); }

std::vector<Column> Session::columns(std::string_view path, std::string_view table) {
    Origin where{"cannot read the table's columns", path, table};
    return state_->connect(path, where)->columns(std::string(table), where);
}

std::optional<Value> Session::queryValue(std::string_view path, std::string_view text,
                                         const Params& params) {
    const std::string_view sql = state_->spelt(path, text);
    Origin where{"cannot read value", path, sql};
    auto conn = state_->connect(path, where);
    StatementUse q(conn->statement(sql, where), {&params}, where);
    if (!q.step()) return std::nullopt;
    return q.column(0);
}

PendingQuery Session::sendQuery(std::string_view path, std::string_view text,
                                const Params& params) {
    const std::string_view sql = state_->spelt(path, text);
    Origin where{"cannot read value", path, sql};
    auto conn = state_->connect(path, where);
    StatementUse q(conn->statement(sql, where), {&params}, where);
    if (std::shared_ptr<PendingValue> later = q.runValueLater())
        return PendingQuery(std::nullopt, std::move(later), std::string(path), sql);
    std::optional<Value> answer;
    if (q.step()) answer = q.column(0);
    return PendingQuery(std::move(answer), nullptr, std::string(path), sql);
}

std::optional<Value> PendingQuery::value() {
    if (later_) {
        answer_ = later_->get(Origin{"cannot read value", path_, sql_});
        later_.reset();
    }
    return answer_;
}

std::optional<Row> Session::queryOne(std::string_view path, std::string_view text,
                                     const Params& params) {
    const std::string_view sql = state_->spelt(path, text);
    // Named as the record source it replaces, so that a failure reads as it always did.
    Origin where{"cannot open record source", path, sql};
    auto conn = state_->connect(path, where);
    EngineStatement& s = conn->statement(sql, where);
    StatementUse q(s, {&params}, where);
    if (!q.step()) return std::nullopt;
    std::vector<std::string> names;
    std::vector<Value> row;
    for (int i = 0; i < s.columnCount(); ++i) {
        names.push_back(s.columnName(i));
        row.push_back(q.column(i));
    }
    return Row(std::string(path), std::string(sql), std::move(names), std::move(row));
}

void Session::begin(std::string_view path) {
    Origin where{"cannot begin transaction", path, ""};
    state_->connect(path, where)->begin(where);
}

void Session::commit(std::string_view path) {
    Origin where{"cannot commit transaction", path, ""};
    auto conn = state_->find(path, where);
    if (!conn) raise(where, "no transaction is open");
    conn->commit(where);
}

void Session::rollback(std::string_view path) {
    Origin where{"cannot roll back transaction", path, ""};
    auto conn = state_->find(path, where);
    if (!conn) raise(where, "no transaction is open");
    conn->rollback(where);
}

bool Session::inTransaction(std::string_view path) {
    auto conn = state_->find(path, Origin{"cannot check transaction", path, ""});
    return conn && conn->inTransaction();
}

std::int64_t Session::totalChanges(std::string_view path) {
    auto conn = state_->find(path, Origin{"cannot count changes", path, ""});
    return conn ? conn->totalChanges() : 0;
}

void Session::close(std::string_view path) {
    state_->closeKey(state_->keyOf(path, Origin{"cannot close database", path, ""}));
}

void Session::closeAll() { state_->closeAll(); }

void Session::createDatabase(const std::filesystem::path& hostFile, std::string_view ddl) {
    sqliteEngine()->create(hostFile, ddl);
}

}  // namespace qor3::db
