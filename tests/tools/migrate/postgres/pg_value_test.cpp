// A value of the SQLite back office as a PostgreSQL field takes it: refused when the field
// would change it, else in a text form that reads back as the same value of the same kind.

#include "postgres/pg_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qor3::migrate::pg {
namespace {

// The second member of a FieldKind is the greatest length in characters, given here only for
// kVarchar3; the other kinds leave it out.
const FieldKind kBigInt{FieldType::BigInt}, kInteger{FieldType::Integer},
    kSmallInt{FieldType::SmallInt}, kDouble{FieldType::Double}, kReal{FieldType::Real},
    kNumeric{FieldType::Numeric}, kText{FieldType::Text}, kVarchar3{FieldType::Text, 3},
    kBytea{FieldType::Bytea}, kJson{FieldType::Json};

const double kInf = std::numeric_limits<double>::infinity();

// stored() must throw Refusal for each case, since a value the server would round, cut or reject
// has to be stopped before it is sent.
TEST(PgValue, RefusesWhatTheFieldWouldChange) {
    // Some limits are close. 2^53+1 is 9007199254740993, which a double rounds to
    // 9007199254740992. 1234567.89 in 4 bytes becomes 1234567.875. 2^63 is one above the greatest
    // bigint. Numeric has no negative zero, and jsonb keeps its numbers as numeric, so both refuse
    // -0.
    struct Case {
        const char* name;
        // Texts with NUL characters are built with an explicit length; from a plain literal the
        // string would end at the first NUL and the case would test something else.
        Cell value;
        FieldKind field;
        // A part of the refusal's message, enough to tell that the value was refused for the right
        // reason.
        const char* why;
    } cases[] = {
        {"a fraction for bigint", Cell::number(12.5), kBigInt, "a fraction"},
        {"a fraction for smallint", Cell::number(-0.25), kSmallInt, "a fraction"},
        {"infinity for bigint", Cell::number(kInf), kBigInt, "not finite"},
        {"2^63 for bigint", Cell::number(9223372036854775808.0), kBigInt, "out of range"},
        {"2^31 for integer", Cell::whole(2147483648), kInteger, "out of range"},
        {"-32769 for smallint", Cell::whole(-32769), kSmallInt, "out of range"},
        {"a text that is no number for bigint", Cell::text("12a"), kBigInt, "not a number"},
        {"a blank-padded number for double", Cell::text(" 12"), kDouble, "not a number"},
        {"a text that is no number for numeric", Cell::text("abc"), kNumeric, "not a number"},
        {"a blob for double", Cell::blob("\x01"), kDouble, "binary"},
        {"2^53+1 for double", Cell::whole((std::int64_t(1) << 53) + 1), kDouble, "exactly"},
        {"0.1 for real", Cell::number(0.1), kReal, "4 bytes"},
        {"1234567.89 for real", Cell::number(1234567.89), kReal, "4 bytes"},
        {"-0 for numeric", Cell::number(-0.0), kNumeric, "-0"},
        {"a number for text", Cell::whole(12), kText, "not a text"},
        {"a blob for text", Cell::blob("ab"), kText, "not a text"},
        {"NUL characters for text", Cell::text(std::string("12\0\0", 4)), kText, "NUL"},
        {"a byte that is not UTF-8 for text", Cell::text("caf\xE9"), kText, "UTF-8"},
        {"four characters for varchar(3)", Cell::text("abcd"), kVarchar3, "longer than 3"},
        {"a number for bytea", Cell::whole(1), kBytea, "a number"},
        {"infinity for jsonb", Cell::number(kInf), kJson, "not finite"},
        {"-0 for jsonb", Cell::number(-0.0), kJson, "-0"},
        {"NUL characters for jsonb", Cell::text(std::string("\0", 1)), kJson, "NUL"},
        {"a blob for jsonb", Cell::blob("x"), kJson, "binary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Cell got = stored(c.value, c.field);
            ADD_FAILURE() << "taken as " << describe(got);
        } catch (const Refusal& r) {
            EXPECT_NE(std::string(r.what()).find(c.why), std::string::npos) << r.what();
        }
    }
}

// The counterpart of the refusals: stored() accepts the value for the field, then inputText()
// writes it as the server reads it.
TEST(PgValue, TakesWhatTheFieldHoldsExactlyInItsInputForm) {
    struct Case {
        const char* name;
        Cell value;
        FieldKind field;
        // nullopt stands for Null, which has no text form and so stays distinct from an empty
        // text. The point in 12.0 and 22.0 matters: without it the value would read back as a
        // whole number and change its kind. The three accented letters fit varchar(3) because
        // characters are counted, not bytes.
        std::optional<std::string> input;
    } cases[] = {
        {"Null", Cell::null(), kBigInt, std::nullopt},
        {"a whole double for bigint", Cell::number(-12.0), kBigInt, "-12"},
        {"a number's text for bigint", Cell::text("42"), kBigInt, "42"},
        {"the lowest int64", Cell::whole(INT64_MIN), kBigInt, "-9223372036854775808"},
        {"32767 for smallint", Cell::whole(32767), kSmallInt, "32767"},
        {"a double in its shortest form", Cell::number(1234567.89), kDouble, "1234567.89"},
        {"-0 for double", Cell::number(-0.0), kDouble, "-0"},
        {"infinity for double", Cell::number(-kInf), kDouble, "-Infinity"},
        {"a whole number for double", Cell::whole(3), kDouble, "3"},
        {"1.5 for real", Cell::number(1.5), kReal, "1.5"},
        {"a whole number for numeric", Cell::whole(12), kNumeric, "12"},
        {"a whole double for numeric keeps its point", Cell::number(12.0), kNumeric, "12.0"},
        {"a text with tab and newline", Cell::text("a\tb\nc\\"), kText, "a\tb\nc\\"},
        {"three characters for varchar(3)", Cell::text("àèì"), kVarchar3, "àèì"},
        {"NUL characters for bytea", Cell::text(std::string("\0\0 1", 4)), kBytea, "\\x00002031"},
        {"a digit text for jsonb stays a text", Cell::text("22"), kJson, "\"22\""},
        {"a quote and a control for jsonb", Cell::text("a\"\x01"), kJson, "\"a\\\"\\u0001\""},
        {"a whole number for jsonb", Cell::whole(22), kJson, "22"},
        {"a real number for jsonb keeps its point", Cell::number(22.0), kJson, "22.0"},
        {"1e20 for jsonb", Cell::number(1e20), kJson, "100000000000000000000.0"},
        {"0.1 for jsonb", Cell::number(0.1), kJson, "0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is not yet escaped for COPY, so a tab or a backslash is expected as it is;
        // appendCopyField() adds the escapes.
        EXPECT_EQ(inputText(stored(c.value, c.field), c.field.type), c.input);
    }
}

// What the server writes back for each type reads as the value that went in.
TEST(PgValue, TheServersOutputReadsBackAsTheStoredValue) {
    struct Case {
        const char* name;
        std::string output;
        FieldType type;
        // The kind counts as well as the value: 12 reads back as a whole number and 12.0 as a real
        // one. The bytea literal is split before the A, because a hex escape takes in every hex
        // digit that follows it.
        Cell expected;
    } cases[] = {
        {"bigint", "-9223372036854775808", FieldType::BigInt, Cell::whole(INT64_MIN)},
        {"double", "1234567.89", FieldType::Double, Cell::number(1234567.89)},
        {"double -0", "-0", FieldType::Double, Cell::number(-0.0)},
        {"double infinity", "Infinity", FieldType::Double, Cell::number(kInf)},
        {"double exponent", "1e+300", FieldType::Double, Cell::number(1e300)},
        {"real", "1.5", FieldType::Real, Cell::number(1.5)},
        {"numeric whole", "12", FieldType::Numeric, Cell::whole(12)},
        {"numeric real", "12.0", FieldType::Numeric, Cell::number(12.0)},
        {"bytea", "\\x00ff41", FieldType::Bytea,
         Cell::blob(std::string("\0\xff"
                                "A",
                                3))},
        {"jsonb string", "\"22\"", FieldType::Json, Cell::text("22")},
        {"jsonb whole", "22", FieldType::Json, Cell::whole(22)},
        {"jsonb real", "22.0", FieldType::Json, Cell::number(22.0)},
        {"text", "a\tb", FieldType::Text, Cell::text("a\tb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cell got = fromOutput(c.output, c.type);
        EXPECT_TRUE(got.sameAs(c.expected)) << describe(got);
    }
    // Output that does not fit its type must throw and not be read in part: a fraction for bigint,
    // an odd number of hex digits, a trailing letter, a JSON null. The pairs deduce const char*
    // for texts of different lengths, so they can share one list.
    for (const auto& [text, type] :
         {std::pair{"12.5", FieldType::BigInt}, std::pair{"\\x0", FieldType::Bytea},
          std::pair{"1.5x", FieldType::Double}, std::pair{"null", FieldType::Json}}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(fromOutput(text, type), Refusal);
    }
}

// The decimal forms of numeric and jsonb read back bit for bit, the awkward doubles too.
TEST(PgValue, DecimalFormsOfDoublesReadBackBitForBit) {
    // Covers fractions with no exact binary form, the smallest subnormal 5e-324 and the greatest
    // double. The literal 9007199254740993.0 is itself rounded to 9007199254740992, and that
    // double is what must come back.
    for (const double d : {0.1, 1.0 / 3, 1234567.89, 1e300, -1e-300, 5e-324,
                           std::numeric_limits<double>::max(), 9007199254740993.0}) {
        // Real is left out, as it would refuse values such as 0.1 that do not fit in 4 bytes.
        for (const FieldType t : {FieldType::Double, FieldType::Numeric, FieldType::Json}) {
            SCOPED_TRACE(std::to_string(d) + " as " + std::to_string(int(t)));
            const Cell in = stored(Cell::number(d), FieldKind{t});
            // The optional can be dereferenced because only Null gives nullopt, and each input
            // here is a number.
            const Cell back = fromOutput(*inputText(in, t), t);
            EXPECT_TRUE(back.sameAs(Cell::number(d))) << describe(back);
        }
    }
}

TEST(PgValue, CopyFieldsEscapeTheFormatsSpecialCharacters) {
    // appendCopyField() adds one field to the line and no separator, so the caller puts the tabs
    // between fields. An unescaped tab or newline inside a value would be taken as the end of the
    // field or the row.
    std::string line;
    appendCopyField(line, std::string("a\\b\tc\nd\re"));
    line += '\t';
    appendCopyField(line, std::nullopt);
    line += '\t';
    // A text made of a backslash and N must differ from the Null marker before it: Null is written
    // \N, while the text gets its backslash doubled and becomes \\N.
    appendCopyField(line, std::string("\\N"));
    EXPECT_EQ(line, "a\\\\b\\tc\\nd\\re\t\\N\t\\\\N");
}

}  // namespace
}  // namespace qor3::migrate::pg
