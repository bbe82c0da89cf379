#pragma once
// Dates of the data. Stored as ISO-8601 text: "YYYY-MM-DD" for a day,
// "YYYY-MM-DD HH:MM:SS" for a moment, "HH:MM:SS" for a time of day alone.
// Day numbers count whole days with day 0 on 1899-12-30 (the numbering of the original
// engine), so a time of day alone lies on day 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "values/value.h"

namespace qor3::values {

struct Date {
    int year = 1899, month = 12, day = 30;
    friend bool operator==(const Date&, const Date&) = default;
};

struct DateTime {
    Date date;
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

std::int32_t dayNumber(const Date& d);
Date dateFromDayNumber(std::int32_t n);

// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" (also with a 'T' between, and with fractional
// seconds, which are dropped) or "HH:MM:SS". nullopt when the text is none of these.
std::optional<DateTime> parseIso(std::string_view text);
std::string isoDate(const Date& d);          // "2025-03-07"
std::string isoDateTime(const DateTime& t);  // "2025-03-07 09:15:02"
std::string isoTime(const DateTime& t);      // "09:15:02"

// Conversions of a field value holding a date or time. Fail with ValueError on Null and
// on a value that is not a date (a number is taken as a day number with a day fraction).
DateTime toDateTime(const Value& v, std::string_view what = "date");
std::int32_t toDayNumber(const Value& v, std::string_view what = "date");  // the date part
std::int32_t secondsOfDay(const Value& v, std::string_view what = "time");
// The date part of a date value, as the text of a day ("2025-03-10 14:05:09" -> "2025-03-10").
Value datePart(const Value& v, std::string_view what = "date");

// The texts of a day, with or without a time of day, as a half-open range that an index on
// the ISO text serves: first <= text < next ("2026-12-18" <= "2026-12-18 00:00:00" <
// "2026-12-19"). Compare with "field >= ? and field < ?".
struct DayTextRange {
    Value first, next;
};
DayTextRange dayTextRange(std::int32_t day);

}  // namespace qor3::values
