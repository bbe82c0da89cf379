#pragma once
// Reading and writing the SQL texts of the database layer: the layer's words spelt by an
// engine, the reverse of an ordering, whether a text spells a number.

#include <string>
#include <string_view>

namespace qor3::db {

class Engine;

// The SQL text with the layer's words ("{rowkey}", "{is_text(x)}", ...; see Session) spelt by
// `engine`. A word the engine does not know stays as written.
std::string spellWords(std::string_view sql, const Engine& engine);

// The ordering terms reversed, term by term: "a, b DESC" gives "a DESC, b ASC".
std::string reverseOrder(std::string_view orderBy);

// Whether a text reads as a number the way the engine's numeric affinity reads one:
// optional blanks, an optional sign, digits with an optional decimal part and exponent.
bool spellsNumber(std::string_view text);

}  // namespace qor3::db
