#pragma once
// The field value: what a database field holds (Null, a whole number, a real number or a
// text), with the Null rules of the data: arithmetic with Null gives Null, a comparison
// with Null is not true, converting Null to a number or a text fails.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace qor3::values {

// Raised by every conversion or rule of this layer that cannot give a result
// (a Null converted, an overflow, a text that is not a number).
class ValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Value {
  public:
    enum class Kind { Null, Integer, Real, Text };

    Value() = default;  // Null
    Value(std::int64_t v) : v_(v) {}
    Value(int v) : v_(static_cast<std::int64_t>(v)) {}
    Value(std::int16_t v) : v_(static_cast<std::int64_t>(v)) {}
    Value(double v) : v_(v) {}
    Value(float v) : v_(static_cast<double>(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    static Value null() { return Value(); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Real; }
    bool isText() const { return kind() == Kind::Text; }

    // The number the value holds; a text is read as a number when it spells one.
    // Fails on Null, on a text that is not a number and on a number that is not finite
    // (Inf, NaN). `what` names the value in the error.
    double toDouble(std::string_view what = "value") const;
    // The text of the value: a text as it is, a number in plain decimal.
    // Fails on Null.
    std::string toText(std::string_view what = "value") const;

    // Raw access; the kind must match (checked, throws ValueError otherwise).
    std::int64_t integer() const;
    double real() const;
    const std::string& text() const;

    // Exact equality of kind and content (Null equals Null): for tests and containers,
    // not the data's comparison rule (see equals()).
    bool operator==(const Value& other) const = default;

    // A readable rendering for logs and test failures: Null, 12, 1.5, "abc".
    std::string debugString() const;

  private:
    std::variant<std::monostate, std::int64_t, double, std::string> v_;
};

// Null-aware arithmetic: Null in, Null out. Integer op Integer stays Integer for + - *,
// everything else is Real. Division by zero fails.
Value operator+(const Value& a, const Value& b);
Value operator-(const Value& a, const Value& b);
Value operator*(const Value& a, const Value& b);
Value operator/(const Value& a, const Value& b);

// Comparisons of the data: false whenever either side is Null. Numbers compare as
// numbers; texts compare exactly and case-sensitively; a text and a number compare as
// numbers when the text spells one, otherwise they are not equal.
bool equals(const Value& a, const Value& b);
bool lessThan(const Value& a, const Value& b);
bool greaterThan(const Value& a, const Value& b);

}  // namespace qor3::values
