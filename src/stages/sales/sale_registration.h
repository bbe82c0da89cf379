#pragma once
// Registration of a register's sale of a day: its VAT summary and totals written into the
// sale header, which is marked registered ("R").

#include <cstdint>

#include "run/context.h"

namespace qor3 {

// Registers the first header of the year `anno`, register `cassa` and day `saleDayNumber` (a day
// number; a dataor with a time of day is of its date): the lines that count (tipmov "AR",
// bflag2 not "A", totiva not 0) give totale (their totiva, where totrig is not Null) and,
// through addToVatSummary with totrig as both the line amount and the net amount, the seven
// VAT slots; totimp and totiva are the slot sums rounded to 2 decimals. A line that counts
// but holds a value its field cannot take (iva Null, a totiva or totrig that is not a finite
// number) is left out and logged. Without such a header nothing is written or logged.
// Writes in the caller's transaction.
void registerDaySale(Context& ctx, std::int16_t anno, std::int16_t cassa,
                     std::int32_t saleDayNumber);

}  // namespace qor3
