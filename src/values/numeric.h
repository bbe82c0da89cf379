#pragma once
// The numeric rules of the data: 16- and 32-bit conversions, rounding, fixed point,
// single precision, number patterns and the leading-number parse of a text.

#include <cstdint>
#include <string>
#include <string_view>

#include "values/value.h"

namespace qor3::values {

// Round to the nearest whole number, halves to the even neighbour, and check the range.
// Fail with ValueError on Null, on a text that is not a number, and on overflow
// (32767 + 1 fails in 16 bits). `what` names the value in the error text.
std::int16_t toInt16(double x, std::string_view what = "value");
std::int32_t toInt32(double x, std::string_view what = "value");
std::int16_t toInt16(const Value& v, std::string_view what = "value");
std::int32_t toInt32(const Value& v, std::string_view what = "value");

// A whole number that a key field needs: fails like toInt16/toInt32, and also on a value
// with a fraction (2026.5 is no year), where toInt16/toInt32 would round.
std::int16_t wholeInt16(const Value& v, std::string_view what = "value");
std::int32_t wholeInt32(const Value& v, std::string_view what = "value");
// The same for a key without a fixed width: the whole number as an integer value, within
// the range a double holds exactly (2^53).
Value wholeNumber(const Value& v, std::string_view what = "value");

// Whether a field that is copied as stored may go into a numeric column: Null, or a number
// (a text that spells one included) that is finite. Fails otherwise, naming the value.
void checkNumberOrNull(const Value& v, std::string_view what = "value");

// Round to `decimals` places, halves to the even neighbour, on the decimal value that the
// double spells (1.125 -> 1.12, 1.135 -> 1.14).
double roundHalfEven(double x, int decimals);

// A value stored as single precision: goes through a float.
inline double toSingle(double x) { return static_cast<double>(static_cast<float>(x)); }

// Exact fixed point with 4 decimals (a scaled 64-bit integer), the currency type.
class Fixed4 {
  public:
    constexpr Fixed4() = default;
    // Nearest 4-decimal value, halves to even (on the decimal value of the double).
    static Fixed4 fromDouble(double x);
    static Fixed4 fromValue(const Value& v, std::string_view what = "value");  // fails on Null
    static constexpr Fixed4 fromScaled(std::int64_t scaled) {
        Fixed4 f;
        f.scaled_ = scaled;
        return f;
    }
    constexpr std::int64_t scaled() const { return scaled_; }
    double toDouble() const { return static_cast<double>(scaled_) / 10000.0; }
    Fixed4 roundHalfEven(int decimals) const;  // decimals 0..4

    friend constexpr Fixed4 operator+(Fixed4 a, Fixed4 b) {
        return fromScaled(a.scaled_ + b.scaled_);
    }
    friend constexpr Fixed4 operator-(Fixed4 a, Fixed4 b) {
        return fromScaled(a.scaled_ - b.scaled_);
    }
    Fixed4& operator+=(Fixed4 o) {
        scaled_ += o.scaled_;
        return *this;
    }
    friend constexpr bool operator==(Fixed4 a, Fixed4 b) = default;
    friend constexpr auto operator<=>(Fixed4 a, Fixed4 b) = default;

  private:
    std::int64_t scaled_ = 0;
};

// Renders x through a fixed number pattern, halves away from zero on the decimal value:
//   "#########0.000" -> "1.235"      (at least one integer digit, 3 decimals)
//   "#,###,##0.00"   -> "1,234.50"   (thousands grouped with commas, 2 decimals)
//   "00"             -> "04"         (at least two integer digits, no decimals)
// Any pattern made of '#', '0', ',' and one '.' is accepted. Fails on an unknown pattern.
std::string formatPattern(double x, std::string_view pattern);
// The number that a text rendered by formatPattern spells when stored into a numeric field
// ("1,234.50" -> 1234.5). Fails when the text is not such a number.
double numberFromPatternText(std::string_view text);
// formatPattern followed by numberFromPatternText: the number that is stored.
double roundThroughPattern(double x, std::string_view pattern);

// The leading number of a text: "12" -> 12, "7x" -> 7, " 3.5kg" -> 3.5, "x" -> 0.
double leadingNumber(std::string_view text);

}  // namespace qor3::values
