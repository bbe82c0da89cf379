#pragma once
// Barcodes of the demo catalogue: EAN-13 and EAN-8 with their check digits, and the
// price-embedded codes of weighed goods ("2", a 6-digit article number, 5 digits of price).

#include <string>

namespace qor3::demo {

// The check digit of a string of 7 or 12 digits (EAN-8, EAN-13 without their last digit).
char eanCheckDigit(const std::string& digits);
// The digits followed by their check digit.
std::string withCheckDigit(const std::string& digits);

// "2" + plu (6 digits) + price in cents (5 digits) + check digit. The catalogue holds the
// same code with a price of 00000.
std::string priceEmbeddedCode(int plu, long cents);

}  // namespace qor3::demo
