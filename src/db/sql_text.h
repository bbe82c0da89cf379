#pragma once
// Reading and writing the SQL texts of the database layer: what a record source reads,
// the reverse of an ordering, whether a text spells a number.

#include <string>
#include <string_view>

#include "values/text.h"

namespace qor3::db {

// What a record source text reads. A bare table name or "select * from <table>
// [where <expr>] [order by <terms>]" reads one table and is updatable; any other select
// (joins, column lists, aggregates, subqueries) is read-only.
struct SourceShape {
    bool updatable = false;
    std::string table;    // the one table read (updatable sources)
    std::string where;    // the filter as written, empty when there is none
    std::string orderBy;  // the ordering terms as written, empty when there are none
};
SourceShape analyseSource(std::string_view source);

// The ordering terms reversed, term by term: "a, b DESC" gives "a DESC, b ASC".
std::string reverseOrder(std::string_view orderBy);

// Whether a text reads as a number the way the engine's numeric affinity reads one:
// optional blanks, an optional sign, digits with an optional decimal part and exponent.
bool spellsNumber(std::string_view text);

// The program's one identifier quoting and ASCII lower-casing, as the layer's code names them.
using values::lowerAscii;
using values::quoteIdentifier;

}  // namespace qor3::db
