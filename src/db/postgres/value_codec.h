#pragma once
// Field values to and from the server's forms, by the type the server gives a parameter or
// a result column (its type OID).
//
// Parameters are prepared without a declared type, so the server gives each the type of
// what it is compared with or assigned to (a bigint column's parameter is a bigint). A
// value is then sent in that type's form, and one the type cannot take is refused here
// rather than changed by the server: a fraction for a whole-number type (12.5 would be
// rounded to 12), a text that is not a number for a numeric type, a text holding NUL
// characters for a text type (the server's texts cannot hold NUL; such codes live in bytea
// fields, sent as their bytes).

#include <cstdint>
#include <string>
#include <string_view>

#include "values/value.h"

namespace qor3::db::pg {

using Oid = unsigned int;  // the server's type identifiers

namespace oid {
inline constexpr Oid Bool = 16, Bytea = 17, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25,
                     Float4 = 700, Float8 = 701, Bpchar = 1042, Varchar = 1043, Numeric = 1700,
                     Jsonb = 3802;
}  // namespace oid

// One parameter as sent: Null, or bytes in the text form of its type (binary: the raw bytes
// of a bytea).
struct Parameter {
    bool null = true;
    bool binary = false;
    std::string bytes;
};

// A jsonb parameter (the untyped fields' domain) takes a value as JSON: a text as a string,
// an integer as a number without a decimal point, a real number with one and no exponent
// (12.0), so that each reads back as the kind it was; a text with NUL, or a real number that is
// not finite, is refused. A jsonb field reads back the same way (a string as a text, a number
// with a decimal point or an exponent as a real number, else as an integer).
//
// The form of `v` for a parameter of type `type`. Throws values::ValueError for a value the
// type cannot take. Whole numbers are sent as decimal digits; a real number in its shortest
// form that reads back as the same double (1234567.89 as "1234567.89").
void encodeParameter(const values::Value& v, Oid type, Parameter& out);

// The value of a result field in text form (bytea as "\x" and hex digits) of type `type`:
// int2, int4, int8 and bool (1 or 0) as whole numbers; float4, float8 and numeric as real
// numbers; bytea as a text of its bytes; anything else as its text. Throws
// values::ValueError when the text is not of its type's form.
values::Value decodeField(std::string_view text, Oid type);

// The shortest decimal text that reads back as exactly `x`.
std::string shortestDecimal(double x);

}  // namespace qor3::db::pg
