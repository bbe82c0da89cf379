/*
 * Compares and renders the values bound for the new file. The comparison is strict about kind and
 * content, while describe and quoteText make one-line texts for reports.
 */
#include "cell.h"

#include <fmt/format.h>

#include <cstring>

namespace qor3::migrate {

bool Cell::sameAs(const Cell& other) const {
    // Integer 1 and real 1.0 differ here, as do a text and a blob of the same bytes.
    if (kind != other.kind) return false;
    switch (kind) {
        case Kind::Null:
            return true;
        case Kind::Integer:
            return integer == other.integer;
        case Kind::Real:
            // Comparing bits tells 0.0 from -0.0 and lets a NaN equal itself, neither of which ==
            // would do.
            return std::memcmp(&real, &other.real, sizeof real) == 0;
        case Kind::Text:
        case Kind::Blob:
            return bytes == other.bytes;
    }
    return false;
}

std::string quoteText(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be escaped as
        // control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            out += "\\0";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            (out += '\\') += ch;
        else if (c < 0x20 || c == 0x7F)
            out += fmt::format("\\x{:02X}", c);
        else
            out += ch;
    }
    return out + "\"";
}

std::string describe(const Cell& c) {
    switch (c.kind) {
        case Cell::Kind::Null:
            return "Null";
        case Cell::Kind::Integer:
            return std::to_string(c.integer);
        case Cell::Kind::Real:
            return fmt::format("{}", c.real);
        case Cell::Kind::Text:
            return quoteText(c.bytes);
        case Cell::Kind::Blob:
            return fmt::format("<binary, {} bytes>", c.bytes.size());
    }
    return "?";
}

}  // namespace qor3::migrate
