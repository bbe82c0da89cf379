/*
 * Checks the conversion between a Value and what the server takes and sends for each type, with no
 * server needed. encodeParameter fills a Parameter with bytes and its binary and null flags, or
 * throws when the type would change the value; decodeField turns a field's text back into a Value
 * by its column's type. shortestDecimal is checked for giving digits that read back exactly. The
 * jsonb cases go both ways in one pass, since there the kind has to survive as well as the value.
 */
#include "db/postgres/value_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace qor3::db::pg {
namespace {

using values::Value;

TEST(EncodeParameter, SendsEachValueInTheFormOfItsParametersType) {
    struct Case {
        Value v;
        Oid type;
        const char* bytes;
        bool binary;
    };
    const std::string nuls("\0\0abc\0", 6);
    // Bytea alone goes in binary here, the others as text. Text for a bigint is normalised, " 42 "
    // to "42" and "12.0" to "12", while "2.5e3" for a double goes as written.
    const Case cases[] = {
        {Value(std::int64_t{9007199254740993}), oid::Int8, "9007199254740993", false},
        {Value(std::numeric_limits<std::int64_t>::min()), oid::Int8, "-9223372036854775808", false},
        {Value(12.0), oid::Int8, "12", false},  // a whole real for a bigint goes as digits
        {Value(-3.0), oid::Int4, "-3", false},
        {Value(1e18), oid::Int8, "1000000000000000000", false},
        {Value(" 42 "), oid::Int8, "42", false},
        {Value("12.0"), oid::Int8, "12", false},
        {Value(1234567.89), oid::Float8, "1234567.89", false},  // shortest exact form
        {Value(0.1), oid::Float8, "0.1", false},
        {Value(5e-324), oid::Float8, "5e-324", false},
        {Value(1234567.89), oid::Numeric, "1234567.89", false},
        {Value(std::int64_t{7}), oid::Float8, "7", false},
        {Value("2.5e3"), oid::Float8, "2.5e3", false},
        {Value("abc"), oid::Text, "abc", false},
        {Value(std::int64_t{12}), oid::Text, "12", false},
        {Value(2.5), oid::Varchar, "2.5", false},
        {Value(1.0), oid::Bool, "1", false},
        {Value("abc"), oid::Bytea, "abc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v.debugString() + " as type " + std::to_string(c.type));
        Parameter p;
        encodeParameter(c.v, c.type, p);
        EXPECT_FALSE(p.null);
        EXPECT_EQ(p.bytes, c.bytes);
        EXPECT_EQ(p.binary, c.binary);
    }

    // The table's `bytes` is a C string and would end at the first NUL, so this value is compared
    // with a std::string instead.
    Parameter p;
    encodeParameter(Value(nuls), oid::Bytea, p);
    EXPECT_EQ(p.bytes, nuls) << "a bytea goes as all its bytes";
    EXPECT_TRUE(p.binary);
    // p still holds the bytea of the call before: a null has to set the flag on a Parameter that
    // was already used.
    encodeParameter(Value(), oid::Int8, p);
    EXPECT_TRUE(p.null);
}

TEST(EncodeParameter, RefusesWhatTheParametersTypeWouldChange) {
    struct Case {
        Value v;
        Oid type;
    };
    // Texts are held to the same rule as reals: "12.0" passes for a bigint in the test above, but
    // "12.5" does not. An empty text is no zero, and a comma is no decimal point.
    const Case cases[] = {
        {Value(12.5), oid::Int8},  // an assignment to a bigint would round it
        {Value(12.5), oid::Int4},
        {Value(0.5), oid::Bool},
        {Value(9.3e18), oid::Int8},  // past 64 bits
        {Value(std::numeric_limits<double>::infinity()), oid::Int8},
        {Value(std::nan("")), oid::Int8},
        {Value("12.5"), oid::Int8},
        {Value("abc"), oid::Int8},
        {Value("1,5"), oid::Float8},
        {Value(""), oid::Numeric},
        {Value(std::string("123\0\0", 5)), oid::Text},  // the server's texts hold no NUL
        {Value(std::string("\0", 1)), oid::Varchar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v.debugString() + " as type " + std::to_string(c.type));
        Parameter p;
        EXPECT_THROW(encodeParameter(c.v, c.type, p), values::ValueError);
    }
}

TEST(DecodeField, TypesEachFieldByItsColumnsType) {
    struct Case {
        const char* text;
        Oid type;
        Value expected;
    };
    // Integers of each width become 64-bit ones, and booleans become 1 or 0. The Float4 case
    // expects the double 0.1, so its text must be read as a double; going through a float would
    // give about 0.100000001.
    const Case cases[] = {
        {"9223372036854775807", oid::Int8, Value(std::numeric_limits<std::int64_t>::max())},
        {"-12", oid::Int4, Value(std::int64_t{-12})},
        {"7", oid::Int2, Value(std::int64_t{7})},
        {"1234567.89", oid::Float8, Value(1234567.89)},
        {"1234567.89", oid::Numeric, Value(1234567.89)},
        {"0.1", oid::Float4, Value(0.1)},
        {"t", oid::Bool, Value(std::int64_t{1})},
        {"f", oid::Bool, Value(std::int64_t{0})},
        {"\\x00616200", oid::Bytea, Value(std::string("\0ab\0", 4))},
        {"\\x", oid::Bytea, Value(std::string())},
        {"abc", oid::Text, Value("abc")},
        {"2024-01-02", 1082, Value("2024-01-02")},  // a date: its text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as type " + std::to_string(c.type));
        EXPECT_EQ(decodeField(c.text, c.type), c.expected);
    }
    // Input that is only partly readable is refused, not cut short: a letter after the digits, or
    // half a byte of hex.
    EXPECT_THROW(decodeField("12x", oid::Int8), values::ValueError);
    EXPECT_THROW(decodeField("\\x0", oid::Bytea), values::ValueError);
}

TEST(ShortestDecimal, ReadsBackAsTheSameDouble) {
    // 1.0 / 3.0 needs 16 digits, so a fixed 15 would fail here, and -5e-324 is the negative double
    // nearest to zero. The comparison is exact on purpose, with no tolerance.
    for (double x : {1234567.89, 0.1, 1.0 / 3.0, 1e300, -5e-324, 123456789012345.67}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(std::strtod(shortestDecimal(x).c_str(), nullptr), x);
    }
}

}  // namespace
}  // namespace qor3::db::pg

namespace qor3::db::pg {
namespace {

// An untyped field (jsonb) keeps a text a text and a number a number, each reading back as the
// kind it was written as.
TEST(Jsonb, EachValueGoesAsJsonAndReadsBackAsTheKindItWas) {
    struct Case {
        Value v;
        const char* json;
    };
    const Case cases[] = {
        {Value("22"), "\"22\""},
        {Value(std::int64_t{22}), "22"},
        {Value(std::int64_t{-9007199254740993}), "-9007199254740993"},
        {Value(12.0), "12.0"},
        {Value(12.5), "12.5"},
        {Value(1e20), "100000000000000000000.0"},  // no exponent: jsonb would write the digits
        {Value(0.001), "0.001"},
        {Value("a \"quoted\" \\ back\tslash\n"),
         "\"a \\\"quoted\\\" \\\\ back\\u0009slash\\u000a\""},
        {Value("caff\xc3\xa8"), "\"caff\xc3\xa8\""},
        {Value(""), "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Parameter p;
        encodeParameter(c.v, oid::Jsonb, p);
        EXPECT_FALSE(p.null);
        EXPECT_EQ(p.bytes, c.json);
        const Value back = decodeField(p.bytes, oid::Jsonb);
        // The kind is checked on its own, so that the text "22" and the number 22 cannot pass for
        // each other.
        EXPECT_EQ(back.kind(), c.v.kind());
        EXPECT_EQ(back, c.v);
    }
    // The server's own forms: its escapes and a number it writes with an exponent.
    EXPECT_EQ(decodeField("\"\\u00e8\\/\\b\"", oid::Jsonb), Value("\xc3\xa8/\b"));
    // A character past U+FFFF comes as two escapes that must be joined: d83d and de00 make
    // U+1F600, four bytes in UTF-8. Converted one by one they would give invalid UTF-8.
    EXPECT_EQ(decodeField("\"\\ud83d\\ude00\"", oid::Jsonb), Value("\xf0\x9f\x98\x80"));
    EXPECT_EQ(decodeField("1e+300", oid::Jsonb), Value(1e300));
    // Twenty nines exceed the largest 64-bit integer, which has 19 digits, so the number becomes a
    // real although it has no decimal point.
    EXPECT_EQ(decodeField("99999999999999999999", oid::Jsonb).kind(), Value::Kind::Real);
}

TEST(Jsonb, WhatJsonCannotHoldIsRefused) {
    Parameter p;
    // jsonb accepts no NUL character even when escaped, and JSON has no way to write NaN or
    // infinity.
    EXPECT_THROW(encodeParameter(Value(std::string("a\0b", 3)), oid::Jsonb, p), values::ValueError);
    EXPECT_THROW(encodeParameter(Value(std::nan("")), oid::Jsonb, p), values::ValueError);
    EXPECT_THROW(encodeParameter(Value(HUGE_VAL), oid::Jsonb, p), values::ValueError);
    // An empty Value goes as an SQL NULL, by the flag, and is not among the refused ones.
    encodeParameter(Value(), oid::Jsonb, p);
    EXPECT_TRUE(p.null);
}

}  // namespace
}  // namespace qor3::db::pg
