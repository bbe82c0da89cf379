#pragma once
// One old field turned into the value a column of the new file stores, or refused with the
// reason. The column's type comes from the layout's DDL (its SQLite affinity):
//   INTEGER  whole numbers; a real only when it is whole, a text only when it spells one
//   REAL     numbers as reals (currency exactly as its decimal, single as it was held)
//   TEXT     texts whole; numbers in plain decimal (a barcode held as a number keeps every
//            digit); dates as ISO text
//   none     (a column declared without a type, or with an unknown one) the value as the
//            old engine held it, dates as ISO text
// Null stays Null everywhere; yes/no is 1 or 0 ("1"/"0" in a text column); binary data
// goes only where a blob may go.

#include <string>
#include <variant>

#include "cell.h"
#include "old_file.h"

namespace qor3::migrate {

enum class Affinity { Integer, Real, Text, Blob, Numeric };

// SQLite's affinity of a declared type.
Affinity affinityOf(const std::string& declaredType);

struct Refusal {
    std::string reason;  // e.g. "not a whole number"
};

using Converted = std::variant<Cell, Refusal>;

Converted convertField(const Field& f, const OldColumn& from, Affinity to);

// The value as the old engine held it: the form of a column without a type.
Converted naturalCell(const Field& f, const OldColumn& from);

// A readable rendering of an old field for reports.
std::string describe(const Field& f);

}  // namespace qor3::migrate
