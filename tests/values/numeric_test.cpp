/*
 * Checks how numbers are rounded, narrowed, formatted and read back. Two rounding rules live side
 * by side: the integer conversions, roundHalfEven and Fixed4 take halves to the even digit, while
 * formatPattern takes them away from zero, so 1.005 becomes 1.00 by the first and "1.01" by the
 * second. Both work on the decimal value as written, not on the binary one stored. Input that
 * cannot be converted raises a ValueError, except in leadingNumber, which falls back to 0.
 */
#include "values/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qor3::values {
namespace {

// Returns the message of a ValueError, or an empty string when the call succeeds, so callers can
// test empty() for success. Exceptions of other types pass through and fail the test.
std::string errorOf(auto&& f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "";
}

TEST(IntConversionTest, HalvesRoundToEven) {
    struct Case {
        double x;
        std::int32_t expected;
    };
    // 0.49999999999999994 is the largest double below one half. Adding 0.5 and cutting off the
    // fraction would give 1, because that sum itself rounds up to 1.0.
    const std::vector<Case> cases = {
        {2.5, 2},         {3.5, 4},           {-2.5, -2},
        {-3.5, -4},       {0.5, 0},           {1.5, 2},
        {2.4, 2},         {2.6, 3},           {-2.6, -3},
        {0.0, 0},         {-0.4, 0},          {0.49999999999999994, 0},
        {32766.5, 32766}, {-32768.4, -32768}, {1e9 + 0.5, 1000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(toInt32(c.x), c.expected);
        // The table also has values for 32 bits only, such as 1e9 + 0.5, which toInt16 would
        // refuse.
        if (std::fabs(c.x) < 32768) {
            EXPECT_EQ(toInt16(c.x), c.expected);
        }
    }
}

TEST(IntConversionTest, OverflowFailsNamingTheValueAndTheWidth) {
    struct Case {
        double x;
        bool fits16, fits32;
    };
    // The range is checked after rounding. 32767.5 goes to the even 32768 and no longer fits 16
    // bits, while -32768.5 goes to -32768 and does. In the same way 2147483647.5 becomes
    // 2147483648, one past the 32-bit limit.
    const std::vector<Case> cases = {
        {32767, true, true},          {32767.5, false, true},  // rounds to 32768
        {32768, false, true},         {-32768, true, true},          {-32768.5, true, true},
        {-32768.6, false, true},      {2147483647, false, true},     {2147483647.5, false, false},
        {-2147483648.0, false, true}, {-2147483649.0, false, false}, {1e300, false, false},
        {INFINITY, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        std::string e16 = errorOf([&] { (void)toInt16(c.x, "quantity"); });
        std::string e32 = errorOf([&] { (void)toInt32(c.x, "quantity"); });
        EXPECT_EQ(e16.empty(), c.fits16) << e16;
        EXPECT_EQ(e32.empty(), c.fits32) << e32;
        if (!c.fits16) {
            EXPECT_NE(e16.find("quantity"), std::string::npos) << e16;
            EXPECT_NE(e16.find("overflows 16 bits"), std::string::npos) << e16;
        }
        if (!c.fits32) {
            EXPECT_NE(e32.find("overflows 32 bits"), std::string::npos) << e32;
        }
    }
    // The message quotes the number as it was passed, not the rounded 32768, and this also holds
    // without a field name.
    EXPECT_NE(errorOf([] { (void)toInt16(32767.5); }).find("32767.5"), std::string::npos);
}

TEST(IntConversionTest, SixteenBitSumOverflows) {
    std::int16_t n = toInt16(32767.0);
    // The sum 32768 is formed in a wider type and must fail when it is narrowed, instead of
    // wrapping to -32768. Adding two Values has to end in the same error.
    EXPECT_THROW((void)toInt16(static_cast<double>(n) + 1), ValueError);
    EXPECT_THROW((void)toInt16(Value(n) + Value(1)), ValueError);
}

TEST(IntConversionTest, ValuesConvert) {
    struct Case {
        Value v;
        std::int32_t expected;
    };
    // A text is read as a number first, with blanks around it allowed, and then rounded like a
    // double: "3.5" gives 4.
    const std::vector<Case> cases = {
        {Value(7), 7},
        {Value(2.5), 2},
        {Value("3.5"), 4},
        {Value(" -12 "), -12},
        {Value(std::int64_t{-32768}), -32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.debugString());
        EXPECT_EQ(toInt16(c.v), c.expected);
        EXPECT_EQ(toInt32(c.v), c.expected);
    }
    EXPECT_THROW((void)toInt16(Value(std::int64_t{40000})), ValueError);
    EXPECT_EQ(toInt32(Value(std::int64_t{40000})), 40000);
    EXPECT_THROW((void)toInt32(Value(std::int64_t{1} << 40)), ValueError);
    EXPECT_THROW((void)toInt32(Value("abc")), ValueError);
}

TEST(IntConversionTest, NullFailsSayingNull) {
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and could not share one initializer list.
    for (auto f : {+[] { (void)toInt16(Value::null(), "register"); },
                   +[] { (void)toInt32(Value::null(), "register"); }}) {
        std::string e = errorOf(f);
        EXPECT_NE(e.find("register"), std::string::npos) << e;
        EXPECT_NE(e.find("Null"), std::string::npos) << e;
    }
}

TEST(RoundHalfEvenTest, RoundsTheDecimalValue) {
    struct Case {
        double x;
        int decimals;
        double expected;
    };
    // 2.675 and 1.005 have no exact binary form, so scaling the stored value could push them to
    // either side of the half. They are treated as true halves: 2.675 goes to the even 2.68 and
    // 1.005 to the even 1.00, whereas 1.0051 is above the half and gives 1.01. 9.995 carries into
    // the whole part.
    const std::vector<Case> cases = {
        {1.125, 2, 1.12},       {1.135, 2, 1.14},       {2.5, 0, 2},      {3.5, 0, 4},
        {-2.5, 0, -2},          {0.125, 2, 0.12},       {0.375, 2, 0.38}, {2.675, 2, 2.68},
        {1.005, 2, 1.0},        {1.0051, 2, 1.01},      {9.995, 2, 10.0}, {-1.135, 2, -1.14},
        {123.4565, 3, 123.456}, {123.4575, 3, 123.458}, {7.0, 3, 7.0},    {0.1, 5, 0.1},
        {-0.004, 2, 0.0},       {99.5, 0, 100},         {1e20, 2, 1e20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " at " << c.decimals);
        EXPECT_EQ(roundHalfEven(c.x, c.decimals), c.expected);
    }
    // -0.0 compares equal to 0.0, so the table cannot tell them apart; the sign is checked
    // separately.
    EXPECT_FALSE(std::signbit(roundHalfEven(-0.004, 2)));
}

TEST(Fixed4Test, FromDoubleRoundsHalfEvenOnTheDecimalValue) {
    struct Case {
        double x;
        std::int64_t scaled;
    };
    // The scaled value counts ten-thousandths. 1.23455 is 12345.5 of them and goes to 12346,
    // 1.23445 is 12344.5 and goes to 12344; 0.00005 and 0.00015 are 0.5 and 1.5 and give 0 and 2.
    const std::vector<Case> cases = {
        {1.0, 10000},
        {1.23456, 12346},
        {1.23455, 12346},
        {1.23445, 12344},
        {-1.23455, -12346},
        {0.00005, 0},
        {0.00015, 2},
        {0.1, 1000},
        {19.99, 199900},
        {-0.00004, 0},
        {123456789.1234, 1234567891234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Fixed4::fromDouble(c.x).scaled(), c.scaled);
    }
    EXPECT_THROW((void)Fixed4::fromDouble(1e30), ValueError);
    EXPECT_THROW((void)Fixed4::fromDouble(NAN), ValueError);
}

TEST(Fixed4Test, SumsAreExact) {
    Fixed4 sum;
    // Each 0.1 is held as exactly 1000, so ten of them make 10000. The same loop with doubles ends
    // just below 1.
    for (int i = 0; i < 10; ++i) sum += Fixed4::fromDouble(0.1);
    EXPECT_EQ(sum, Fixed4::fromDouble(1.0));
    EXPECT_EQ((Fixed4::fromDouble(0.3) - Fixed4::fromDouble(0.1)).scaled(), 2000);
}

TEST(Fixed4Test, FromValue) {
    EXPECT_EQ(Fixed4::fromValue(Value(3)).scaled(), 30000);
    EXPECT_EQ(Fixed4::fromValue(Value(2.5)).scaled(), 25000);
    EXPECT_EQ(Fixed4::fromValue(Value("1.5")).scaled(), 15000);
    std::string e = errorOf([] { (void)Fixed4::fromValue(Value::null(), "price"); });
    EXPECT_NE(e.find("price"), std::string::npos) << e;
    EXPECT_NE(e.find("Null"), std::string::npos) << e;
    // The largest 64-bit integer times 10000 does not fit the scaled 64-bit value, so it must be
    // refused.
    EXPECT_THROW((void)Fixed4::fromValue(Value(INT64_MAX)), ValueError);
}

TEST(Fixed4Test, RoundHalfEvenOnTheScaledValue) {
    struct Case {
        std::int64_t scaled;
        int decimals;
        std::int64_t expected;
    };
    // At 2 decimals the step is 100 scaled units. 11250 is 112.5 steps and goes to 112, 11350 is
    // 113.5 and goes to 114, and 11251 is past the half and goes up. The sign makes no difference:
    // -150 gives -200 just as 150 gives 200.
    const std::vector<Case> cases = {
        {11250, 2, 11200},   {11350, 2, 11400}, {11251, 2, 11300}, {-11250, 2, -11200},
        {-11350, 2, -11400}, {25000, 0, 20000}, {35000, 0, 40000}, {-25000, 0, -20000},
        {12345, 4, 12345},   {12345, 3, 12340}, {12355, 3, 12360}, {49, 2, 0},
        {50, 2, 0},          {150, 2, 200},     {-150, 2, -200},   {99950, 1, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scaled << " at " << c.decimals);
        EXPECT_EQ(Fixed4::fromScaled(c.scaled).roundHalfEven(c.decimals).scaled(), c.expected);
    }
    // Four decimals are the most the type holds, so asking for five is an error.
    EXPECT_THROW((void)Fixed4::fromScaled(1).roundHalfEven(5), ValueError);
}

TEST(SingleTest, GoesThroughAFloat) {
    // The result is a double again but keeps only the precision of a float: 0.1 changes, while
    // 0.5, exact in binary, does not.
    EXPECT_NE(toSingle(0.1), 0.1);
    EXPECT_EQ(toSingle(0.1), static_cast<double>(0.1f));
    EXPECT_EQ(toSingle(0.5), 0.5);
}

TEST(FormatPatternTest, HalvesAwayFromZeroOnTheDecimalValue) {
    struct Case {
        double x;
        const char* pattern;
        const char* expected;
    };
    // A 0 in the pattern prints a digit even if it is zero, a # only when needed, so 0.5 with
    // "0.0#" stays "0.5". Whole digits beyond the pattern are kept, as 123 with "00" shows. A
    // negative value that rounds to zero loses its sign, and 999.995 carries into a new group,
    // "1,000.00".
    const std::vector<Case> cases = {
        {1.2345, "#########0.000", "1.235"},
        {1.2344, "#########0.000", "1.234"},
        {-1.2345, "#########0.000", "-1.235"},
        {0.0004, "#########0.000", "0.000"},
        {-0.0004, "#########0.000", "0.000"},
        {0.0005, "#########0.000", "0.001"},
        {12, "#########0.000", "12.000"},
        {2.675, "########0.000", "2.675"},
        {1234567890.5, "#########0.000", "1234567890.500"},
        {1234.5, "#,###,##0.00", "1,234.50"},
        {1234567.125, "#,###,##0.00", "1,234,567.13"},
        {1.005, "#,###,##0.00", "1.01"},
        {0.125, "#,###,##0.00", "0.13"},
        {-0.004, "#,###,##0.00", "0.00"},
        {-1234.5, "#,###,##0.00", "-1,234.50"},
        {999.995, "#,###,##0.00", "1,000.00"},
        {123, "#,###,##0.00", "123.00"},
        {4, "00", "04"},
        {22, "00", "22"},
        {0, "00", "00"},
        {4.5, "00", "05"},
        {3.5, "00", "04"},
        {123, "00", "123"},
        {-4, "00", "-04"},
        {0.5, "0.0#", "0.5"},
        {0.25, "0.0#", "0.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " with " << c.pattern);
        EXPECT_EQ(formatPattern(c.x, c.pattern), c.expected);
    }
}

TEST(FormatPatternTest, UnknownPatternFails) {
    // Stray characters, a second point and a comma after the point are refused instead of being
    // printed literally.
    for (const char* p : {"", "0.0.0", "x0", "0.0,0", "0%"}) {
        SCOPED_TRACE(p);
        EXPECT_THROW((void)formatPattern(1, p), ValueError);
    }
    EXPECT_THROW((void)formatPattern(NAN, "00"), ValueError);
}

TEST(NumberFromPatternTextTest, ReadsRenderedTexts) {
    struct Case {
        const char* text;
        double expected;
    };
    // Commas are taken as group separators and the point as the decimal mark, matching what
    // formatPattern writes.
    const std::vector<Case> cases = {
        {"1,234.50", 1234.5}, {"1.235", 1.235}, {"04", 4},      {"-1,234.50", -1234.5},
        {"0.000", 0},         {"12", 12},       {" 7.5 ", 7.5}, {"1,234,567.13", 1234567.13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(numberFromPatternText(c.text), c.expected);
    }
    // A comma may not come first or stand among the decimals, and nothing may follow the number.
    for (const char* bad : {"", "-", "abc", "1.2.3", ",5", "1.5x", "1.2,3"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)numberFromPatternText(bad), ValueError);
    }
}

TEST(NumberFromPatternTextTest, RoundThroughPattern) {
    // The value is formatted and the text read back, so it takes formatPattern's rounding: 1.2345
    // becomes "1.235" and then 1.235. In the case of 12345.678 the text "12,345.68" has a comma
    // that the reading must accept.
    EXPECT_EQ(roundThroughPattern(1.2345, "#########0.000"), 1.235);
    EXPECT_EQ(roundThroughPattern(2.0 / 3.0, "#,###,##0.00"), 0.67);
    EXPECT_EQ(roundThroughPattern(12345.678, "#,###,##0.00"), 12345.68);
    EXPECT_EQ(roundThroughPattern(-0.0001, "#########0.000"), 0.0);
}

TEST(LeadingNumberTest, ReadsTheNumberAtTheStart) {
    struct Case {
        const char* text;
        double expected;
    };
    // Reading stops at the first character that does not fit, after skipping leading blanks and
    // tabs, so "1.2.3" gives 1.2 where numberFromPatternText fails. A sign must touch its digits:
    // "- 5" gives 0, the same result as a text without a number.
    const std::vector<Case> cases = {
        {"12", 12}, {"7x", 7},  {" 3.5kg", 3.5}, {"x", 0},  {"", 0},        {"-2", -2},
        {"+4", 4},  {"  ", 0},  {".5", 0.5},     {"1.", 1}, {"1.2.3", 1.2}, {"- 5", 0},
        {"0", 0},   {"007", 7}, {"\t9", 9},      {"-", 0},  {"12 34", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leadingNumber(c.text), c.expected);
    }
}

// Keys that must be whole: a fraction fails where toInt16/toInt32 would round; Null, a text
// that is no number, a value past the width and a number that is not finite fail too.
TEST(WholeNumberTest, FractionsAndOddValuesFail) {
    const double inf = std::numeric_limits<double>::infinity();
    // The rows with an error are run through wholeInt16 only, which is why 40000 is listed as an
    // overflow here and accepted by wholeInt32 at the end. toInt16 would turn 2026.5 into 2026,
    // another valid year, without any sign of trouble.
    const struct {
        Value v;
        const char* error;  // nullptr: converts to `whole`
        std::int64_t whole;
    } cases[] = {
        {Value(2026), nullptr, 2026},
        {Value(2026.0), nullptr, 2026},
        {Value("2026"), nullptr, 2026},
        {Value(-3.0), nullptr, -3},
        {Value(2026.5), "anno 2026.5 is not a whole number", 0},
        {Value("2026.5"), "is not a whole number", 0},
        {Value(40000), "overflows 16 bits", 0},
        {Value(), "anno is Null", 0},
        {Value(""), "anno \"\" is not a number", 0},
        {Value("1,50"), "is not a number", 0},
        {Value(inf), "anno inf is not a finite number", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.debugString());
        if (!c.error) {
            EXPECT_EQ(wholeInt16(c.v, "anno"), c.whole);
            EXPECT_EQ(wholeInt32(c.v, "anno"), c.whole);
            EXPECT_EQ(wholeNumber(c.v, "anno"), Value(c.whole));
            continue;
        }
        try {
            wholeInt16(c.v, "anno");
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // 1.5e16 has no fraction but is past 2^53, above which a double can no longer tell every whole
    // number from its neighbour, and wholeNumber refuses it.
    EXPECT_THROW(wholeNumber(Value(1.5e16), "numero"), ValueError);
    EXPECT_EQ(wholeInt32(Value(40000.0), "n"), 40000);
}

TEST(CheckNumberOrNullTest, NullAndFiniteNumbersPass) {
    // Null passes because it means no value, and a text passes when it reads as a number.
    for (const Value& v : {Value(), Value(1), Value(-2.5), Value("3.25")})
        EXPECT_NO_THROW(checkNumberOrNull(v, "prezzo")) << v.debugString();
    // A decimal comma makes a text invalid here, and both infinities fail although they are
    // doubles.
    for (const Value& v :
         {Value(""), Value("1,50"), Value("MARIO"), Value(std::numeric_limits<double>::infinity()),
          Value(-std::numeric_limits<double>::infinity())})
        EXPECT_THROW(checkNumberOrNull(v, "prezzo"), ValueError) << v.debugString();
}

}  // namespace
}  // namespace qor3::values
