/*
 * Rewrites parameter marks in one pass over the SQL: numberParameters asks skipQuoted at each
 * position whether a literal, quoted name, comment or dollar-quoted body starts there, and copies
 * such a stretch whole. Other characters are copied singly, and a '?' becomes '$' and a number. No
 * state outlives a call, and the text is not checked as SQL: an unclosed stretch runs to the end
 * and is copied unchanged.
 */
#include "db/postgres/placeholders.h"

#include <algorithm>
#include <cctype>

namespace qor3::db::pg {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The end (one past) of what starts at `i`: a literal, a quoted name, a comment or a
// dollar-quoted body; `i` itself when none starts there.
std::size_t skipQuoted(std::string_view s, std::size_t i) {
    const char c = s[i];
    auto next = [&](std::size_t k) { return k + 1 < s.size() ? s[k + 1] : '\0'; };
    // In LIKE'a\' the E belongs to a longer word, so the backslash is plain text and the quote
    // after it closes the literal.
    if (c == '\'' || c == '"') {
        // A backslash escapes only in an E'...' literal.
        const bool escapes = c == '\'' && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') &&
                             (i < 2 || !isIdentifierChar(s[i - 2]));
        for (std::size_t k = i + 1; k < s.size(); ++k) {
            if (escapes && s[k] == '\\') {
                ++k;
            } else if (s[k] == c) {
                if (next(k) != c) return k + 1;
                ++k;  // a doubled quote stands for itself
            }
        }
        return s.size();
    }
    if (c == '-' && next(i) == '-') {
        std::size_t end = s.find('\n', i);
        return end == std::string_view::npos ? s.size() : end;
    }
    if (c == '/' && next(i) == '*') {
        int depth = 0;  // comments nest
        for (std::size_t k = i; k + 1 < s.size(); ++k) {
            if (s[k] == '/' && s[k + 1] == '*') {
                ++depth;
                ++k;
            } else if (s[k] == '*' && s[k + 1] == '/') {
                ++k;
                if (--depth == 0) return k + 1;
            }
        }
        return s.size();
    }
    // A '$' after an identifier character belongs to the name, as in a$b. A tag may not begin with
    // a digit, so $1 opens nothing, while $$ is the empty tag.
    if (c == '$' && (i == 0 || !isIdentifierChar(s[i - 1]))) {
        std::size_t k = i + 1;
        while (k < s.size() && isIdentifierChar(s[k]) && !isDigit(s[i + 1])) ++k;
        if (k < s.size() && s[k] == '$') {
            const std::string_view tag = s.substr(i, k - i + 1);
            std::size_t end = s.find(tag, k + 1);
            return end == std::string_view::npos ? s.size() : end + tag.size();
        }
    }
    return i;
}

}  // namespace

NumberedSql numberParameters(std::string_view sql) {
    NumberedSql out;
    out.text.reserve(sql.size() + 8);
    int next = 0;
    for (std::size_t i = 0; i < sql.size();) {
        if (std::size_t end = skipQuoted(sql, i); end != i) {
            out.text.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        if (sql[i] != '?') {
            out.text += sql[i++];
            continue;
        }
        std::size_t k = i + 1;
        while (k < sql.size() && isDigit(sql[k])) ++k;
        int number = 0;
        if (k > i + 1) {
            // An explicit number also moves the counter: '?5, ?' gives '$5, $6', and '?, ?1, ?'
            // gives '$1, $1, $2'.
            number = std::stoi(std::string(sql.substr(i + 1, k - i - 1)));
            next = std::max(next, number);
        } else {
            number = ++next;
        }
        out.parameters = std::max(out.parameters, number);
        out.text += '$';
        out.text += std::to_string(number);
        i = k;
    }
    return out;
}

}  // namespace qor3::db::pg
