/*
 * Converts between Value and the form a PostgreSQL field travels in, choosing by the type's Oid.
 * encodeParameter writes text except for bytea, which goes as raw bytes in binary format;
 * decodeField reads the server's text form. Input that does not fit, such as a fraction for a
 * whole-number type or a malformed field, ends in a ValueError. For jsonb the two directions pair
 * up, so that text, whole numbers and reals come back as the kind they were sent.
 */
#include "db/postgres/value_codec.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "db/sql_text.h"
#include "values/text.h"

namespace qor3::db::pg {
namespace {

using values::Value;
using values::ValueError;

bool isWholeType(Oid type) { return type == oid::Int2 || type == oid::Int4 || type == oid::Int8; }
bool isRealType(Oid type) {
    return type == oid::Float4 || type == oid::Float8 || type == oid::Numeric;
}

std::string digits(std::int64_t n) {
    // The longest value, -9223372036854775808, takes 20 characters.
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    return std::string(buf, end);
}

// A real number for a whole-number type: only a finite whole number within 64 bits.
std::string wholeDigits(double x) {
    // Tested first because an infinity equals its own trunc and would pass the next test.
    if (!std::isfinite(x)) throw ValueError(fmt::format("{} is not a finite number", x));
    if (x != std::trunc(x))
        throw ValueError(fmt::format("{} is not a whole number", shortestDecimal(x)));
    // 2^63 is the first double past the range (every double below it converts exactly).
    if (x < -9223372036854775808.0 || x >= 9223372036854775808.0)
        throw ValueError(fmt::format("{} is out of the range of a whole number", x));
    return digits(static_cast<std::int64_t>(x));
}

bool isIntegerLiteral(std::string_view s) {
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

double parseDouble(std::string_view s) {
    double x = 0;
    // from_chars does not take a leading '+'. It may also stop early, so the end is compared
    // below: '12abc' is refused, as is 1e400, which is out of range.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (ec != std::errc() || end != s.data() + s.size())
        throw ValueError(fmt::format("\"{}\" is not a number", values::printable(s)));
    return x;
}

std::string numberText(const std::string& text, Oid type) {
    if (!spellsNumber(text))
        throw ValueError(fmt::format("\"{}\" is not a number", values::printable(text)));
    const char* blanks = " \t\n\r\f\v";  // those spellsNumber allows around a number
    const std::size_t first = text.find_first_not_of(blanks);
    const std::string t = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    // An integer literal is passed on as written, since a double would change large ones:
    // 9007199254740993 would become 9007199254740992. For a whole-number type other spellings are
    // converted: '1e3' becomes '1000' and '3.0' becomes '3', while '2.5' is refused.
    if (isWholeType(type) && !isIntegerLiteral(t)) return wholeDigits(parseDouble(t));
    return t;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unhex(std::string_view text) {
    // The even length guarantees a second digit for each pair below. '\x4869' yields the two bytes
    // 'Hi', and '\x' alone an empty string.
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0)
        throw ValueError("a bytea field not in hex form");
    std::string out;
    out.reserve(text.size() / 2 - 1);
    for (std::size_t i = 2; i < text.size(); i += 2) {
        const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) throw ValueError("a bytea field not in hex form");
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\0':
                throw ValueError(
                    fmt::format("\"{}\" holds NUL characters, which an untyped "
                                "field cannot keep",
                                values::printable(text)));
            default:
                if (c < 0x20)
                    out += fmt::format("\\u{:04x}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// A real number as JSON with a decimal point and no exponent, so that it reads back as real.
std::string jsonReal(double x) {
    if (!std::isfinite(x)) throw ValueError(fmt::format("{} is not a finite number", x));
    // Fixed notation can be long: the largest double has 309 digits, and 5e-324 takes 326
    // characters.
    char buf[400];
    auto end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed).ptr;
    std::string out(buf, end);
    // 3.0 is printed as '3'; the added '.0' is what makes decodeJson return a Real.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

unsigned hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) throw ValueError("a JSON escape cut short");
    unsigned v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int d = hexDigit(s[i]);
        if (d < 0) throw ValueError("a JSON escape not in hex");
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

// A JSON string as the server writes it (jsonb's text form) back to its text.
std::string unjsonString(std::string_view s) {
    if (s.size() < 2 || s.back() != '"') throw ValueError("a JSON string not closed");
    std::string out;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // An escape needs a character before the closing quote, so a text of quote, backslash,
        // quote is refused.
        if (++i + 1 >= s.size()) throw ValueError("a JSON escape cut short");
        switch (s[i]) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned cp = hex4(s, i + 1);
                // Leaves i on the last hex digit; the loop's own step moves past it.
                i += 4;
                if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < s.size() && s[i + 1] == '\\' &&
                    s[i + 2] == 'u') {
                    const unsigned low = hex4(s, i + 3);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                values::appendUtf8(out, cp);
                break;
            }
            default:
                out += s[i];  // '"', '\\', '/'
        }
    }
    return out;
}

Value decodeJson(std::string_view text) {
    if (!text.empty() && text.front() == '"') return Value(unjsonString(text));
    // Without a point or exponent the number is tried as a 64-bit integer: '12' gives an Integer,
    // '12.0' a Real. One too large falls through to a double; true, null, arrays and objects fail
    // in parseDouble.
    if (text.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec == std::errc() && end == text.data() + text.size()) return Value(n);
    }
    return Value(parseDouble(text));
}

}  // namespace

std::string shortestDecimal(double x) {
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, x).ptr;
    return std::string(buf, end);
}

void encodeParameter(const Value& v, Oid type, Parameter& out) {
    // out may hold an earlier value, so its null, binary and bytes are set afresh.
    out.null = v.isNull();
    out.binary = false;
    out.bytes.clear();
    if (out.null) return;
    if (type == oid::Bytea) {
        out.binary = true;
        out.bytes = v.toText();
        return;
    }
    // Text is quoted even when it looks like a number: the text 5 goes as "5" and the integer 5 as
    // 5, so decodeJson can tell them apart.
    if (type == oid::Jsonb) {
        if (v.isText())
            out.bytes = jsonString(v.text());
        else
            out.bytes = v.kind() == Value::Kind::Real ? jsonReal(v.real()) : digits(v.integer());
        return;
    }
    switch (v.kind()) {
        case Value::Kind::Integer:
            out.bytes = digits(v.integer());
            return;
        case Value::Kind::Real:
            // A boolean accepts '1' but not '1.0', so a Real is written as whole digits there too.
            out.bytes = isWholeType(type) || type == oid::Bool ? wholeDigits(v.real())
                                                               : shortestDecimal(v.real());
            return;
        case Value::Kind::Text:
            if (isWholeType(type) || isRealType(type)) {
                out.bytes = numberText(v.text(), type);
                return;
            }
            // A text-format parameter is a C string to libpq, which would cut it at the first NUL.
            if (v.text().find('\0') != std::string::npos)
                throw ValueError(
                    fmt::format("\"{}\" holds NUL characters, which only a bytea "
                                "field keeps",
                                values::printable(v.text())));
            out.bytes = v.text();
            return;
        case Value::Kind::Null:
            break;
    }
}

Value decodeField(std::string_view text, Oid type) {
    if (isWholeType(type)) {
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec != std::errc() || end != text.data() + text.size())
            throw ValueError(fmt::format("\"{}\" is not a whole number", values::printable(text)));
        return Value(n);
    }
    if (isRealType(type)) return Value(parseDouble(text));
    // A boolean arrives as 't' or 'f' and becomes the Integer 1 or 0, which is what
    // ServerGuard::lock() compares with.
    if (type == oid::Bool) return Value(static_cast<std::int64_t>(text == "t" ? 1 : 0));
    if (type == oid::Bytea) return Value(unhex(text));
    if (type == oid::Jsonb) return decodeJson(text);
    // Other types, dates for instance, stay as the server spells them.
    return Value(std::string(text));
}

}  // namespace qor3::db::pg
