#pragma once
// Document numbering in `numeri`.

#include <cstdint>
#include <string>

#include "run/turn.h"
#include "values/value.h"

namespace qor3 {

// Draws the next sales number ("VE") of the year; creates the row when missing.
// Fails (ValueError) when the next number would pass 32767; the row is then unchanged.
std::int16_t nextDocumentNumber(const BackOffice& office, std::int16_t year);

// Raises the counter of a document type and year to `number` (a whole number, as the invoice
// key holds it) when it is lower; creates no row.
void raiseCounter(const BackOffice& office, std::int16_t companyCode,
                  const std::string& documentType, std::int16_t year, const values::Value& number);

}  // namespace qor3
