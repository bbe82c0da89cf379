/*
 * Rewrites SQL text by scanning characters, without parsing the SQL. One function hands each
 * braced word to the engine and splices in the answer; another splits an ordering at its top-level
 * commas and flips each term's direction; the last walks a text once to decide whether all of it
 * is a number. They keep no state between calls, and the helpers return views into the caller's
 * text, which must outlive them.
 */
#include "db/sql_text.h"

#include <vector>

#include "db/engine.h"
#include "values/text.h"

namespace qor3::db {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The top-level comma-separated terms of a list (commas inside parentheses or quotes
// do not separate).
std::vector<std::string_view> splitTerms(std::string_view list) {
    std::vector<std::string_view> terms;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            // Holds the character that ends the quoted stretch. A doubled quote closes and reopens
            // at once, so a comma after it is still inside.
            quote = c;
        } else if (c == '[') {
            quote = ']';
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            terms.push_back(trimmed(list.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last term has no comma after it; an empty list therefore gives one empty term, which
    // reverseOrder skips.
    terms.push_back(trimmed(list.substr(start)));
    return terms;
}

// The blank required before the word keeps a column named "codedesc", or just "desc", from being
// read as a direction.
bool endsWithWordNoCase(std::string_view term, std::string_view word) {
    if (term.size() <= word.size()) return false;
    if (!isBlank(term[term.size() - word.size() - 1])) return false;
    return values::equalsNoCaseAscii(term.substr(term.size() - word.size()), word);
}

}  // namespace

std::string spellWords(std::string_view sql, const Engine& engine) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t open = sql.find('{'); open != std::string_view::npos;
         open = sql.find('{', from)) {
        const std::size_t close = sql.find('}', open);
        if (close == std::string_view::npos) break;
        std::string_view word = sql.substr(open + 1, close - open - 1);
        std::string_view argument;
        // First "(" to final ")": "is_text(f(x))" gives the word "is_text" and the argument
        // "f(x)".
        if (const std::size_t paren = word.find('(');
            paren != std::string_view::npos && word.back() == ')') {
            argument = word.substr(paren + 1, word.size() - paren - 2);
            word = word.substr(0, paren);
        }
        std::string spelt = engine.spell(word, argument);
        out.append(sql.substr(from, open - from));
        if (spelt.empty())
            out.append(sql.substr(open, close + 1 - open));
        else
            out += spelt;
        // The search resumes after the closing brace, so braces in the engine's spelling are not
        // expanded again.
        from = close + 1;
    }
    out.append(sql.substr(from));
    return out;
}

std::string reverseOrder(std::string_view orderBy) {
    std::string out;
    for (std::string_view term : splitTerms(orderBy)) {
        if (term.empty()) continue;
        if (!out.empty()) out += ", ";
        if (endsWithWordNoCase(term, "desc")) {
            // "b DESC" has 6 characters: the first 2, "b ", are kept and trimmed to "b".
            out += trimmed(term.substr(0, term.size() - 4));
            out += " ASC";
        } else if (endsWithWordNoCase(term, "asc")) {
            out += trimmed(term.substr(0, term.size() - 3));
            out += " DESC";
        } else {
            // A term without a direction sorts ascending, so its reverse is DESC.
            out += term;
            out += " DESC";
        }
    }
    return out;
}

bool spellsNumber(std::string_view text) {
    std::string_view s = trimmed(text);
    std::size_t i = 0;
    // Advances the shared position and returns how many digits it passed, possibly none.
    auto digits = [&] {
        std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digits();
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and an empty text
    // fail.
    if (whole + fraction == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    // Anything left over, as in "12a" or "1 2", means the text is not a number.
    return i == s.size();
}

}  // namespace qor3::db
