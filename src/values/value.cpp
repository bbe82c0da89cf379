#include "values/value.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace qor3::values {

namespace {

// A plain range test: the locale plays no part, and a UTF-8 byte that is negative as a char is
// simply no digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number a text spells: optional blanks around, an optional sign, digits with an
// optional decimal point and an optional exponent. Words such as "inf" or "nan" and
// texts with anything else in them spell no number.
std::optional<double> numberOfText(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // body, without the sign, serves only to check the form; s keeps the sign for the conversion
    // below.
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    std::size_t i = 0, digits = 0;
    while (i < body.size() && isDigit(body[i])) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && isDigit(body[i])) ++i, ++digits;
    }
    // The count covers both sides of the point, so "5." and ".5" pass while ".", "-" and a text of
    // blanks do not.
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
        std::size_t expDigits = 0;
        while (j < body.size() && isDigit(body[j])) ++j, ++expDigits;
        // An exponent mark needs at least one digit: "1e5" and "1e-5" pass, "1e" and "1e+" do not.
        if (expDigits == 0) return std::nullopt;
        i = j;
    }
    // Anything left over refuses the whole text: in "1,50" the scan stops at the comma, with i = 1
    // of 4.
    if (i != body.size()) return std::nullopt;
    // from_chars takes no '+' sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The form is already checked, so this mostly catches the range: "1e999" is well formed but
    // fits no double and gives no number.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return out;
}

// Plain decimal text of a double: the shortest digits that read back to the same
// double, never in exponent form, no ".0" for whole numbers.
std::string plainDecimal(double x) {
    // Infinity and NaN have no decimal digits; fmt writes them as words such as "inf", which
    // numberOfText does not read back.
    if (!std::isfinite(x)) return fmt::format("{}", x);
    // Fixed form writes every zero out: the largest double takes 309 digits and 5e-324 takes 326
    // characters, so a sign still fits easily.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", x);
    std::string out(buf, end);
    // Negative zero loses its sign here; -0.5 and other negative numbers keep theirs, since the
    // whole text must match.
    if (out == "-0") out = "0";
    return out;
}

// The words are made to follow "the value is" in the errors of integer(), real() and text().
const char* kindName(Value::Kind k) {
    switch (k) {
        case Value::Kind::Null:
            return "Null";
        case Value::Kind::Integer:
            return "an integer";
        case Value::Kind::Real:
            return "a real number";
        case Value::Kind::Text:
            return "a text";
    }
    return "?";
}

// Both sides as numbers when both are numbers or texts that spell numbers.
struct NumberPair {
    double a, b;
};
std::optional<NumberPair> asNumbers(const Value& a, const Value& b) {
    auto num = [](const Value& v) -> std::optional<double> {
        switch (v.kind()) {
            case Value::Kind::Integer:
                // Beyond 2^53 this rounds: 9007199254740993 becomes 9007199254740992. equals and
                // lessThan therefore compare two integers exactly before they call asNumbers.
                return static_cast<double>(v.integer());
            case Value::Kind::Real:
                return v.real();
            case Value::Kind::Text:
                return numberOfText(v.text());
            case Value::Kind::Null:
                break;
        }
        return std::nullopt;
    };
    auto x = num(a), y = num(b);
    if (!x || !y) return std::nullopt;
    return NumberPair{*x, *y};
}

enum class Op { Add, Sub, Mul };

// The common body of + - *. opName appears only in the overflow message; op alone selects the
// operation.
Value arithmetic(const Value& a, const Value& b, Op op, const char* opName) {
    if (a.isNull() || b.isNull()) return Value();
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer) {
        std::int64_t r = 0;
        bool overflow = false;
        switch (op) {
            case Op::Add:
                // The builtin reports overflow instead of running into undefined signed overflow;
                // the wrapped value it leaves in r is dropped by the throw below.
                overflow = __builtin_add_overflow(a.integer(), b.integer(), &r);
                break;
            case Op::Sub:
                overflow = __builtin_sub_overflow(a.integer(), b.integer(), &r);
                break;
            case Op::Mul:
                overflow = __builtin_mul_overflow(a.integer(), b.integer(), &r);
                break;
        }
        if (overflow)
            throw ValueError(
                fmt::format("{} {} {} overflows 64 bits", a.integer(), opName, b.integer()));
        return Value(r);
    }
    // One text or real operand makes the result Real, even for whole numbers: "2" * 3 gives the
    // real 6. The operands must be finite, but the result is not checked here.
    double x = a.toDouble("left operand"), y = b.toDouble("right operand");
    switch (op) {
        case Op::Add:
            return Value(x + y);
        case Op::Sub:
            return Value(x - y);
        case Op::Mul:
            return Value(x * y);
    }
    return Value();
}

}  // namespace

double Value::toDouble(std::string_view what) const {
    switch (kind()) {
        case Kind::Null:
            throw ValueError(fmt::format("{} is Null", what));
        case Kind::Integer:
            return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Real:
            if (!std::isfinite(std::get<double>(v_)))
                throw ValueError(fmt::format("{} {} is not a finite number", what, debugString()));
            return std::get<double>(v_);
        case Kind::Text:
            // No finiteness check is needed as for Real: numberOfText refuses words such as "inf"
            // and numbers out of range.
            if (auto n = numberOfText(std::get<std::string>(v_))) return *n;
            throw ValueError(fmt::format("{} {} is not a number", what, debugString()));
    }
    // Reached only when the index matches no Kind, as in a variant left valueless by an exception.
    throw ValueError(fmt::format("{} has no value", what));
}

std::string Value::toText(std::string_view what) const {
    switch (kind()) {
        case Kind::Null:
            throw ValueError(fmt::format("{} is Null", what));
        case Kind::Integer:
            return std::to_string(std::get<std::int64_t>(v_));
        case Kind::Real:
            return plainDecimal(std::get<double>(v_));
        case Kind::Text:
            return std::get<std::string>(v_);
    }
    throw ValueError(fmt::format("{} has no value", what));
}

std::int64_t Value::integer() const {
    // Kinds are not converted here: the real 2.0 is refused although it is whole.
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
    throw ValueError(fmt::format("an integer was expected, the value is {}", kindName(kind())));
}

double Value::real() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    throw ValueError(fmt::format("a real number was expected, the value is {}", kindName(kind())));
}

const std::string& Value::text() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    throw ValueError(fmt::format("a text was expected, the value is {}", kindName(kind())));
}

std::string Value::debugString() const {
    switch (kind()) {
        case Kind::Null:
            return "Null";
        case Kind::Integer:
            return std::to_string(std::get<std::int64_t>(v_));
        case Kind::Real:
            return plainDecimal(std::get<double>(v_));
        case Kind::Text:
            break;
    }
    // Control bytes (a NUL in a barcode, say) are shown escaped so that a log line or a
    // test failure stays readable.
    std::string out = "\"";
    // The loop variable is unsigned because a UTF-8 byte above 0x7f would be negative in a signed
    // char, pass as less than 0x20 and be escaped.
    for (unsigned char c : std::get<std::string>(v_)) {
        if (c < 0x20 || c == 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else if (c == '"' || c == '\\')
            out += {'\\', static_cast<char>(c)};
        else
            out += static_cast<char>(c);
    }
    out += '"';
    return out;
}

Value operator+(const Value& a, const Value& b) { return arithmetic(a, b, Op::Add, "+"); }
Value operator-(const Value& a, const Value& b) { return arithmetic(a, b, Op::Sub, "-"); }
Value operator*(const Value& a, const Value& b) { return arithmetic(a, b, Op::Mul, "*"); }

Value operator/(const Value& a, const Value& b) {
    // Null is settled before the divisor is looked at, so Null / 0 is Null and not an error.
    if (a.isNull() || b.isNull()) return Value();
    double x = a.toDouble("dividend"), y = b.toDouble("divisor");
    if (y == 0) throw ValueError(fmt::format("division of {} by zero", a.debugString()));
    // Two integers also divide as doubles: 7 / 2 gives 3.5 and 6 / 2 gives the real 3.
    return Value(x / y);
}

bool equals(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return false;
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer)
        return a.integer() == b.integer();
    // Two texts are never read as numbers: "1" and "1.0" differ, though each equals the integer 1.
    if (a.isText() && b.isText()) return a.text() == b.text();
    if (auto n = asNumbers(a, b)) return n->a == n->b;
    return false;
}

bool lessThan(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return false;
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer)
        return a.integer() < b.integer();
    // Texts order byte by byte, so "10" comes before "9"; against the integer 9, the text "10"
    // counts as ten.
    if (a.isText() && b.isText()) return a.text() < b.text();
    if (auto n = asNumbers(a, b)) return n->a < n->b;
    return false;
}

// The operands are swapped rather than the result of lessThan negated, since negation would make a
// comparison with Null true.
bool greaterThan(const Value& a, const Value& b) { return lessThan(b, a); }

}  // namespace qor3::values
