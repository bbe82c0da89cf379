/*
 * Checks Value, which holds null, an integer, a real or a text, in its conversions, raw access,
 * arithmetic, comparisons and debug output. Two rules run through the tests: null spreads through
 * arithmetic and makes comparisons false, and an operation that has no result throws ValueError. A
 * text that spells a number acts as that number in arithmetic and next to a number in a
 * comparison. Tables of cases use debugString() to name the failing row.
 */
#include "values/value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor3::values {
namespace {

using namespace std::string_literals;

// Spaces around the number, a sign, a leading point and an exponent are accepted. The exact
// comparison of doubles works because the expected values all have an exact binary form.
TEST(ValueTest, TextThatSpellsANumberConverts) {
    struct Case {
        Value v;
        double expected;
    };
    const std::vector<Case> cases = {
        {Value("12"), 12},
        {Value(" 3.5 "), 3.5},
        {Value("-2"), -2},
        {Value("+7"), 7},
        {Value(".5"), 0.5},
        {Value("1e3"), 1000},
        {Value(std::int64_t{42}), 42},
        {Value(2.25), 2.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.debugString());
        EXPECT_EQ(c.v.toDouble(), c.expected);
    }
}

// The whole text must be a number, so "12x" and "1e" fail instead of giving their leading part.
// "inf", "nan" and "0x10" are refused too, although strtod would read them.
TEST(ValueTest, TextThatIsNotANumberFailsNamingTheValue) {
    for (const char* text : {"abc", "", " ", "12x", "1.2.3", "inf", "nan", "-", "1e", "0x10"}) {
        SCOPED_TRACE(text);
        // A try block rather than EXPECT_THROW, because the message must carry the label that the
        // caller passed in.
        try {
            (void)Value(text).toDouble("quantity");
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find("quantity"), std::string::npos) << e.what();
        }
    }
}

TEST(ValueTest, NullConversionsFailSayingNull) {
    // The unary plus turns each lambda into a plain function pointer. Without it the two lambdas
    // would have different types and the braced list would not compile.
    for (auto convert : {+[](const Value& v) { (void)v.toDouble("price"); },
                         +[](const Value& v) { (void)v.toText("price"); }}) {
        try {
            convert(Value::null());
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            std::string msg = e.what();
            EXPECT_NE(msg.find("price"), std::string::npos) << msg;
            EXPECT_NE(msg.find("Null"), std::string::npos) << msg;
        }
    }
}

// The text has the fewest digits that still read back as the same double, written without an
// exponent. 0.1 needs one digit, while 0.1 + 0.2 is a different double and needs seventeen.
// Negative zero loses its sign.
TEST(ValueTest, RealToTextIsShortestPlainDecimal) {
    struct Case {
        double x;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {2.0, "2"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {-3.0, "-3"},
        {1e20, "100000000000000000000"},
        {1.5e-7, "0.00000015"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "0"},
        {123456.789, "123456.789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Value(c.x).toText(), c.expected);
    }
    EXPECT_EQ(Value(std::int64_t{-17}).toText(), "-17");
    EXPECT_EQ(Value("as is ").toText(), "as is ");
}

TEST(ValueTest, TextKeepsNulBytes) {
    const std::string ean(13, '\0');
    Value v{ean};
    EXPECT_EQ(v.text().size(), 13u);
    EXPECT_EQ(v.toText(), ean);
    // The debug form must not contain a raw NUL, which could cut a log line or a trace short;
    // toText() above returns the bytes unchanged.
    EXPECT_EQ(v.debugString().find('\0'), std::string::npos);
}

TEST(ValueTest, RawAccessChecksTheKind) {
    EXPECT_THROW((void)Value(1.5).integer(), ValueError);
    EXPECT_THROW((void)Value(std::int64_t{1}).real(), ValueError);
    EXPECT_THROW((void)Value(1.5).text(), ValueError);
    EXPECT_THROW((void)Value().text(), ValueError);
    EXPECT_EQ(Value(std::int64_t{5}).integer(), 5);
}

// Null wins in either position and over each kind of operand, another null included.
TEST(ValueTest, ArithmeticWithNullGivesNull) {
    const Value n = Value::null();
    const std::vector<Value> others = {Value(1), Value(2.5), Value("3"), Value::null()};
    for (const auto& o : others) {
        SCOPED_TRACE(o.debugString());
        EXPECT_TRUE((n + o).isNull());
        EXPECT_TRUE((o + n).isNull());
        EXPECT_TRUE((n - o).isNull());
        EXPECT_TRUE((o * n).isNull());
        EXPECT_TRUE((o / n).isNull());
        EXPECT_TRUE((n / o).isNull());
    }
}

// Division leaves the integers: 7 / 2 is 3.5, not 3. A real operand makes the result real, and a
// text operand is read as its number, so "2" * 3 gives 6.
TEST(ValueTest, IntegerArithmeticStaysInteger) {
    EXPECT_EQ(Value(7) + Value(5), Value(std::int64_t{12}));
    EXPECT_EQ(Value(7) - Value(5), Value(std::int64_t{2}));
    EXPECT_EQ(Value(7) * Value(5), Value(std::int64_t{35}));
    EXPECT_EQ(Value(7) / Value(2), Value(3.5));
    EXPECT_EQ(Value(7) + Value(0.5), Value(7.5));
    EXPECT_EQ(Value("2") * Value(3), Value(6.0));
}

// Division by zero throws for reals as well, instead of giving infinity. An integer sum that does
// not fit in 64 bits throws too, where plain C++ signed addition would be undefined.
TEST(ValueTest, ArithmeticFailures) {
    EXPECT_THROW((void)(Value(1) / Value(0)), ValueError);
    EXPECT_THROW((void)(Value(1.0) / Value(0.0)), ValueError);
    EXPECT_THROW((void)(Value("x") + Value(1)), ValueError);
    EXPECT_THROW((void)(Value(INT64_MAX) + Value(1)), ValueError);
}

// Null is not even equal to null, so a false result from equals() does not prove that two values
// differ. Callers that care must ask isNull() first.
TEST(ValueTest, ComparisonsWithNullAreFalse) {
    const std::vector<Value> others = {Value(0), Value(1.5), Value(""), Value("a"), Value::null()};
    for (const auto& o : others) {
        SCOPED_TRACE(o.debugString());
        EXPECT_FALSE(equals(Value::null(), o));
        EXPECT_FALSE(equals(o, Value::null()));
        EXPECT_FALSE(lessThan(Value::null(), o));
        EXPECT_FALSE(lessThan(o, Value::null()));
        EXPECT_FALSE(greaterThan(Value::null(), o));
        EXPECT_FALSE(greaterThan(o, Value::null()));
    }
}

// How two values compare depends on their kinds. "10" sorts before "9" because both are texts and
// '1' comes before '9', while "12" equals the number 12. A text that is a prefix of the other is
// the smaller one.
TEST(ValueTest, ComparisonRules) {
    struct Case {
        Value a, b;
        bool eq, lt;
    };
    const std::vector<Case> cases = {
        {Value(1), Value(1.0), true, false},
        {Value(1), Value(2), false, true},
        {Value(2.5), Value(2), false, false},
        {Value("A"), Value("A"), true, false},
        {Value("A"), Value("a"), false, true},  // case-sensitive
        {Value("NONFA"), Value("NONFA "), false, true},
        {Value("12"), Value(12), true, false},  // a text that spells the number
        {Value(" 3.5"), Value(4), false, true},
        {Value("x"), Value(0), false, false},    // not a number: neither equal nor ordered
        {Value("10"), Value("9"), false, true},  // two texts compare as texts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.debugString() + " vs " + c.b.debugString());
        EXPECT_EQ(equals(c.a, c.b), c.eq);
        EXPECT_EQ(lessThan(c.a, c.b), c.lt);
        // greaterThan() with the operands swapped must agree with lessThan(), also for the pair
        // that has no order.
        EXPECT_EQ(greaterThan(c.b, c.a), c.lt);
    }
}

// The quotes tell a text apart from a number or Null in a trace.
TEST(ValueTest, DebugString) {
    EXPECT_EQ(Value().debugString(), "Null");
    EXPECT_EQ(Value(12).debugString(), "12");
    EXPECT_EQ(Value(1.5).debugString(), "1.5");
    EXPECT_EQ(Value("abc").debugString(), "\"abc\"");
}

}  // namespace
}  // namespace qor3::values
