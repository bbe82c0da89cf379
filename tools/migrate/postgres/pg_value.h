#pragma once
// A value of the SQLite back office as a field of a PostgreSQL table takes it, and back.
//
// The value must arrive unchanged or not at all: a value the field's type cannot hold
// exactly is refused (a fraction for a whole-number type, a whole number out of its range,
// a text that is not a number for a numeric type, a double that a 4-byte `real` would
// round, a text with NUL characters for a text type, a text for a number or a number for a
// text). An untyped field (jsonb, or a domain over it) keeps a text a text (a JSON string)
// and a number a number: a whole number as digits, a real number with a decimal point, so
// that each reads back as the kind it was.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cell.h"

namespace qor3::migrate::pg {

enum class FieldType { BigInt, Integer, SmallInt, Double, Real, Numeric, Text, Bytea, Json };

struct FieldKind {
    FieldType type = FieldType::Text;
    int maxChars = -1;  // varchar(n): at most n characters; -1 for no limit
};

// A value refused by its field; what() says why, in a phrase ("a fraction for a
// whole-number field").
class Refusal : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The value the field holds for `source`, in the kind it reads back as: Integer for the
// whole-number types, Real for double precision and real, Integer or Real (as the source
// is, or as a numeric text reads) for numeric, Text for text, Blob for bytea, and for an
// untyped field the source's own kind. Throws Refusal.
Cell stored(const Cell& source, const FieldKind& field);

// The field's input text for a value that stored() gave; nullopt for Null.
std::optional<std::string> inputText(const Cell& value, FieldType type);

// The value of the field's output text (extra_float_digits above 0, bytea_output hex), in
// the kind stored() gives. Throws Refusal when the text is not of the type's form.
Cell fromOutput(std::string_view text, FieldType type);

// `raw` as a field of COPY's text format: backslash, newline, carriage return and tab
// escaped; Null as \N.
void appendCopyField(std::string& line, const std::optional<std::string>& raw);

}  // namespace qor3::migrate::pg
