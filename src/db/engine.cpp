/*
 * Keeps a row's fields in cells whose texts are offset and length into one shared buffer, and
 * reports a wrong parameter count. Offsets, unlike pointers, stay valid when the buffer grows:
 * "AB" then "CDE" stand at 0 and 2. After clearTexts() old text cells no longer match the buffer,
 * so each field must be set again before get().
 */
#include "db/engine.h"

#include <fmt/format.h>

namespace qor3::db {

Value RowValues::get(std::size_t i) const {
    const Cell& c = cells_[i];
    switch (c.kind) {
        case Value::Kind::Integer:
            return Value(c.integer);
        case Value::Kind::Real:
            return Value(c.real);
        case Value::Kind::Text:
            return Value(texts_.substr(c.offset, c.length));
        case Value::Kind::Null:
            break;
    }
    return Value();
}

void RowValues::set(std::size_t i, const Value& v) {
    Cell& c = cells_[i];
    c.kind = v.kind();
    switch (v.kind()) {
        case Value::Kind::Integer:
            c.integer = v.integer();
            break;
        case Value::Kind::Real:
            c.real = v.real();
            break;
        case Value::Kind::Text:
            c.offset = texts_.size();
            c.length = v.text().size();
            texts_ += v.text();  // the old text stays unused until the next row is read
            break;
        case Value::Kind::Null:
            break;
    }
}

// With n 0 the pointer is not read, so it may be null; the field is then an empty text, not Null.
void RowValues::setText(std::size_t i, const char* p, std::size_t n) {
    Cell& c = cells_[i];
    c.kind = Value::Kind::Text;
    c.offset = texts_.size();
    c.length = n;
    if (n > 0) texts_.append(p, n);
}

void raiseParameterCount(const Origin& where, std::size_t given, int takes) {
    raise(where, fmt::format("{} parameters given where the statement takes {}", given, takes));
}

}  // namespace qor3::db
