/*
 * Computes the check digits of demo barcodes and assembles price-embedded codes, which get their
 * last digit the same way as the others.
 */
#include "ean.h"

#include <fmt/format.h>

#include <stdexcept>

namespace qor3::demo {

char eanCheckDigit(const std::string& digits) {
    if (digits.size() != 7 && digits.size() != 12)
        throw std::invalid_argument("EAN body of " + std::to_string(digits.size()) + " digits");
    // Weights 3, 1, 3, ... from the rightmost digit of the body.
    int sum = 0;
    // Counting from the right lets 7 and 12 digits share the loop.
    int weight = 3;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it < '0' || *it > '9') throw std::invalid_argument("EAN body not numeric: " + digits);
        sum += (*it - '0') * weight;
        // Swaps 3 and 1.
        weight = 4 - weight;
    }
    // The outer % 10 turns 10 into 0: 1234567 sums to 60, giving 12345670.
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string withCheckDigit(const std::string& digits) { return digits + eanCheckDigit(digits); }

std::string priceEmbeddedCode(int plu, long cents) {
    // The widths below are minimums, so a larger number would lengthen the body past 12 digits.
    if (plu < 0 || plu > 999999 || cents < 0 || cents > 99999)
        throw std::invalid_argument(fmt::format("price-embedded code {} / {}", plu, cents));
    return withCheckDigit(fmt::format("2{:06d}{:05d}", plu, cents));
}

}  // namespace qor3::demo
