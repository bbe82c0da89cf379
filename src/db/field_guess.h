#pragma once
// Finding fields by name row after row: a stage names the fields of a record in the same
// order for every row, so the field that followed the last one found is tried first, before
// the name index is asked. The index is the authority: a guess stands only when its name is
// the one asked for (in any case), and the index only ever gives the first field of a name.

#include <cstddef>
#include <string_view>
#include <vector>

#include "values/text.h"

namespace qor3::db {

class FieldGuess {
  public:
    explicit FieldGuess(std::size_t fields = 0) : next_(fields + 1, -1) {}

    // The field called `name`: `nameAt(i)` gives the name of field i, `lookup(name)` its
    // index from the name index (-1 when there is none).
    template <class NameAt, class Lookup>
    int find(std::string_view name, NameAt&& nameAt, Lookup&& lookup) {
        int& guess = next_[static_cast<std::size_t>(last_ + 1)];
        int i = guess;
        if (i < 0 || !sameName(nameAt(i), name)) {
            i = lookup(name);
            if (i < 0) return -1;
            guess = i;
        }
        last_ = i;
        return i;
    }

  private:
    static bool sameName(std::string_view a, std::string_view b) {
        return a == b || values::equalsNoCaseAscii(a, b);  // mostly spelt as declared
    }

    std::vector<int> next_;  // field found after field k - 1 (k = 0: first), -1 not known yet
    int last_ = -1;
};

}  // namespace qor3::db
