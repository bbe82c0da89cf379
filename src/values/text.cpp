/*
 * Cuts, pads, counts, escapes and builds UTF-8 text. The character-based functions step through a
 * text with charLength, which decides where each character ends, so cuts, counts and printable
 * agree even on malformed bytes. The trimming, quoting and splitting functions work on single
 * bytes instead, which is sound because an ASCII byte never occurs inside a multi-byte UTF-8
 * sequence. No state is kept between calls.
 */
#include "values/text.h"

namespace qor3::values {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offset just after the first n characters of s (s.size() when it has fewer).
std::size_t offsetOfChar(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < s.size(); ++i) pos += charLength(s, pos);
    return pos;
}

}  // namespace

std::size_t charLength(std::string_view s, std::size_t pos) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    const unsigned char c = at(0);
    std::size_t len = 0;
    // The allowed range of the second byte rules out overlong forms, surrogates and
    // code points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms and F5 upward would pass U+10FFFF, so these bytes,
    // like stray continuation bytes, reach the last branch and count as one character each.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    // This check must precede the reads below, which would otherwise run past the end. A sequence
    // cut short counts byte by byte: E2 82 at the end of a text is two characters.
    if (pos + len > s.size()) return 1;
    if (at(1) < lo || at(1) > hi) return 1;
    for (std::size_t i = 2; i < len; ++i)
        if (!isContinuation(at(i))) return 1;
    return len;
}

std::string leftChars(std::string_view s, std::size_t n) {
    return std::string(s.substr(0, offsetOfChar(s, n)));
}

std::string fixedWidth(std::string_view s, std::size_t n) {
    std::string out = leftChars(s, n);
    // The cut falls between characters, so count is at most n and the unsigned subtraction below
    // cannot wrap. Padding goes by characters: "è" at width 3 gets two blanks, though it takes two
    // bytes.
    std::size_t count = charCount(out);
    out.append(n - count, ' ');
    return out;
}

std::string trimBlanks(std::string_view s) {
    auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

std::size_t charCount(std::string_view s) {
    std::size_t count = 0;
    // charLength returns at least 1, so the loop ends on malformed input too.
    for (std::size_t pos = 0; pos < s.size(); pos += charLength(s, pos)) ++count;
    return count;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

std::string printable(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    auto hexByte = [&](const char* prefix, unsigned char c) {
        out += prefix;
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    };
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t len = charLength(s, pos);
        const auto c = static_cast<unsigned char>(s[pos]);
        // Length 1 means either ASCII or a byte that starts no valid sequence; the range test
        // further down separates them.
        if (len == 1) {
            if (c == '\r')
                out += "\\r";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (c < 0x20 || c >= 0x7F)
                hexByte("\\x", c);  // a control, DEL, or a byte outside UTF-8
            else
                out += static_cast<char>(c);
        } else if (len == 2 && c == 0xC2 && static_cast<unsigned char>(s[pos + 1]) < 0xA0) {
            hexByte("\\u00", static_cast<unsigned char>(s[pos + 1]));  // a C1 control
        } else {
            out.append(s.substr(pos, len));
        }
        pos += len;
    }
    return out;
}

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::vector<std::string_view> splitAtBackslash(std::string_view s) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = s.find('\\', start);
        if (end == std::string_view::npos) {
            // The views share the caller's buffer, which must outlive them.
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, end - start));
        start = end + 1;
    }
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The lead byte takes the high bits and each following byte six more: U+00E8 gives C3 A8.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace qor3::values
