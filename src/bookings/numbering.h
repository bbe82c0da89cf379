#pragma once
// Document numbering in `numeri`.

#include <cstdint>
#include <string>

#include "run/context.h"
#include "values/value.h"

namespace qor3 {

// Draws the next sales number ("VE") of the year; creates the row when missing.
// Fails (ValueError) when the next number would pass 32767; the row is then unchanged.
std::int16_t nextDocumentNumber(Context& ctx, std::int16_t anno);

// Raises the counter of a document type and year to `numero` (a whole number, as the invoice
// key holds it) when it is lower; creates no row.
void raiseCounter(Context& ctx, std::int16_t companyCode, const std::string& tipo,
                  std::int16_t anno, const values::Value& numero);

}  // namespace qor3
