/*
 * Converts, rounds and formats numbers under two regimes. The integer conversions round the binary
 * value in wholeHalfEven and then check the range. Decimal rounding goes through roundDecimal,
 * which works on the digits a double is written with; roundHalfEven, Fixed4::fromDouble and
 * formatPattern share it and differ in how they treat halves and in what they build from the
 * digits. Text comes back to a double through parseDecimal, after its callers have reduced it to a
 * plain number. Failures are thrown as ValueError.
 */
#include "values/numeric.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qor3::values {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whole-number rounding, halves to the even neighbour. Exact on the binary value, which
// for a half (x.5 is always representable) is also the decimal value.
double wholeHalfEven(double x) {
    // Flooring keeps d at 0 or above for negative numbers too: -2.5 gives fl -3 and d 0.5, and as
    // -3 is odd the result is -2.
    double fl = std::floor(x);
    double d = x - fl;
    if (d > 0.5) return fl + 1;
    if (d < 0.5) return fl;
    return std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
}

// The range is tested after rounding, so in 16 bits 32767.4 passes as 32767 while 32767.5 rounds
// to 32768 and fails. An infinity stays infinite through the rounding and is refused by the same
// test; NaN needs its own test because comparisons with it are false.
template <class Int>
Int checkedInt(double x, std::string_view what, int bits) {
    if (std::isnan(x)) throw ValueError(fmt::format("{} is not a number", what));
    double r = wholeHalfEven(x);
    if (!std::isfinite(r) || r < static_cast<double>(std::numeric_limits<Int>::min()) ||
        r > static_cast<double>(std::numeric_limits<Int>::max()))
        throw ValueError(fmt::format("{} {} overflows {} bits", what, x, bits));
    return static_cast<Int>(r);
}

template <class Int>
Int checkedInt(const Value& v, std::string_view what, int bits) {
    if (v.isNull()) throw ValueError(fmt::format("{} is Null", what));
    if (v.kind() == Value::Kind::Integer) {
        std::int64_t i = v.integer();
        if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max())
            throw ValueError(fmt::format("{} {} overflows {} bits", what, i, bits));
        return static_cast<Int>(i);
    }
    return checkedInt<Int>(v.toDouble(what), what, bits);
}

// The rule for an exact half: roundHalfEven and Fixed4::fromDouble use ToEven, formatPattern uses
// AwayFromZero.
enum class Halves { ToEven, AwayFromZero };

// A decimal number as digit strings: intDigits has no leading zeros except a lone "0",
// fracDigits has exactly the requested number of digits.
struct Decimal {
    bool negative = false;
    std::string intDigits;
    std::string fracDigits;
};

// x rounded to `decimals` places on the decimal value the double spells: the shortest
// digits that read back to x are rounded as written, so 1.125 is a half although its
// binary value lies just below it.
Decimal roundDecimal(double x, int decimals, Halves halves) {
    if (!std::isfinite(x)) throw ValueError(fmt::format("{} is not a finite number", x));
    if (decimals < 0) throw ValueError(fmt::format("cannot round to {} decimals", decimals));
    // Fixed notation without a precision writes the shortest digits that read back to x, never an
    // exponent. The largest double needs 309 integer digits, which the buffer holds.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (ec != std::errc()) throw ValueError(fmt::format("{} cannot be written out", x));
    std::string_view text(buf, static_cast<std::size_t>(end - buf));

    Decimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    auto point = text.find('.');
    d.intDigits = std::string(text.substr(0, point));
    std::string frac = point == std::string_view::npos ? "" : std::string(text.substr(point + 1));
    const auto keep = static_cast<std::size_t>(decimals);

    if (frac.size() <= keep) {
        frac.append(keep - frac.size(), '0');
        d.fracDigits = frac;
    } else {
        // Only the dropped digits and the last kept one decide. For 2.675 to 2 places the kept
        // digits are "267", next is '5' with nothing after it, and 7 is odd, so halves to even
        // give 2.68; 2.665 keeps the even 6 and gives 2.66.
        char next = frac[keep];
        bool restNonZero = frac.find_first_not_of('0', keep + 1) != std::string::npos;
        std::string digits = d.intDigits + frac.substr(0, keep);
        bool up = false;
        if (halves == Halves::AwayFromZero) {
            up = next >= '5';
        } else if (next > '5' || (next == '5' && restNonZero)) {
            up = true;
        } else if (next == '5') {
            up = (digits.back() - '0') % 2 == 1;
        }
        if (up) {
            // The carry runs left over the nines and may add a digit: 9.995 to 2 places turns
            // "999" into "1000". The split below counts from the end, so the extra digit falls to
            // the integer part, giving "10" and "00".
            std::size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0)
                digits.insert(digits.begin(), '1');
            else
                ++digits[i - 1];
        }
        d.intDigits = digits.substr(0, digits.size() - keep);
        d.fracDigits = digits.substr(digits.size() - keep);
    }
    auto firstNonZero = d.intDigits.find_first_not_of('0');
    d.intDigits = firstNonZero == std::string::npos ? "0" : d.intDigits.substr(firstNonZero);
    if (d.intDigits == "0" && d.fracDigits.find_first_not_of('0') == std::string::npos)
        d.negative = false;  // a result that rounds to zero has no sign
    return d;
}

// The whole text must be used up, or the call fails. from_chars takes neither a leading '+' nor
// blanks, so leadingNumber and numberFromPatternText strip or refuse these first.
double parseDecimal(std::string_view text) {
    double out = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size())
        throw ValueError(fmt::format("\"{}\" is not a number", text));
    return out == 0 ? 0.0 : out;  // no negative zero
}

double toDouble(const Decimal& d) {
    std::string text = d.negative ? "-" : "";
    text += d.intDigits;
    if (!d.fracDigits.empty()) text += "." + d.fracDigits;
    return parseDecimal(text);
}

struct Pattern {
    std::size_t minInt = 0;   // '0's before the point
    bool grouped = false;     // a ',' before the point
    std::size_t minFrac = 0;  // '0's after the point
    std::size_t maxFrac = 0;  // '0's and '#'s after the point
};

// A '#' before the point is accepted but changes nothing, and minFrac reaches to the last '0'
// after the point. "#,##0.0#" gives minInt 1, grouped, minFrac 1 and maxFrac 2. A second point, or
// a comma after the point, fails.
Pattern parsePattern(std::string_view pattern) {
    Pattern p;
    bool afterPoint = false;
    for (char c : pattern) {
        if (c == '.' && !afterPoint) {
            afterPoint = true;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++p.maxFrac;
                if (c == '0') p.minFrac = p.maxFrac;
            } else if (c == '0') {
                ++p.minInt;
            }
        } else if (c == ',' && !afterPoint) {
            p.grouped = true;
        } else {
            throw ValueError(fmt::format("unknown number pattern \"{}\"", pattern));
        }
    }
    if (pattern.empty()) throw ValueError("empty number pattern");
    return p;
}

}  // namespace

std::int16_t toInt16(double x, std::string_view what) {
    return checkedInt<std::int16_t>(x, what, 16);
}
std::int32_t toInt32(double x, std::string_view what) {
    return checkedInt<std::int32_t>(x, what, 32);
}
std::int16_t toInt16(const Value& v, std::string_view what) {
    return checkedInt<std::int16_t>(v, what, 16);
}
std::int32_t toInt32(const Value& v, std::string_view what) {
    return checkedInt<std::int32_t>(v, what, 32);
}

namespace {

// The number of v when it is whole; fails on Null, a non-number and a fraction.
double wholeOf(const Value& v, std::string_view what) {
    if (v.isNull()) throw ValueError(fmt::format("{} is Null", what));
    if (v.kind() == Value::Kind::Integer) return static_cast<double>(v.integer());
    const double x = v.toDouble(what);
    // NaN differs from itself and so fails here. An infinity equals its own truncation and passes;
    // the range checks of the callers refuse it.
    if (x != std::trunc(x))
        throw ValueError(fmt::format("{} {} is not a whole number", what, v.debugString()));
    return x;
}

}  // namespace

std::int16_t wholeInt16(const Value& v, std::string_view what) {
    if (v.kind() == Value::Kind::Integer) return toInt16(v, what);
    return toInt16(wholeOf(v, what), what);
}

std::int32_t wholeInt32(const Value& v, std::string_view what) {
    if (v.kind() == Value::Kind::Integer) return toInt32(v, what);
    return toInt32(wholeOf(v, what), what);
}

// A real or a text that is whole becomes an integer value, so 2026.0 gives 2026. Both ends of the
// range, plus and minus 2^53, are accepted.
Value wholeNumber(const Value& v, std::string_view what) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (v.kind() == Value::Kind::Integer) {
        if (v.integer() > (std::int64_t{1} << 53) || v.integer() < -(std::int64_t{1} << 53))
            throw ValueError(fmt::format("{} {} is beyond the exact range", what, v.integer()));
        return v;
    }
    const double x = wholeOf(v, what);
    if (x > kExact || x < -kExact)
        throw ValueError(fmt::format("{} {} is beyond the exact range", what, v.debugString()));
    return Value(static_cast<std::int64_t>(x));
}

void checkNumberOrNull(const Value& v, std::string_view what) {
    if (!v.isNull()) v.toDouble(what);
}

double roundHalfEven(double x, int decimals) {
    // NaN and infinities are handed back unchanged, where roundDecimal would throw.
    if (!std::isfinite(x)) return x;
    return toDouble(roundDecimal(x, decimals, Halves::ToEven));
}

Fixed4 Fixed4::fromDouble(double x) {
    Decimal d = roundDecimal(x, 4, Halves::ToEven);
    // Joining the integer digits to exactly four decimals multiplies by 10000 without binary
    // error: 12.34565 rounds to "12" and "3456" and is read as 123456. from_chars reports a number
    // too long for 64 bits.
    std::string digits = d.intDigits + d.fracDigits;
    std::int64_t scaled = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), scaled);
    if (ec != std::errc() || end != digits.data() + digits.size())
        throw ValueError(fmt::format("{} overflows the currency range", x));
    return fromScaled(d.negative ? -scaled : scaled);
}

Fixed4 Fixed4::fromValue(const Value& v, std::string_view what) {
    if (v.isNull()) throw ValueError(fmt::format("{} is Null", what));
    if (v.kind() == Value::Kind::Integer) {
        std::int64_t scaled = 0;
        // The largest whole number that fits is 922337203685477; one more overflows once scaled.
        if (__builtin_mul_overflow(v.integer(), std::int64_t{10000}, &scaled))
            throw ValueError(fmt::format("{} {} overflows the currency range", what, v.integer()));
        return fromScaled(scaled);
    }
    double x = v.toDouble(what);
    try {
        return fromDouble(x);
    } catch (const ValueError& e) {
        // fromDouble does not know the field, so its error is thrown again with the name in front.
        throw ValueError(fmt::format("{}: {}", what, e.what()));
    }
}

Fixed4 Fixed4::roundHalfEven(int decimals) const {
    if (decimals < 0 || decimals > 4)
        throw ValueError(fmt::format("cannot round a currency value to {} decimals", decimals));
    std::int64_t factor = 1;
    for (int i = decimals; i < 4; ++i) factor *= 10;
    // Worked on the scaled integer: 1.2350 to 2 decimals has factor 100, q 123 and r 50, a half
    // with q odd, so q becomes 124 and the result is 1.2400. 1.2450 has the even q 124 and gives
    // 1.2400 too. With 4 decimals the factor is 1 and nothing changes.
    std::int64_t q = scaled_ / factor, r = scaled_ % factor;  // r has the sign of scaled_
    std::int64_t twice = 2 * (r < 0 ? -r : r);
    if (twice > factor || (twice == factor && q % 2 != 0)) q += scaled_ < 0 ? -1 : 1;
    return fromScaled(q * factor);
}

std::string formatPattern(double x, std::string_view pattern) {
    Pattern p = parsePattern(pattern);
    Decimal d = roundDecimal(x, static_cast<int>(p.maxFrac), Halves::AwayFromZero);

    // A lone zero is dropped so that the pattern decides whether it shows: 0.5 is "0.50" under
    // "0.00" but ".50" under "#.00".
    std::string intPart = d.intDigits == "0" ? "" : d.intDigits;
    if (intPart.size() < p.minInt) intPart.insert(0, p.minInt - intPart.size(), '0');
    if (p.grouped) {
        // Commas go in from the right, so the positions still to come do not shift: "1234567"
        // becomes "1234,567", then "1,234,567". Zeros added for minInt are grouped as well.
        for (std::size_t i = intPart.size(); i > 3; i -= 3) intPart.insert(i - 3, ",");
    }
    std::string frac = d.fracDigits;
    while (frac.size() > p.minFrac && frac.back() == '0') frac.pop_back();

    std::string out = d.negative ? "-" : "";
    out += intPart;
    if (!frac.empty()) out += "." + frac;
    if (intPart.empty() && frac.empty()) out = "0";  // nothing left to show: zero
    return out;
}

double numberFromPatternText(std::string_view text) {
    auto fail = [&] { return ValueError(fmt::format("\"{}\" is not a number", text)); };
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    std::string plain;
    std::size_t i = 0, digits = 0;
    if (i < s.size() && s[i] == '-') plain += s[i++];
    for (; i < s.size() && (isDigit(s[i]) || s[i] == ','); ++i) {
        if (s[i] == ',') {
            if (digits == 0) throw fail();  // a group separator needs digits before it
            continue;
        }
        plain += s[i];
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        plain += s[i++];
        for (; i < s.size() && isDigit(s[i]); ++i, ++digits) plain += s[i];
    }
    if (i != s.size() || digits == 0) throw fail();
    // A pattern without a '0' before the point renders ".5" or "-.5"; the missing zero goes in
    // after any sign.
    if (plain.front() == '.' || (plain.size() > 1 && plain[0] == '-' && plain[1] == '.'))
        plain.insert(plain.front() == '-' ? 1 : 0, "0");
    return parseDecimal(plain);
}

// Halves go away from zero here: 0.125 through "0.00" gives 0.13, while roundHalfEven to 2
// decimals gives 0.12.
double roundThroughPattern(double x, std::string_view pattern) {
    return numberFromPatternText(formatPattern(x, pattern));
}

// Reading stops at the first character that does not fit, and neither exponents nor group commas
// are known: "1e5" and "1,234" both give 1.
double leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') number += '-';
        ++i;
    }
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++digits) number += text[i];
    if (i < text.size() && text[i] == '.') {
        number += (digits == 0 ? "0." : ".");
        for (++i; i < text.size() && isDigit(text[i]); ++i, ++digits) number += text[i];
    }
    // This return also guards the next line, which needs a number that is not empty. A sign or a
    // point without digits counts as 0.
    if (digits == 0) return 0;
    if (number.back() == '.') number.pop_back();
    return parseDecimal(number);
}

}  // namespace qor3::values
