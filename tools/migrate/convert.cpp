/*
 * Turns one field of the old file into the cell its new column should hold, or into a refusal that
 * says why it cannot. convertField chooses by the column's affinity and falls back on naturalCell
 * where the column sets no type of its own. The helpers parse texts strictly and write numbers
 * without losing digits, so a value that does not fit is refused, not rounded or cut. The
 * functions keep no state between calls.
 */
#include "convert.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "old_dates.h"

namespace qor3::migrate {

namespace {

bool contains(const std::string& upper, const char* part) {
    return upper.find(part) != std::string::npos;
}

std::string_view trimmedBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Takes the text only if the whole of it is one number: " +12 " gives 12, while "12a", "1.0",
// blanks alone and a number beyond 64 bits give nullopt.
std::optional<std::int64_t> wholeFromText(std::string_view s) {
    s = trimmedBlanks(s);
    // from_chars takes a minus sign but not a plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Same rule as wholeFromText, with a point as the decimal sign whatever the locale: "1.5" is read,
// "1,5" is not.
std::optional<double> realFromText(std::string_view s) {
    s = trimmedBlanks(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also accepts "inf" and "nan", so the result has to be tested for being finite.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A real that is whole and fits a 64-bit integer.
std::optional<std::int64_t> wholeFromReal(double v) {
    // The bounds are -2^63, which fits, and 2^63, which does not, hence < on one side and >= on
    // the other. Casting a double outside them would be undefined.
    if (!std::isfinite(v) || std::trunc(v) != v || v < -9223372036854775808.0 ||
        v >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

// Currency is held as a count of ten-thousandths, so integer arithmetic gives the exact decimal:
// -12500 becomes "-1.25".
std::string currencyText(std::int64_t tenThousandths) {
    const bool negative = tenThousandths < 0;
    // Negating as unsigned also works for the smallest 64-bit value, whose positive counterpart
    // does not fit a signed one.
    const std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                     : static_cast<std::uint64_t>(tenThousandths);
    // The sign is written apart because the whole part may be 0: -5000 must give "-0.5".
    std::string s = fmt::format("{}{}", negative ? "-" : "", a / 10000);
    if (a % 10000 != 0) {
        // Padding to four digits keeps the zeros after the point: 10500 leaves 500, written "0500"
        // and trimmed to "1.05". The trimming stops because the remainder is not 0 here.
        std::string frac = fmt::format("{:04}", a % 10000);
        while (frac.back() == '0') frac.pop_back();
        s += "." + frac;
    }
    return s;
}

// Plain decimal: whole numbers without a point or an exponent, others in the shortest form
// that reads back as the same value of the old type.
template <typename T>
std::string realText(T v) {
    // Going through an integer keeps a long number such as 8001234567890 free of an exponent.
    if (auto w = wholeFromReal(static_cast<double>(v))) return std::to_string(*w);
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : fmt::format("{}", v);
}

double realOf(const Field& f) {
    switch (f.kind) {
        case Field::Kind::Currency:
            return static_cast<double>(f.integer) / 10000.0;
        case Field::Kind::Integer:
        case Field::Kind::Boolean:
            return static_cast<double>(f.integer);
        // Singles and doubles end here, with their value already in real.
        default:
            return f.real;
    }
}

std::string numberText(const Field& f) {
    switch (f.kind) {
        case Field::Kind::Integer:
        case Field::Kind::Boolean:
            return std::to_string(f.integer);
        case Field::Kind::Currency:
            return currencyText(f.integer);
        case Field::Kind::Single:
            // Narrowed back to float so that the shortest form is the single's own: 0.1 held as a
            // single gives "0.1", not the longer digits of its double.
            return realText(static_cast<float>(f.real));
        default:
            return realText(f.real);
    }
}

// Boolean is left out, so callers that accept yes/no test for it themselves.
bool isNumber(const Field& f) {
    return f.kind == Field::Kind::Integer || f.kind == Field::Kind::Currency ||
           f.kind == Field::Kind::Single || f.kind == Field::Kind::Double;
}

Converted dateCell(const Field& f, const OldColumn& from) {
    if (auto iso = isoFromOldDate(f.real, from.timeFormat)) return Cell::text(*iso);
    return Refusal{"a date outside 0100-01-01 to 9999-12-31"};
}

const char* affinityName(Affinity a) {
    switch (a) {
        case Affinity::Integer:
            return "whole numbers";
        case Affinity::Real:
            return "numbers";
        case Affinity::Text:
            return "texts";
        default:
            return "any value";
    }
}

}  // namespace

// The order of the tests decides when a name matches several: "FLOATING POINT" contains INT and is
// Integer. An empty type gives Blob, and a name that matches nothing, such as "DATE", gives
// Numeric.
Affinity affinityOf(const std::string& declared) {
    std::string t;
    for (char c : declared) t += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (contains(t, "INT")) return Affinity::Integer;
    if (contains(t, "CHAR") || contains(t, "CLOB") || contains(t, "TEXT")) return Affinity::Text;
    if (contains(t, "BLOB") || t.empty()) return Affinity::Blob;
    if (contains(t, "REAL") || contains(t, "FLOA") || contains(t, "DOUB")) return Affinity::Real;
    return Affinity::Numeric;
}

Converted naturalCell(const Field& f, const OldColumn& from) {
    switch (f.kind) {
        case Field::Kind::Null:
            return Cell::null();
        case Field::Kind::Boolean:
        case Field::Kind::Integer:
            return Cell::whole(f.integer);
        case Field::Kind::Currency:
        case Field::Kind::Single:
        case Field::Kind::Double:
            return Cell::number(realOf(f));
        case Field::Kind::Date:
            return dateCell(f, from);
        case Field::Kind::Text:
            return Cell::text(f.bytes);
        case Field::Kind::Blob:
            return Cell::blob(f.bytes);
    }
    return Refusal{"a value of an unknown kind"};
}

Converted convertField(const Field& f, const OldColumn& from, Affinity to) {
    // Null passes for every affinity; whether the column may hold it is tested by the caller.
    if (f.kind == Field::Kind::Null) return Cell::null();
    const std::string takes = fmt::format("; the column takes {}", affinityName(to));
    switch (to) {
        case Affinity::Blob:
            return naturalCell(f, from);
        case Affinity::Numeric:
            // SQLite keeps a text here only when it does not spell a number: do the same.
            if (f.kind == Field::Kind::Text) {
                // Whole numbers are tried first, so "12" becomes an integer and "1.5" a real;
                // "abc" stays a text.
                if (auto w = wholeFromText(f.bytes)) return Cell::whole(*w);
                if (auto r = realFromText(f.bytes)) return Cell::number(*r);
            }
            return naturalCell(f, from);
        case Affinity::Text:
            if (f.kind == Field::Kind::Text) return Cell::text(f.bytes);
            if (f.kind == Field::Kind::Date) return dateCell(f, from);
            if (f.kind == Field::Kind::Blob) return Refusal{"binary data" + takes};
            return Cell::text(numberText(f));
        case Affinity::Integer:
            if (f.kind == Field::Kind::Integer || f.kind == Field::Kind::Boolean)
                return Cell::whole(f.integer);
            if (f.kind == Field::Kind::Currency) {
                // 30000 is 3 and passes; 25000 is 2.5 and is refused, not rounded.
                if (f.integer % 10000 == 0) return Cell::whole(f.integer / 10000);
                return Refusal{"not a whole number" + takes};
            }
            // Integer and Currency have returned above, which leaves Single and Double, both held
            // in real.
            if (isNumber(f)) {
                if (auto w = wholeFromReal(f.real)) return Cell::whole(*w);
                return Refusal{"not a whole number" + takes};
            }
            if (f.kind == Field::Kind::Text) {
                if (auto w = wholeFromText(f.bytes)) return Cell::whole(*w);
                return Refusal{"a text that is not a whole number" + takes};
            }
            return Refusal{std::string(f.kind == Field::Kind::Date ? "a date" : "binary data") +
                           takes};
        case Affinity::Real:
            // Yes/no becomes 1.0 or 0.0 here.
            if (isNumber(f) || f.kind == Field::Kind::Boolean) return Cell::number(realOf(f));
            if (f.kind == Field::Kind::Text) {
                if (auto r = realFromText(f.bytes)) return Cell::number(*r);
                return Refusal{"a text that is not a number" + takes};
            }
            return Refusal{std::string(f.kind == Field::Kind::Date ? "a date" : "binary data") +
                           takes};
    }
    return Refusal{"a column of an unknown type"};
}

std::string describe(const Field& f) {
    switch (f.kind) {
        case Field::Kind::Null:
            return "Null";
        case Field::Kind::Boolean:
            return f.integer ? "Yes" : "No";
        case Field::Kind::Integer:
        case Field::Kind::Currency:
        case Field::Kind::Single:
        case Field::Kind::Double:
            return numberText(f);
        case Field::Kind::Date:
            // No column is at hand, so the time format is passed as false. A date that cannot be
            // written as ISO text is shown by its raw number, which lets the report name the very
            // values dateCell refuses.
            if (auto iso = isoFromOldDate(f.real, false)) return *iso;
            return fmt::format("date value {}", f.real);
        case Field::Kind::Text:
            return quoteText(f.bytes);
        case Field::Kind::Blob:
            return fmt::format("<binary, {} bytes>", f.bytes.size());
    }
    return "?";
}

}  // namespace qor3::migrate
