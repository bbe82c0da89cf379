/*
 * Checks the conversions between calendar dates, day numbers counted from 1899-12-30, ISO texts
 * and Values. Day numbers are tested first because the Value conversions build on the same count:
 * the whole part of a number is the day and the fraction is the time of day. Texts go through a
 * strict parser that returns an empty optional on refusal, while the conversions from a Value
 * throw a ValueError that names the field. The last test covers the pair of texts that bounds one
 * day in a text comparison.
 */
#include "values/dates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor3::values {
namespace {

TEST(DayNumberTest, KnownDays) {
    struct Case {
        Date d;
        std::int32_t n;
    };
    // Day 0 is 1899-12-30 and earlier dates are negative. 1900 was not a leap year: 1900-01-01 is
    // 2, February starts at 33 and March at 33 + 28 = 61. The last row holds the first day of year
    // 1 and the last day of year 9999.
    const std::vector<Case> cases = {
        {{1899, 12, 30}, 0},     {{1899, 12, 31}, 1},    {{1899, 12, 29}, -1},
        {{1900, 1, 1}, 2},       {{1900, 3, 1}, 61},     {{1970, 1, 1}, 25569},
        {{2000, 2, 29}, 36585},  {{2025, 3, 10}, 45726}, {{2025, 3, 7}, 45723},
        {{2024, 12, 31}, 45657}, {{1, 1, 1}, -693593},   {{9999, 12, 31}, 2958465},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(isoDate(c.d));
        EXPECT_EQ(dayNumber(c.d), c.n);
        EXPECT_EQ(dateFromDayNumber(c.n), c.d);
    }
}

TEST(DayNumberTest, ConsecutiveDaysAcrossMonthsAndLeapYears) {
    // Walking day by day, each date is the calendar successor of the one before.
    Date prev = dateFromDayNumber(dayNumber({1999, 12, 1}));
    // The walk passes 2000, a leap year because it divides by 400, and 2100, which is not one.
    for (std::int32_t n = dayNumber({1999, 12, 1}) + 1; n <= dayNumber({2101, 1, 1}); ++n) {
        Date d = dateFromDayNumber(n);
        // ASSERT ends the test at the first wrong day; otherwise one mistake could repeat for
        // thousands of days.
        ASSERT_EQ(dayNumber(d), n);
        bool nextDay = d.year == prev.year && d.month == prev.month && d.day == prev.day + 1;
        bool nextMonth = d.year == prev.year && d.month == prev.month + 1 && d.day == 1;
        bool nextYear = d.year == prev.year + 1 && d.month == 1 && d.day == 1 && prev.month == 12 &&
                        prev.day == 31;
        ASSERT_TRUE(nextDay || nextMonth || nextYear) << isoDate(prev) << " -> " << isoDate(d);
        if (nextMonth) {
            bool leap = (prev.year % 4 == 0 && prev.year % 100 != 0) || prev.year % 400 == 0;
            // February is the month whose length changes, so its last day is checked: 29 in 2000,
            // 28 in 2100.
            if (prev.month == 2) {
                ASSERT_EQ(prev.day, leap ? 29 : 28) << prev.year;
            }
        }
        prev = d;
    }
}

TEST(ParseIsoTest, AcceptedForms) {
    struct Case {
        const char* text;
        DateTime expected;
    };
    // A time without a date lands on day 0, 1899-12-30. Fractions of a second are dropped, not
    // rounded, so 23:59:59.5 stays on 23:59:59 and cannot spill into the next day.
    const std::vector<Case> cases = {
        {"2025-03-10", {{2025, 3, 10}, 0, 0, 0}},
        {"2025-03-10 14:05:09", {{2025, 3, 10}, 14, 5, 9}},
        {"2025-03-10T14:05:09", {{2025, 3, 10}, 14, 5, 9}},
        {"2025-03-10 14:05:09.750", {{2025, 3, 10}, 14, 5, 9}},
        {"14:05:09", {{1899, 12, 30}, 14, 5, 9}},
        {"23:59:59.5", {{1899, 12, 30}, 23, 59, 59}},
        {"2024-02-29 00:00:00", {{2024, 2, 29}, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = parseIso(c.text);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(*t, c.expected);
    }
}

TEST(ParseIsoTest, RefusedTexts) {
    // Fields need their full width and a valid range, and the day must exist in its month:
    // 2025-02-29 fails while 2024-02-29 is accepted above. A time needs its seconds, a decimal
    // point needs a digit after it, and blanks or a zone letter around the text are refused.
    for (const char* text : {"",
                             "2025-3-10",
                             "2025-13-01",
                             "2025-00-10",
                             "2025-02-29",
                             "2023-04-31",
                             "2025-03-00",
                             "2025-03-10 24:00:00",
                             "2025-03-10 12:60:00",
                             "2025-03-10 12:00:60",
                             "2025-03-10 12:00",
                             "2025-03-10x",
                             "2025-03-10 12:00:00 ",
                             " 2025-03-10",
                             "10/03/2025",
                             "14:05",
                             "14:05:09.",
                             "0000-01-01",
                             "abc",
                             "2025-03-10 12:00:00Z"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseIso(text).has_value());
    }
}

TEST(IsoTextTest, Renderings) {
    DateTime t{{2025, 3, 7}, 9, 15, 2};
    EXPECT_EQ(isoDate(t.date), "2025-03-07");
    EXPECT_EQ(isoDateTime(t), "2025-03-07 09:15:02");
    EXPECT_EQ(isoTime(t), "09:15:02");
    EXPECT_EQ(parseIso(isoDateTime(t)), t);
}

TEST(ToDateTimeTest, TextsAndNumbers) {
    struct Case {
        Value v;
        DateTime expected;
    };
    // The fraction is a share of 86400 seconds, so 0.25 is 06:00. For a negative number it still
    // counts forward from midnight: -1.25 is day -1, 1899-12-29, at 06:00, not 18:00 of the day
    // before. In the last row the rounding to whole seconds has to carry into the date.
    const std::vector<Case> cases = {
        {Value("2025-03-10 14:05:09"), {{2025, 3, 10}, 14, 5, 9}},
        {Value(45726), {{2025, 3, 10}, 0, 0, 0}},
        {Value(45726.5), {{2025, 3, 10}, 12, 0, 0}},
        {Value(45726.25), {{2025, 3, 10}, 6, 0, 0}},
        {Value(0.75), {{1899, 12, 30}, 18, 0, 0}},
        {Value(-1.25), {{1899, 12, 29}, 6, 0, 0}},
        {Value(45726.999999999), {{2025, 3, 11}, 0, 0, 0}},  // rounds to the next midnight
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.debugString());
        EXPECT_EQ(toDateTime(c.v), c.expected);
    }
}

TEST(ToDateTimeTest, FailuresNameTheValue) {
    // The numbers 1e12 and -1e12 lie far outside the years 1 to 9999 and must fail rather than
    // wrap round to some date.
    const std::vector<Value> bad = {Value::null(), Value("abc"), Value("2025-02-30"), Value(1e12),
                                    Value(-1e12)};
    for (const auto& v : bad) {
        SCOPED_TRACE(v.debugString());
        try {
            (void)toDateTime(v, "datarig");
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            // The field name passed in has to appear in the message, so that a bad column can be
            // found from the error alone.
            EXPECT_NE(std::string(e.what()).find("datarig"), std::string::npos) << e.what();
        }
    }
    try {
        (void)toDayNumber(Value::null(), "datarig");
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("Null"), std::string::npos) << e.what();
    }
}

TEST(ToDateTimeTest, DayNumberSecondsAndDatePart) {
    struct Case {
        Value v;
        std::int32_t day;
        std::int32_t seconds;
        const char* date;
    };
    // 14:05:09 is 14 * 3600 + 5 * 60 + 9 = 50709 seconds. A text with only a time gives day 0, and
    // datePart returns an ISO text even when the input was a number.
    const std::vector<Case> cases = {
        {Value("2025-03-10 14:05:09"), 45726, 50709, "2025-03-10"},
        {Value("2025-03-10"), 45726, 0, "2025-03-10"},
        {Value("14:05:09"), 0, 50709, "1899-12-30"},
        {Value(45726.5), 45726, 43200, "2025-03-10"},
        {Value(std::int64_t{1}), 1, 0, "1899-12-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.debugString());
        EXPECT_EQ(toDayNumber(c.v), c.day);
        EXPECT_EQ(secondsOfDay(c.v), c.seconds);
        EXPECT_EQ(datePart(c.v), Value(c.date));
    }
    EXPECT_THROW((void)secondsOfDay(Value::null()), ValueError);
    EXPECT_THROW((void)datePart(Value::null()), ValueError);
}

// A day's texts, with or without a time of day, lie in its half-open range; the next day's
// do not.
TEST(DayTextRangeTest, HoldsTheDayWithOrWithoutATime) {
    // The last day of a year is used so that the upper bound has to change day, month and year.
    const DayTextRange r = dayTextRange(dayNumber({2026, 12, 31}));
    EXPECT_EQ(r.first, Value("2026-12-31"));
    EXPECT_EQ(r.next, Value("2027-01-01"));
    // The lower bound is the bare date. A text with a time starts with the same ten characters and
    // is longer, so it sorts after the bound, whether a blank or a T follows the date.
    for (const char* inside :
         {"2026-12-31", "2026-12-31 00:00:00", "2026-12-31 23:59:59", "2026-12-31T08:00:00"})
        EXPECT_TRUE(!lessThan(Value(inside), r.first) && lessThan(Value(inside), r.next)) << inside;
    // The upper bound itself is outside, so neighbouring days share no text.
    for (const char* outside : {"2026-12-30 23:59:59", "2027-01-01", "2027-01-01 00:00:00"})
        EXPECT_FALSE(!lessThan(Value(outside), r.first) && lessThan(Value(outside), r.next))
            << outside;
}

}  // namespace
}  // namespace qor3::values
