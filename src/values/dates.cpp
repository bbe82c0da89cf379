/*
 * Converts dates between stored ISO text, day numbers and calendar fields. Field values enter
 * through toDateTime, which hands text to parseIso and splits a number into a day and seconds;
 * toDayNumber, secondsOfDay and datePart build on it and so fail on the same values. The calendar
 * arithmetic sits in daysFromCivil and its inverse civilFromDays, which count from 1970-01-01, so
 * kEpochShift is added or taken off wherever a day number meets them.
 */
#include "values/dates.h"

#include <fmt/format.h>

#include <cmath>

namespace qor3::values {

namespace {

// Days between 1970-01-01 and 1899-12-30, day 0 of the numbering.
constexpr std::int64_t kEpochShift = 25569;
// 0001-01-01 and 9999-12-31, the dates that can be written with four-digit years.
constexpr std::int64_t kFirstDay = -693593;
constexpr std::int64_t kLastDay = 2958465;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the end of a year that starts in March. 1970-01-01 thus has y 1969, era 4, yoe 369, doy
    // 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Date civilFromDays(std::int64_t z) {
    z += 719468;
    // Division truncates toward zero, so a negative count is moved down first to get the era that
    // contains it; doe then stays within 0..146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The leap days are taken out before dividing by 365. On the last day of an era, doe 146096,
    // this gives 145999 / 365 = 399; without the final term it would give year 400, outside the
    // era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return Date{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` digits at `pos`; advances pos. -1 when they are not all digits.
int readDigits(std::string_view s, std::size_t& pos, std::size_t n) {
    if (pos + n > s.size()) return -1;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    pos += n;
    return v;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// "HH:MM:SS" with optional fractional seconds, to the end of the text.
bool readTime(std::string_view s, std::size_t pos, DateTime& t) {
    t.hour = readDigits(s, pos, 2);
    if (t.hour < 0 || !expect(s, pos, ':')) return false;
    t.minute = readDigits(s, pos, 2);
    if (t.minute < 0 || !expect(s, pos, ':')) return false;
    t.second = readDigits(s, pos, 2);
    if (t.second < 0) return false;
    if (expect(s, pos, '.')) {
        std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == start) return false;
    }
    // The ranges are checked only here, so 24:00:00 and a second of 60 are refused, as is text
    // left over after the time. On failure t may be partly filled; parseIso then discards it.
    return pos == s.size() && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

}  // namespace

std::int32_t dayNumber(const Date& d) {
    return static_cast<std::int32_t>(
        daysFromCivil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) +
        kEpochShift);
}

Date dateFromDayNumber(std::int32_t n) { return civilFromDays(n - kEpochShift); }

std::optional<DateTime> parseIso(std::string_view text) {
    DateTime t;
    std::size_t pos = 0;
    // A colon in third place marks a time of day alone. The date keeps its default, 1899-12-30,
    // which is day 0.
    if (text.size() >= 3 && text[2] == ':') {
        if (!readTime(text, 0, t)) return std::nullopt;
        return t;
    }
    t.date.year = readDigits(text, pos, 4);
    if (t.date.year < 1 || !expect(text, pos, '-')) return std::nullopt;
    t.date.month = readDigits(text, pos, 2);
    // The month must be known to be 1..12 before daysInMonth uses it as an index into its table.
    if (t.date.month < 1 || t.date.month > 12 || !expect(text, pos, '-')) return std::nullopt;
    t.date.day = readDigits(text, pos, 2);
    if (t.date.day < 1 || t.date.day > daysInMonth(t.date.year, t.date.month)) return std::nullopt;
    if (pos == text.size()) return t;
    if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
    if (!readTime(text, pos + 1, t)) return std::nullopt;
    return t;
}

// Padding to fixed widths makes the order of the texts the order of the dates for four-digit
// years, which dayTextRange relies on.
std::string isoDate(const Date& d) {
    return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string isoDateTime(const DateTime& t) { return isoDate(t.date) + " " + isoTime(t); }

std::string isoTime(const DateTime& t) {
    return fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
}

DateTime toDateTime(const Value& v, std::string_view what) {
    switch (v.kind()) {
        case Value::Kind::Null:
            throw ValueError(fmt::format("{} is Null", what));
        case Value::Kind::Text:
            if (auto t = parseIso(v.text())) return *t;
            throw ValueError(fmt::format("{} {} is not a date", what, v.debugString()));
        case Value::Kind::Integer:
        case Value::Kind::Real:
            break;
    }
    // A number is a day number with the time of day as its fraction; before day 0 the
    // fraction still counts forward from the start of the day (-1.25 is 1899-12-29 06:00).
    double x = v.toDouble(what);
    // This test comes before the cast below, since converting a NaN or a double too large for the
    // integer type is undefined.
    if (!std::isfinite(x) || x < static_cast<double>(kFirstDay) ||
        x >= static_cast<double>(kLastDay + 1))
        throw ValueError(fmt::format("{} {} is not a date", what, v.debugString()));
    // Truncation goes toward zero, so -0.25 and 0.25 both mean 06:00 on day 0.
    double whole = std::trunc(x);
    auto day = static_cast<std::int64_t>(whole);
    auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(x - whole) * 86400.0));
    if (seconds >= 86400) {  // a fraction that rounds up to the next midnight
        seconds -= 86400;
        ++day;
    }
    // The carry can pass the last day: 2958465.999999 rounds to 86400 seconds and becomes day
    // 2958466, which fails here.
    if (day < kFirstDay || day > kLastDay)
        throw ValueError(fmt::format("{} {} is not a date", what, v.debugString()));
    DateTime t;
    t.date = civilFromDays(day - kEpochShift);
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    return t;
}

std::int32_t toDayNumber(const Value& v, std::string_view what) {
    return dayNumber(toDateTime(v, what).date);
}

std::int32_t secondsOfDay(const Value& v, std::string_view what) {
    DateTime t = toDateTime(v, what);
    return t.hour * 3600 + t.minute * 60 + t.second;
}

// The result is text even for a numeric value: 45726.5 gives "2025-03-10".
Value datePart(const Value& v, std::string_view what) {
    return Value(isoDate(toDateTime(v, what).date));
}

DayTextRange dayTextRange(std::int32_t day) {
    return DayTextRange{Value(isoDate(dateFromDayNumber(day))),
                        Value(isoDate(dateFromDayNumber(day + 1)))};
}

}  // namespace qor3::values
