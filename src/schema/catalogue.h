#pragma once
// The table catalogue: for each kind of database, the tables and fields that the program
// reads and writes. The DDL in sql/ holds at least these (its test checks it), and
// qor3 --check looks for them in a store's files.

#include <string>
#include <vector>

namespace qor3::schema {

enum class DatabaseKind { Company, Main, Sales, Loyalty, Register };

struct TableLayout {
    std::string table;
    std::vector<std::string> fields;
    // The fields among them that hold a number or a text, or anything a writer puts there:
    // the DDL gives them no type, so that the engine keeps a text as a text, and the program
    // copies them as stored.
    std::vector<std::string> untyped = {};
};

const std::vector<TableLayout>& layoutOf(DatabaseKind kind);

}  // namespace qor3::schema
