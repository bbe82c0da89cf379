#pragma once
// One row read by a single lookup (Session::queryOne): its fields by name, without regard
// to case, each a value or Null. It holds what was read and no connection.

#include <string>
#include <string_view>
#include <vector>

#include "values/value.h"

namespace qor3::db {

class Row {
  public:
    Row(std::string file, std::string source, std::vector<std::string> names,
        std::vector<values::Value> values);

    // The field's value or Null; fails (DbError) for a field the row does not have.
    const values::Value& field(std::string_view name) const;
    bool hasField(std::string_view name) const;

  private:
    int column(std::string_view name) const;  // -1 when none
    std::string file_, source_;
    std::vector<std::string> names_;
    std::vector<values::Value> values_;
};

}  // namespace qor3::db
