#pragma once
// A value as the new SQLite file stores it.

#include <cstdint>
#include <string>

namespace qor3::migrate {

struct Cell {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;  // Text (UTF-8, may hold NUL characters), Blob

    static Cell null() { return {}; }
    static Cell whole(std::int64_t v) { return {Kind::Integer, v, 0, {}}; }
    static Cell number(double v) { return {Kind::Real, 0, v, {}}; }
    static Cell text(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
    static Cell blob(std::string v) { return {Kind::Blob, 0, 0, std::move(v)}; }

    // Same kind and the same content, bit for bit for reals.
    bool sameAs(const Cell& other) const;
};

// A readable rendering for reports: Null, 12, 1.5, "text" (control characters escaped as
// \0, \n, \xHH), a blob by its size.
std::string describe(const Cell& c);
std::string quoteText(const std::string& s);

}  // namespace qor3::migrate
