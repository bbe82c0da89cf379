#pragma once
// Compares a back office on a PostgreSQL server with a store's SQLite back office (the
// dati.mdb, vendite.mdb and fidel.mdb that qor3 finds under ROOT) table by table and row by
// row, rows matched by their rowid: each field must hold what the SQLite value is as that
// field's type takes it (texts and integers exact, doubles bit for bit, the untyped jsonb
// field the same text or number, a bytea field the text's bytes), as the migration to the
// server checks its copy.
//
// Used by the PostgreSQL receipt benchmark to prove that its floor on the server leaves the
// end state of the same store run on SQLite, and by `qor3-bench-pg-compare`.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qor3::bench {

struct PgTableDifference {
    std::string table;               // schema.table
    long rows = 0;                   // rows that differ, or are on one side only
    std::vector<std::string> shown;  // the first few, written out
};

struct PgComparison {
    long tables = 0, rowsCompared = 0, rowsDiffering = 0;
    std::vector<PgTableDifference> differences;
    bool same() const { return rowsDiffering == 0; }
};

// Fails (std::runtime_error) when a side cannot be read.
PgComparison compareWithPostgres(const std::string& conninfo, const std::filesystem::path& root,
                                 std::size_t shownPerTable = 5);

// The differences, then "rows differing: N" and what was compared.
void printComparison(std::FILE* out, const PgComparison& c);

}  // namespace qor3::bench
