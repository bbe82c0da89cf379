#pragma once
// A register's number, checked once: the store's registers are 1 to kMaxRegisters, and the
// run's per-register state (paths, status) has a slot for each of 0 to kMaxRegisters, so a
// step that takes a register by index accepts 0 as well.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qor3 {

inline constexpr int kMaxRegisters = 10;

class RegisterNumber {
  public:
    // i as an index of the run's per-register state: nullopt outside 0..kMaxRegisters.
    static constexpr std::optional<RegisterNumber> of(long long i) {
        if (i < 0 || i > kMaxRegisters) return std::nullopt;
        return RegisterNumber(static_cast<std::int16_t>(i));
    }

    // i as one of the store's registers: nullopt outside 1..kMaxRegisters.
    static constexpr std::optional<RegisterNumber> ofRegister(long long i) {
        if (i == 0) return std::nullopt;
        return of(i);
    }

    constexpr std::int16_t value() const { return value_; }
    // Its index in the run's per-register arrays.
    constexpr std::size_t slot() const { return static_cast<std::size_t>(value_); }

  private:
    constexpr explicit RegisterNumber(std::int16_t value) : value_(value) {}
    std::int16_t value_;
};

}  // namespace qor3
