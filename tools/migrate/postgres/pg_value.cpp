/*
 * Converts single values between the source's cells and PostgreSQL's text forms without silently
 * changing them. stored settles which cell a field will hold, or throws Refusal when the field
 * cannot take the value. inputText writes that cell as text for the server, and appendCopyField
 * escapes the text for a COPY line. fromOutput goes the other way, from the server's text to a
 * cell of the kind stored gives, so that the two can be compared. The kind matters throughout:
 * whole 12 and real 12.0 are different cells.
 */
#include "pg_value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "values/text.h"

namespace qor3::migrate::pg {

namespace {

using Kind = Cell::Kind;

// The names appear in the refusal messages. The switch has no default, so the last return serves
// only a value outside the listed types.
const char* typeName(FieldType t) {
    switch (t) {
        case FieldType::BigInt:
            return "bigint";
        case FieldType::Integer:
            return "integer";
        case FieldType::SmallInt:
            return "smallint";
        case FieldType::Double:
            return "double precision";
        case FieldType::Real:
            return "real";
        case FieldType::Numeric:
            return "numeric";
        case FieldType::Text:
            return "text";
        case FieldType::Bytea:
            return "bytea";
        case FieldType::Json:
            return "jsonb";
    }
    return "?";
}

// Being noreturn, it may end a branch of a function that returns a value, as in numberOf.
[[noreturn]] void refuse(const std::string& what, FieldType t) {
    throw Refusal(what + " for a " + typeName(t) + " field");
}

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = values::charLength(s, i);
        // A byte of 0x80 or above cannot stand alone in UTF-8, so a character length of 1 there
        // marks the text as invalid.
        if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
        i += n;
    }
    return true;
}

// A text that is a number written plainly: sign, digits, a fraction, an exponent.
std::optional<Cell> numberInText(const std::string& s) {
    // The syntax is checked by hand and must cover the whole text: "12", "+12", "-1.5" and "1e3"
    // pass, while "", " 12", ".5", "5." and "0x10" do not.
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return std::nullopt;
    bool whole = true;
    if (i < s.size() && s[i] == '.') {
        ++i, whole = false;
        if (!digits()) return std::nullopt;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i, whole = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // from_chars does not accept a leading plus, so it is skipped. Reading s[0] is fine because at
    // least one digit was found.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    if (whole) {
        std::int64_t n = 0;
        // A whole number too large for int64 falls through and is read as a double:
        // "9223372036854775808" becomes the real 2^63, which wholeOf then refuses as out of range.
        if (std::from_chars(first, s.data() + s.size(), n).ec == std::errc{}) return Cell::whole(n);
    }
    double d = 0;
    const auto r = std::from_chars(first, s.data() + s.size(), d);
    // A text beyond the range of a double is treated as no number at all, so "1e999" is refused
    // rather than becoming infinity.
    if (r.ec != std::errc{} || !std::isfinite(d)) return std::nullopt;
    return Cell::number(d);
}

// The source as a number: an Integer or a Real, or a text that is one.
Cell numberOf(const Cell& source, FieldType t) {
    switch (source.kind) {
        case Kind::Integer:
        case Kind::Real:
            return source;
        case Kind::Text:
            if (auto n = numberInText(source.bytes)) return *n;
            refuse("a text that is not a number", t);
        default:
            refuse("a binary value", t);
    }
}

// Accepts a real number when it has no fraction: 12.0 and the text "1e3" give 12 and 1000, while
// 12.5 is refused.
std::int64_t wholeOf(const Cell& source, FieldType t, std::int64_t min, std::int64_t max) {
    const Cell n = numberOf(source, t);
    std::int64_t v = n.integer;
    if (n.kind == Kind::Real) {
        // 2^63 is the first double above every int64.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(n.real)) refuse("a number that is not finite", t);
        if (std::trunc(n.real) != n.real) refuse("a fraction", t);
        // This has to precede the cast, which is undefined for a double outside int64. The upper
        // bound is exclusive because 2^63 itself does not fit; -2^63 does.
        if (n.real < -limit || n.real >= limit) refuse("a number out of range", t);
        v = static_cast<std::int64_t>(n.real);
    }
    if (v < min || v > max) refuse("a number out of range", t);
    return v;
}

// The source as a double, which must hold a whole number exactly.
double doubleOf(const Cell& source, FieldType t) {
    const Cell n = numberOf(source, t);
    if (n.kind == Kind::Real) return n.real;
    const double d = static_cast<double>(n.integer);
    // The largest int64 rounds up to 2^63, and casting that back would be undefined, hence the
    // first test. The second catches rounding: 9007199254740993 becomes 9007199254740992 and is
    // refused.
    if (d >= 9223372036854775808.0 || static_cast<std::int64_t>(d) != n.integer)
        refuse("a whole number that a double cannot hold exactly", t);
    return d;
}

// The checks run in this order because counting characters makes sense only for valid UTF-8.
// PostgreSQL text cannot hold a NUL character. A negative maxChars means no limit, and the limit
// counts characters, not bytes.
Cell textOf(const Cell& source, const FieldKind& field) {
    if (source.kind != Kind::Text) refuse("a value that is not a text", field.type);
    if (source.bytes.find('\0') != std::string::npos)
        refuse("a text with NUL characters", field.type);
    if (!validUtf8(source.bytes)) refuse("a text that is not UTF-8", field.type);
    if (field.maxChars >= 0 && values::charCount(source.bytes) > std::size_t(field.maxChars))
        refuse("a text longer than " + std::to_string(field.maxChars) + " characters", field.type);
    return source;
}

// A real number for numeric and jsonb: an exact decimal with a point (12.0), which both
// keep as written, so that it reads back as a real number. Neither holds -0.
Cell decimalOf(const Cell& n, FieldType t, bool infinityAllowed) {
    // Whole numbers pass unchanged and are later written without a point.
    if (n.kind != Kind::Real) return n;
    if (std::isnan(n.real) || (!infinityAllowed && std::isinf(n.real)))
        refuse("a number that is not finite", t);
    // -0 compares equal to 0, so only the sign bit reveals it.
    if (n.real == 0 && std::signbit(n.real)) refuse("-0", t);
    return n;
}

// Gives the fewest digits that read back as the same double. Infinity is spelled out because
// to_chars would write "inf".
std::string shortest(double d) {
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
    return std::string(buf.data(), r.ptr);
}

// The digits are chosen for a float, not a double: the float nearest 0.1 gives "0.1", where its
// double value would give "0.10000000149011612".
std::string shortestFloat(float f) {
    if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), f);
    return std::string(buf.data(), r.ptr);
}

std::string decimalWithPoint(double d) {
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // The fixed form of a double has at most 309 digits before the point and 1074 after.
    std::array<char, 1400> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
    std::string s(buf.data(), r.ptr);
    // Without the point, 12.0 would read back as whole 12, and 1e22, written as 1 and 22 zeros,
    // would overflow int64 in decimalFromOutput.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// from_chars stops at the first character it cannot use, so the end pointer is checked as well:
// "12x" is refused, not read as 12.
template <typename T>
T parseAll(std::string_view text, FieldType t) {
    T v{};
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size())
        throw Refusal(std::string("the server's text \"") + std::string(text) + "\" is no " +
                      typeName(t));
    return v;
}

// A number as the server writes it in numeric and jsonb: whole without a point.
Cell decimalFromOutput(std::string_view text, FieldType t) {
    // The point or exponent decides the kind: "12" gives whole 12 and "12.0" gives real 12. The
    // special words contain none of these characters and must be excluded by name. A whole number
    // beyond int64 is refused.
    if (text.find_first_of(".eE") == std::string_view::npos && text != "Infinity" &&
        text != "-Infinity" && text != "NaN")
        return Cell::whole(parseAll<std::int64_t>(text, t));
    if (text == "Infinity") return Cell::number(std::numeric_limits<double>::infinity());
    if (text == "-Infinity") return Cell::number(-std::numeric_limits<double>::infinity());
    return Cell::number(parseAll<double>(text, t));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// NULL passes for every type. For the rest, the result is the value as fromOutput would return it,
// not as the source had it: the text "12" in a bigint field becomes whole 12.
Cell stored(const Cell& source, const FieldKind& field) {
    if (source.kind == Kind::Null) return source;
    const FieldType t = field.type;
    switch (t) {
        case FieldType::BigInt:
            return Cell::whole(wholeOf(source, t, std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()));
        case FieldType::Integer:
            return Cell::whole(wholeOf(source, t, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max()));
        case FieldType::SmallInt:
            return Cell::whole(wholeOf(source, t, std::numeric_limits<std::int16_t>::min(),
                                       std::numeric_limits<std::int16_t>::max()));
        case FieldType::Double:
            return Cell::number(doubleOf(source, t));
        case FieldType::Real: {
            const double d = doubleOf(source, t);
            // 0.5 survives the trip through a float and is accepted; 0.1 does not and is refused.
            // NaN is refused too, since it never equals itself.
            if (static_cast<double>(static_cast<float>(d)) != d)
                refuse("a number that 4 bytes cannot hold exactly", t);
            return Cell::number(d);
        }
        case FieldType::Numeric:
            // Numeric texts become numbers here, so "12.50" is held as real 12.5. Infinity is let
            // through, NaN is not.
            return decimalOf(numberOf(source, t), t, true);
        case FieldType::Text:
            return textOf(source, field);
        case FieldType::Bytea:
            // A text is taken as its raw bytes, with no UTF-8 check, and turned into a blob
            // because fromOutput returns a blob for bytea.
            if (source.kind != Kind::Text && source.kind != Kind::Blob) refuse("a number", t);
            return Cell::blob(source.bytes);
        case FieldType::Json:
            if (source.kind == Kind::Blob) refuse("a binary value", t);
            // The text is kept as a JSON string and not parsed, so "12" stays a string and does
            // not become a number. Only an Integer or Real source becomes a JSON number.
            if (source.kind == Kind::Text) return textOf(source, field);
            return decimalOf(source, t, false);
    }
    return source;
}

// Expects a cell that stored returned for the same type, since it checks no ranges itself. nullopt
// stands for NULL.
std::optional<std::string> inputText(const Cell& value, FieldType type) {
    switch (value.kind) {
        case Kind::Null:
            return std::nullopt;
        case Kind::Integer:
            return std::to_string(value.integer);
        case Kind::Real:
            if (type == FieldType::Numeric || type == FieldType::Json)
                return decimalWithPoint(value.real);
            if (type == FieldType::Real) return shortestFloat(static_cast<float>(value.real));
            return shortest(value.real);
        case Kind::Text:
            // dump adds the quotes and escapes and keeps UTF-8 as it is. In strict mode it throws
            // on invalid UTF-8, which textOf has already refused.
            if (type == FieldType::Json)
                return nlohmann::json(value.bytes)
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
            return value.bytes;
        case Kind::Blob: {
            static constexpr char digits[] = "0123456789abcdef";
            std::string s = "\\x";
            for (const char c : value.bytes) {
                // The cast to unsigned keeps the shift from working on a negative char, which
                // would index outside digits. The byte 0xAF gives "af".
                const auto b = static_cast<unsigned char>(c);
                s += digits[b >> 4];
                s += digits[b & 15];
            }
            return s;
        }
    }
    return std::nullopt;
}

Cell fromOutput(std::string_view text, FieldType type) {
    switch (type) {
        case FieldType::BigInt:
        case FieldType::Integer:
        case FieldType::SmallInt:
            return Cell::whole(parseAll<std::int64_t>(text, type));
        case FieldType::Double:
            return Cell::number(parseAll<double>(text, type));
        case FieldType::Real:
            // Parsed as a float and then widened, because stored kept the double value of that
            // float. Reading "0.1" straight as a double would give another number.
            return Cell::number(static_cast<double>(parseAll<float>(text, type)));
        case FieldType::Numeric:
            return decimalFromOutput(text, type);
        case FieldType::Text:
            return Cell::text(std::string(text));
        case FieldType::Bytea: {
            // The hex form is "\x" and two digits for each byte, so its length is even, and "\x"
            // alone is an empty blob.
            if (text.size() < 2 || text.substr(0, 2) != "\\x" || text.size() % 2 != 0)
                throw Refusal("the server's bytea is not in hex form");
            std::string bytes;
            for (std::size_t i = 2; i < text.size(); i += 2) {
                const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
                if (hi < 0 || lo < 0) throw Refusal("the server's bytea is not in hex form");
                bytes += static_cast<char>(hi * 16 + lo);
            }
            return Cell::blob(std::move(bytes));
        }
        case FieldType::Json: {
            // With exceptions off, unreadable text gives a discarded value, which is neither
            // string nor number and so ends in the Refusal below. Objects, arrays, booleans and
            // JSON null end there too.
            const auto j = nlohmann::json::parse(text, nullptr, false);
            if (j.is_string()) return Cell::text(j.get<std::string>());
            // The number is read from the server's text rather than from j, so the same rule as
            // for numeric separates 12 from 12.0.
            if (j.is_number()) return decimalFromOutput(text, type);
            throw Refusal("the server's jsonb " + std::string(text) +
                          " is neither a string nor a number");
        }
    }
    return Cell::null();
}

// Appends one field in COPY's text format; the caller adds the tabs between fields and the newline
// after the row.
void appendCopyField(std::string& line, const std::optional<std::string>& raw) {
    if (!raw) {
        // NULL is the unescaped \N. A text that consists of those two characters gets its
        // backslash doubled, so the two cannot be confused.
        line += "\\N";
        return;
    }
    // A raw tab or newline would end the field or the row early. The backslash of a bytea value is
    // doubled as well: \x0a is sent as \\x0a, and COPY undoes that before bytea reads it.
    for (const char c : *raw) {
        switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\t':
                line += "\\t";
                break;
            default:
                line += c;
        }
    }
}

}  // namespace qor3::migrate::pg
