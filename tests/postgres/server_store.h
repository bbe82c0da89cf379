#pragma once
// A store whose back office is on the tests' server, for the cycle and fault tests: the demo
// store (qor3-demo), its back office copied onto a server database, a session reading it
// there, and the books a cycle writes as an engine reads them back.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/session.h"
#include "fixtures/store.h"
#include "fixtures/test_context.h"

namespace qor3::testing {

// Where qor3, qor3-demo and qor3-pg-proxy are built.
std::filesystem::path builtBinaries();

// Runs `exe` with `args` to its end (bounded); its exit status, -1 when it did not end.
int runProgram(const std::filesystem::path& exe, std::vector<std::string> args,
               const std::filesystem::path& output);
std::string textOf(const std::filesystem::path& p);

// The demo store of `registers` registers with `lines` lines and `barcodes` waiting barcodes
// each, always from one seed.
void writeDemoStore(const TempStore& store, int lines = 60, int registers = 2, int barcodes = 6);

// Copies a store's back office (its three files) onto the server's schemas, every row with
// its rowid, and sets each identity past the highest rowid, as a new row on SQLite would get.
void copyBackOffice(TempStore& store, const std::string& conninfo);

// A session of its own on the store's files and the back office on `conninfo`.
std::unique_ptr<db::Session> serverSession(const TempStore& store, const std::string& conninfo);

// The books a cycle writes, as each engine reads them: each row as "field=value (kind)" for
// every field of the table, in `order`. A field named in `blankIsNull` (lower case) reads a
// blank text as Null.
std::vector<std::string> books(db::Session& s, const char* path, const std::string& table,
                               const std::string& order,
                               const std::vector<std::string>& blankIsNull = {});

// The tables of the books: sale lines, sales, stock, customers' points, invoices.
struct BookTable {
    const char* path;
    const char* table;
    const char* order;
};
const std::vector<BookTable>& bookTables();

// Every difference of the books of `got` against `expected` (the first row that differs per
// table, and a differing row count); empty when they agree. `blankIsNull` as for books().
std::string differences(db::Session& expected, db::Session& got,
                        const std::vector<std::string>& blankIsNull = {});

}  // namespace qor3::testing
