#pragma once
// The VAT summary of a sale: up to seven rates, each with its code, net amount and tax,
// filled line by line in the order in which the rates first occur.

#include <array>
#include <string>

#include "run/turn.h"

namespace qor3 {

// One rate of the summary. An empty slot has the code of two blanks, net amount and tax 0.
// The amounts are single precision, as the sale header stores them.
struct VatSlot {
    std::string code = "  ";
    float net = 0;
    float tax = 0;
};

struct VatSummary {
    std::array<VatSlot, 7> slots{};
};

// Adds one line of rate `vatCode` to the summary. The rate is the `perce` of the rate
// table row whose codali equals vatCode (0 without one). When `lineAmount` (an amount
// with VAT) is greater than `netAmount`, the net amount is lineAmount / (1 + rate / 100)
// rounded to 4 decimals; otherwise `netAmount` is the net amount. The tax is net x rate /
// 100. A line of an eighth distinct rate is left out. Slot values are single precision.
void addToVatSummary(const BackOffice& office, VatSummary& summary, const std::string& vatCode,
                     double lineAmount, double netAmount);

}  // namespace qor3
