#pragma once
// Compares two stores (every SQLite database under two root folders, matched by their path
// below the root, or two database files) table by table and row by row: each field's value
// and storage type must be the same. Rows are matched by the table's declared primary key,
// else by rowid; tables without either (or every table without a declared key, when asked)
// are compared as sorted multisets of rows.
//
// Used by the receipt benchmark to prove that its floor leaves the program's end state, and
// by `compare_stores` on the command line.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qor3::bench {

struct CompareOptions {
    std::size_t shownPerTable = 5;  // differing rows written out per table
    bool unordered = false;         // tables without a declared key compared as multisets
};

struct TableDifference {
    std::string file;                // path below the root ("" when two files are compared)
    std::string table;               // "" for a difference of the whole file
    long rows = 0;                   // rows that differ (changed, or present on one side only)
    std::vector<std::string> shown;  // the first few, written out
};

struct StoreComparison {
    long files = 0, tables = 0, rowsCompared = 0;
    long rowsDiffering = 0;
    std::vector<TableDifference> differences;
    bool same() const { return rowsDiffering == 0; }
};

// Compares two roots, or two database files. Fails (std::runtime_error) when a side cannot
// be read.
StoreComparison compareStores(const std::filesystem::path& a, const std::filesystem::path& b,
                              const CompareOptions& options = {});

// Writes the differences, then "rows differing: N" (and what was compared).
void printComparison(std::FILE* out, const StoreComparison& c);

}  // namespace qor3::bench
