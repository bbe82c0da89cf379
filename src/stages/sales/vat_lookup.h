#pragma once
// The VAT summary of a sale: up to seven rates, each with its code, net amount and tax,
// filled line by line in the order in which the rates first occur.

#include "run/context.h"

namespace qor3 {

// Empties slots 1..7: code two blanks, net amount 0, tax 0.
void Pulisco_slot_iva(Context& ctx);

// Adds one line of rate CodiceIva to the summary. The rate is the `perce` of the rate
// table row whose codali equals CodiceIva (0 without one). When `importoRiga` (an amount
// with VAT) is greater than `imponibile`, the net amount is importoRiga / (1 + rate / 100)
// rounded to 4 decimals; otherwise `imponibile` is the net amount. The tax is net x rate /
// 100. A line of an eighth distinct rate is left out. Slot values are single precision.
void Cerco_aliquota(Context& ctx, double importoRiga, double imponibile);

}  // namespace qor3
