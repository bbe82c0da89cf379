#pragma once
// The record sources every engine shares (one updatable table, or a read-only query), and what
// they ask of the engine's connection: its catalogue of tables, the result columns of its
// statements, and the few texts that engines spell differently. Each source stands on the
// first record, or at end when there is none.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/engine.h"
#include "db/field_guess.h"
#include "db/recordset_impl.h"

namespace qor3::db {

// Names looked up without regard to ASCII case, without building a lower-case copy.
struct NoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const;
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using NameIndex = std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual>;

// The result columns of a prepared statement, by name (any case; the first of equal names).
// The guess of the next field asked is kept with them, so that the record sources opened
// again and again on one statement (one per line of a stage) learn the order of their
// fields once.
struct ResultNames {
    std::vector<std::string> names;
    NameIndex byName;
    mutable FieldGuess guess;
};

// Result names read once per preparation of each statement of a connection.
class ResultNamesCache {
  public:
    std::shared_ptr<const ResultNames> of(EngineStatement& s);
    void clear() { known_.clear(); }

  private:
    struct Known {
        std::shared_ptr<const ResultNames> names;
        int version = 0;
    };
    std::unordered_map<const EngineStatement*, Known> known_;
};

// How a column keeps what is written to it (SQLite's affinities; another engine's types map
// onto them): Integer, Real and Numeric take only texts that spell numbers and store numbers;
// Text stores a number as its text; Blob keeps every value as given.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

// A column as the catalogue gives it, with what reading and writing it needs.
struct TableColumn : Column {
    std::string quoted;  // the name quoted for SQL
    Affinity affinity = Affinity::Blob;
};

// The columns of one table (its row key not among them) and the texts that read its rows.
struct TableInfo {
    std::string name;                  // as the source text names it
    std::string quotedName;            // the name quoted for SQL
    std::vector<TableColumn> columns;  // in declaration order
    std::string selectList;            // "c1", "c2", ... in declaration order
    std::string rowKey;                // the engine's row key (RecordHost::rowKey)
    std::string selectHead;            // "SELECT <row key>, <columns> FROM <table>"
    std::string byRowKeySql;           // selectHead + " WHERE <row key> = ?"
    NameIndex byName;                  // name (any case) -> column index

    // The INSERT and UPDATE statements prepared so far, by the set of columns they assign
    // (see RowCursor), so that a write neither builds nor hashes its SQL text again.
    mutable std::unordered_map<std::string, EngineStatement*> writes;

    int find(std::string_view name) const;  // -1 when there is no such column (any case)
    // Appends a column (and its name to the select list).
    void add(TableColumn c);
    // Sets the row key, selectHead and byRowKeySql from the columns.
    void finish(std::string_view rowKey);
};

// The descriptions of a connection's tables, each read once per name (any case) until they
// are all forgotten (a script may change tables).
class TableInfoCache {
  public:
    // The description known for `name`, nullptr when none is.
    std::shared_ptr<const TableInfo> known(std::string_view name) const;
    // Keeps `info`, just read for `name`, finished with the engine's row key. A table
    // without columns is not there: NotFound, "no such table: NAME", and nothing is kept.
    std::shared_ptr<const TableInfo> keep(const std::string& name, std::shared_ptr<TableInfo> info,
                                          std::string_view rowKey, const Origin& where);
    void clear() { known_.clear(); }

  private:
    std::unordered_map<std::string, std::shared_ptr<const TableInfo>, NoCaseHash, NoCaseEqual>
        known_;
};

// A connection that the shared record sources run on. Its tables' row key is the field or
// pseudo-field `row key`.
// What tells that no row of a connection's files has changed since it was taken: every file
// stands in a transaction that has read it (so no other process commits to it meanwhile),
// the files' data versions and the connection's own writes. Two stamps that are equal and
// reading say that nothing changed between them. An engine that cannot tell gives a stamp
// that is not reading, and a walk then reads row by row.
struct ReadStamp {
    bool reading = false;
    std::uint64_t versions = 0;  // the files' data versions, summed (each only rises)
    std::int64_t changes = 0;
    bool sameAs(const ReadStamp& o) const {
        return reading && o.reading && versions == o.versions && changes == o.changes;
    }
};

class RecordHost : public EngineConnection {
  public:
    virtual ReadStamp readStamp() const { return {}; }
    // The name a query gives the engine's row key (the word {rowkey}).
    virtual std::string_view rowKey() const = 0;
    virtual std::shared_ptr<const ResultNames> resultNames(EngineStatement& s) = 0;
    // The columns of a table; fails as NotFound when there is no such table.
    virtual std::shared_ptr<const TableInfo> table(const std::string& name,
                                                   const Origin& where) = 0;
    // A condition true for a row whose row key is among those of one text parameter: a JSON
    // array of whole numbers.
    virtual std::string_view rowKeyAmong() const = 0;
    // What ends an INSERT so that it yields the new row's row key as its one column ("" when
    // lastRowKey() tells it).
    virtual std::string_view insertYieldsRowKey() const = 0;

    std::unique_ptr<Recordset::Impl> openQuery(std::shared_ptr<EngineConnection> self,
                                               std::string file, std::string source,
                                               Params params) override;
    std::unique_ptr<Recordset::Impl> openTable(std::shared_ptr<EngineConnection> self,
                                               std::string file, std::string source,
                                               std::string table, std::string criterion,
                                               std::string order, Params params) override;
    // Fails as assigning each value to its field through a table source would.
    void checkAssignable(std::string_view table, std::initializer_list<Assignment> assignments,
                         const Origin& where) override;

    // "SELECT * FROM <from> LIMIT ? OFFSET ?" (fromSource): how a query source reads its rows
    // by position. Built once per source text and kept at one address, so that the opens of a
    // source (one per line of a stage) neither build it nor look its statement up by text.
    const std::string& blockText(const std::string& source);

  private:
    std::unordered_map<std::string, std::string> blockTexts_;
};

// What a query source reads from, named `source` in its own texts: "(<query>) AS source",
// or "<table> AS source" for a bare (schema-qualified) table name, which not every engine
// takes in parentheses.
std::string fromSource(const std::string& source);

std::unique_ptr<Recordset::Impl> openTableSource(std::shared_ptr<RecordHost> conn, std::string file,
                                                 std::string source, std::string table,
                                                 std::string where, std::string orderBy,
                                                 Params params);
std::unique_ptr<Recordset::Impl> openQuerySource(std::shared_ptr<RecordHost> conn, std::string file,
                                                 std::string source, Params params);

}  // namespace qor3::db
