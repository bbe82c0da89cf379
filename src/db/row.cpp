/*
 * Keeps a row as two parallel lists and reads a field by finding its name's position in one and
 * taking that place in the other.
 */
#include "db/row.h"

#include "db/origin.h"
#include "values/text.h"

namespace qor3::db {

// `names` and `values` pair up by index, so they must be equally long.
Row::Row(std::string file, std::string source, std::vector<std::string> names,
         std::vector<values::Value> values)
    : file_(std::move(file)),
      source_(std::move(source)),
      names_(std::move(names)),
      values_(std::move(values)) {}

// When two columns share a name, the first one wins.
int Row::column(std::string_view name) const {
    // A lookup reads a few columns: a walk over them beats building an index.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (values::equalsNoCaseAscii(names_[i], name)) return static_cast<int>(i);
    return -1;
}

const values::Value& Row::field(std::string_view name) const {
    const int i = column(name);
    if (i < 0)
        raise(Origin{"cannot read field", file_, source_, name}, ErrorKind::NotFound,
              "no such field");
    // The reference points into this row, so it must not outlive it.
    return values_[static_cast<std::size_t>(i)];
}

bool Row::hasField(std::string_view name) const { return column(name) >= 0; }

}  // namespace qor3::db
