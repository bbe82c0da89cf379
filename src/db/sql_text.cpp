#include "db/sql_text.h"

#include <regex>
#include <vector>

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

// The text with the contents of quoted literals and identifiers blanked out, so that a
// keyword inside a quoted value is not taken for part of the statement.
std::string withoutQuoted(std::string_view s) {
    std::string out(s);
    char quote = 0;
    for (char& c : out) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                c = ' ';
        } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
            quote = c == '[' ? ']' : c;
        }
    }
    return out;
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
    terms.push_back(trimmed(list.substr(start)));
    return terms;
}

bool endsWithWordNoCase(std::string_view term, std::string_view word) {
    if (term.size() <= word.size()) return false;
    if (!isBlank(term[term.size() - word.size() - 1])) return false;
    return lowerAscii(term.substr(term.size() - word.size())) == word;
}

}  // namespace

SourceShape analyseSource(std::string_view source) {
    static const std::regex bareTable(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*;?\s*$)");
    static const std::regex selectStar(
        R"(^\s*select\s+\*\s+from\s+([A-Za-z_][A-Za-z0-9_]*)(?:\s+where\s+([\s\S]*?))?)"
        R"((?:\s+order\s+by\s+([\s\S]*?))?\s*;?\s*$)",
        std::regex::icase);
    // Clauses that make a "select * from t where ..." more than a filter of one table.
    static const std::regex notAFilter(
        R"(\b(select|union|intersect|except|group|having|limit|join)\b)", std::regex::icase);

    SourceShape shape;
    std::string text(source);
    std::smatch m;
    if (std::regex_match(text, m, bareTable)) {
        shape.updatable = true;
        shape.table = m[1].str();
        return shape;
    }
    std::string masked = withoutQuoted(text);
    if (!std::regex_match(masked, m, selectStar)) return shape;
    // The match ran on the masked text; take the clauses from the original at the same places.
    auto clause = [&](int i) {
        return m[i].matched ? std::string(trimmed(text.substr(m.position(i), m.length(i))))
                            : std::string();
    };
    std::string whereMasked = m[2].matched ? m[2].str() : std::string();
    std::string orderMasked = m[3].matched ? m[3].str() : std::string();
    if (std::regex_search(whereMasked, notAFilter) || std::regex_search(orderMasked, notAFilter))
        return shape;
    shape.updatable = true;
    shape.table = m[1].str();
    shape.where = clause(2);
    shape.orderBy = clause(3);
    return shape;
}

std::string reverseOrder(std::string_view orderBy) {
    std::string out;
    for (std::string_view term : splitTerms(orderBy)) {
        if (term.empty()) continue;
        if (!out.empty()) out += ", ";
        if (endsWithWordNoCase(term, "desc")) {
            out += trimmed(term.substr(0, term.size() - 4));
            out += " ASC";
        } else if (endsWithWordNoCase(term, "asc")) {
            out += trimmed(term.substr(0, term.size() - 3));
            out += " DESC";
        } else {
            out += term;
            out += " DESC";
        }
    }
    return out;
}

bool spellsNumber(std::string_view text) {
    std::string_view s = trimmed(text);
    std::size_t i = 0;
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
    if (whole + fraction == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == s.size();
}

}  // namespace qor3::db
